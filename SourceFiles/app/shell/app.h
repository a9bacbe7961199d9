#pragma once

// All of App:: in one include, for a caller that asks each part: the data registry
// (model/appregistry.h), the program's art (model/appart.h) and what every room of the shell reads
// of the running program (appshell.h). The client's own files include the part they use.

#include "model/appart.h"
#include "model/appregistry.h"
#include "app/shell/appshell.h"

#include <QMutex>
