#pragma once

#include <QString>

// The standard folders of the program on this platform. They live in core because the debug log and
// the command-line parser settle the working folder before anything else exists; the platform layer
// of the application offers them under the same names.

// The edition name that ends the user data folder and the download folder.
extern const QString kEditionDesktopName; // "Dorvatine Desktop"

// Home folder with "/" at the end, or empty when it is unknown.
QString psUserHomeFolder();
// Home folder + "." + edition name + "/", or empty when the home folder is unknown.
QString psUserDataFolder();
// Absolute folder of the program (a symbolic link followed) with "/" at the end, or empty.
QString psExeFolderFromArgs(int argc, char *argv[]);
// File name of the program (a symbolic link followed), or empty.
QString psExeNameFromArgs(int argc, char *argv[]);
// Whether the system's package manager keeps the program folder (folder ends with "/"): its package
// marks it with the file "packaged". There the client takes no updates of its own, whoever runs it,
// and the package's own menu entry and link handlers stand: nothing is registered in the user's home.
bool psProgramFolderPackaged(const QString &folder);
extern const QString kPackagedMarkName; // "packaged"
// The desktop's download folder + "/" + edition name + "/".
QString psDownloadPath();
