#pragma once

// Version of the program: the number kept in settings files and compared by the update check,
// and its text.
constexpr int AppVersion = 20218;
constexpr const char *AppVersionStr = "2.2.18";
// The same with the build number.
constexpr const char *AppVersionFullStr = "2.2.18.2";
