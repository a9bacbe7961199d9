#pragma once

#include <QString>

// The three resource sets compiled into the program: the fonts, the file-type icons under
// ":/art/" and the window pictures under ":/gui/icons/".
void webViewInitResources();
void webViewCleanupResources();

// The address the test mode opens without one on its command line: PEXI_WEBVIEW_TEST_URL, else
// an empty page.
QString webViewTestAddress();
