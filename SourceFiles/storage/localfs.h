#pragma once

#include <QString>

// Deletes the folder with everything below it. Symbolic links are unlinked, never followed, so a
// link inside the tree cannot make us delete files outside it. False when the folder is missing or
// anything could not be removed (what was not reached stays).
bool psDeleteDirectory(const QString &path);

namespace Local {

// Creates the folder (and, with parents, every missing folder above it) readable by the owner only.
// Existing folders keep their permissions. True when the folder exists afterwards.
bool makePrivateFolder(const QString &path, bool withParents = true);

// Flushes the folder's entry table to disk, so a created, renamed or removed file stays so.
bool syncFolder(const QString &path);

// Folder part of a file path, without the trailing "/".
QString folderOf(const QString &filePath);

// Copies a folder tree (regular files and folders only, links are skipped). False on any failure.
bool copyTree(const QString &from, const QString &to);

} // namespace Local
