/*
 * Gives the vote and review windows one replaceable access point to the program around them.
 * setVotesHost() installs a host in a shared slot and votesHost() reads it from there; the base
 * methods here ignore their arguments and mostly return empty values, so a host overrides just
 * what it supports.
 */
#include "voteshost.h"

#include "core/hosts.h"

#include <QDir>

namespace {

Hosts::Slot<VotesHost> &hostSlot() {
	static Hosts::Slot<VotesHost> slot("VotesHost");
	return slot;
}

// Calls hostSlot() during static initialization, so the slot exists even if votesHost() is never
// called; the comma drops the reference and keeps true.
const bool kHostRegistered = (hostSlot(), true);

} // namespace

void VotesHost::activateMainWindow() {
}

QIcon VotesHost::mainWindowIcon() {
	return QIcon();
}

QRect VotesHost::mainWindowGeometry() {
	return QRect();
}

NormalCloudFileLoader *VotesHost::readyAttachment(const QString &key, const QString &url, qint32 size) {
	Q_UNUSED(key);
	Q_UNUSED(url);
	Q_UNUSED(size);
	return nullptr;
}

QString VotesHost::attachmentPath(const QString &key, bool recheck) {
	Q_UNUSED(key);
	Q_UNUSED(recheck);
	return QString();
}

void VotesHost::downloadAttachment(const QString &key, const QString &path,
		std::function<void(NormalCloudFileLoader*)> hook) {
	Q_UNUSED(key);
	Q_UNUSED(path);
	Q_UNUSED(hook);
}

void VotesHost::attachmentDownloaded(const QString &key) {
	Q_UNUSED(key);
}

void VotesHost::cancelAttachmentDownload(const QString &key) {
	Q_UNUSED(key);
}

void VotesHost::showInFolder(const QString &path) {
	Q_UNUSED(path);
}

QString VotesHost::chooseSavePath(const QString &name) {
	return QDir::temp().filePath(name);
}

void VotesHost::exportWritten(const QString &path) {
	Q_UNUSED(path);
}

void setVotesHost(VotesHost *host) {
	hostSlot().install(host);
}

VotesHost &votesHost() {
	return hostSlot().get();
}
