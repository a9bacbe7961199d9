#include "voteshost.h"

#include <QDir>

namespace {

VotesHost *&installed() {
	static VotesHost *host = nullptr;
	return host;
}

} // namespace

void VotesHost::activateMainWindow() {
}

QIcon VotesHost::mainWindowIcon() {
	return QIcon();
}

void VotesHost::cancelAttachmentDownload(const QString &key) {
	Q_UNUSED(key);
}

QString VotesHost::chooseExportPath(const QString &name) {
	return QDir::temp().filePath(name);
}

void VotesHost::exportWritten(const QString &path) {
	Q_UNUSED(path);
}

void setVotesHost(VotesHost *host) {
	installed() = host;
}

VotesHost &votesHost() {
	static VotesHost fallback;
	return installed() ? *installed() : fallback;
}
