#include "tee3OEM/tee3avdmanager.h"

namespace {

Tee3AVDManager *Installed = nullptr;

} // namespace

Tee3AVDManager *Tee3AVDManager::instance() {
	static Tee3AVDManager manager;
	return Installed ? Installed : &manager;
}

void Tee3AVDManager::setInstance(Tee3AVDManager *manager) {
	Installed = manager;
}

Tee3AVDManager::~Tee3AVDManager() {
	if (Installed == this) {
		Installed = nullptr;
	}
}

bool Tee3AVDManager::scheduleRoom(quint32 createId, const QString &owner, const QString &text) {
	return false;
}

bool Tee3AVDManager::joinRoomByRoomID(const QString &roomId) {
	return false;
}

bool Tee3AVDManager::leaveRoom(const QString &roomId) {
	emit leaveRoomResult(roomId, false);
	return false;
}

bool Tee3AVDManager::uninitEngine() {
	return true;
}

void Tee3AVDManager::showHostWindow() {
	if (_hostWidget) {
		_hostWidget->showHostWindow();
	}
}
