#pragma once

// What the widget layer reaches of the application through the hooks it offers: for the inputs
// and the composer, the main window's box layer, the main widget, the server search of the login
// screens, the server record and the voice capture; for the links of texts, the web-view program.

// Installs the application's handlers; removeAppHosts puts the defaults back.
void installAppHosts();
void removeAppHosts();
