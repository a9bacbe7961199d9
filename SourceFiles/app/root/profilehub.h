#pragma once

// The profile pages' host in the application: what they ask, done by the main widget and window.

class ProfileHost;

ProfileHost *appProfileHost();
