#pragma once

// The video meeting engine. No conferencing engine is linked yet: only the shutdown the
// application calls at its end.
class Tee3AVDManager {
public:
	static Tee3AVDManager *instance();
	// Shuts the engine down; true when it reported success (nothing runs yet).
	bool uninitEngine();
};
