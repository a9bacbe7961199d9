// Asking the user for files and folders, starting in the folder remembered from the last choice,
// and building default and free names for saving.
#pragma once

#include "core/types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>


class QWidget;

// Fills the remembered folder, when it is empty or no longer a folder, with the download folder
// (the home folder when there is none; nothing is written).
void fileDialogPrepare();
// The filter as the dialog shows it: each entry's label in the user's language, its patterns as
// given.
QString fileDialogShownFilter(const QString &filter);

// mode 1 and 0: open files; -1: save; -2 and below: an existing folder. True when something was chosen.
bool fileDialogRun(QStringList &files, QByteArray &remoteContent, const QString &caption, const QString &filter,
	int mode, QString startFile = QString(), QWidget *parent = nullptr);
bool fileDialogGetOpenFiles(QStringList &files, QByteArray &remoteContent, const QString &caption, const QString &filter);
bool fileDialogGetOpenFile(QString &file, QByteArray &remoteContent, const QString &caption, const QString &filter, QWidget *parent = nullptr);
bool fileDialogGetSaveFile(QString &file, const QString &caption, const QString &filter, const QString &startName, QWidget *parent = nullptr);
// The same, also giving the filter the user chose (the first one when the dialog does not say).
bool fileDialogGetSaveFile(QString &file, const QString &caption, const QString &filter, const QString &startName,
	QWidget *parent, QString *selectedFilter);
bool fileDialogGetFolder(QString &folder, const QString &caption);
bool fileDialogChooseFolder(QString &folder, const QString &caption);

// prefix_<Y>-<MM>-<DD>_<hh>-<mm>-<ss><extension>, in path (or the remembered folder) and made free
// with " (2)", " (3)" ... unless skipExistence. The prefix is reduced to a bare name first.
QString fileDialogDefaultName(const QString &prefix, const QString &extension, const QString &path = QString(), bool skipExistence = false);
// The first free variant of name in path (or the remembered folder); current counts as free.
// The name is reduced to a bare name first.
QString fileDialogFreeName(const QString &name, const QString &current, const QString &path = QString());

// The last component of a name that may come from outside: no folders, never "." or "..".
QString fileDialogBareName(const QString &name);
