#pragma once

#include <QString>
#include <QStringList>

// Packs the debug-log files last modified within [start, end] (local time written as
// "yyyy-MM-dd hh:mm:ss:00") into "<prefix>_yyyy_MM_dd_hh_mm_ss_logs.zip" in the debug-log folder.
// Returns the archive name relative to that folder, or an empty string when nothing was packed.
// Runs on a worker thread.
QString logsCollection(const QString &prefix, const QString &start, const QString &end);

// Zips the files (names relative to the debug-log folder; folders are packed flattened, hidden and
// unreadable entries left out) into the archive of that name in the same folder. True when the archive
// was written, even when single files could not be added.
bool logsPacker(const QStringList &files, const QString &archiveName);
