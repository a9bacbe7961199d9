#pragma once

// Pages of files the program maps and only reads (its own built-in data, the code of libraries)
// stay mapped once touched, and the kernel maps the cached pages around each one that is read.
// What only the start reads can be given back: the file's pages stay in the page cache, and a
// later read maps them again.

#include <QString>
#include <QStringList>

#include <cstddef>

namespace ResidentPages {

// Unmaps the whole pages inside [data, data + size) that hold nothing but the file's own bytes.
// A page with a private copy (written to, or relocated) is never touched, so nothing can be lost;
// for memory that is not a file's (the heap) this does nothing. Returns the bytes unmapped.
std::size_t releaseFilePages(const void *data, std::size_t size);

// The bytes of the whole pages inside [data, data + size) that are mapped now.
std::size_t residentBytes(const void *data, std::size_t size);

// The shared objects loaded now (the libraries), to compare with later.
QStringList loadedObjects();

// releaseFilePages on the read-only segments (code, constants) of every shared object that is not
// in before (loaded since).
std::size_t releaseObjectsLoadedSince(const QStringList &before);

// releaseFilePages on the relocation tables of the program and of every library loaded: the dynamic
// linker reads them once, when it loads the object (the calls' table too when they are bound at
// load), and never again.
std::size_t releaseRelocationTables();

// releaseFilePages on the unwinding tables of the program and of every library loaded (the frame
// index, the frames and the exception tables after them): read by an exception or a crash report
// only, and at start by the crash handler's first backtrace.
std::size_t releaseUnwindTables();

// releaseFilePages on the read-only segments (code, constants, the loader's tables) of the program
// itself and of the loaded libraries of these file names ("libstdc++.so.6"): what a start ran and
// read of them goes, what runs afterwards is mapped again as it runs.
std::size_t releaseImages(const QStringList &libraryFileNames);

// The resident bytes of the mappings of the files inside folder (a path ending in '/'): the
// databases map their tables, and the kernel maps the cached pages around each page read.
std::size_t mappedFilesBytes(const QString &folder);

// Drops the pages of those mappings from the program's memory (pages them out: clean as they are,
// the kernel drops them; a later read maps them again, from the disk if the kernel dropped them
// from its cache too). Unlike releaseFilePages this cannot harm memory that took a range's place
// after it was unmapped meanwhile: such pages would only be swapped out. Returns the bytes that
// were resident.
std::size_t pageOutMappedFiles(const QString &folder);

// From now on each block of the heap of a megabyte or more is mapped on its own, and given back
// when it is freed. Left to itself, glibc raises that bound to the largest block freed (up to
// 32 MB): after one long message its buffers came from the arenas, and every later one left tens of
// megabytes there that the program never used again.
// Also the top of the heap, of any size, is given back by FreedMemory's give-back, not by the free
// that frees it.
void mapLargeBlocksApart();

// Gives back the top of the calling thread's own heap, which a trim leaves to another thread's
// heap (it trims the main heap's top only): for a moment the top goes back on a large free again,
// and this thread frees one. Nothing before mapLargeBlocksApart, whose bound it restores.
void giveBackThisThreadsTop();

} // namespace ResidentPages
