#pragma once

// The process-wide registry of the client (App::), in three parts: the data registry, the
// program's art and what the application shell gives the views.

#include "model/appart.h"
#include "model/appregistry.h"
#include "app/shell/appshell.h"

#include <QMutex>
