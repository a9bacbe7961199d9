#include "tee3OEM/tee3avdmanager.h"

Tee3AVDManager *Tee3AVDManager::instance() {
	static Tee3AVDManager manager;
	return &manager;
}

bool Tee3AVDManager::uninitEngine() {
	return true;
}
