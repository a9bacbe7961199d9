#pragma once

#include <QString>

// "/tmp/": where the main program's local server lives.
QString psServerPrefix();

// True when the process at the other end of a connected local socket runs as this user.
bool psPeerIsSameUser(qintptr socketDescriptor);
