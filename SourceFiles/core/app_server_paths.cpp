// The one file that builds the constants the header declares.
#define PEXI_DEFINE_STRING_CONSTANTS 1
#include "core/app_server_paths.h"
#undef PEXI_DEFINE_STRING_CONSTANTS
