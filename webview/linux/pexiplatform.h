#pragma once

#include <QString>

// Where the main program's local server lives: the user's runtime folder and "/".
QString psServerPrefix();

// True when the process at the other end of a connected local socket runs as this user.
bool psPeerIsSameUser(qintptr socketDescriptor);
