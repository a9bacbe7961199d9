#include "voteshost.h"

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

void setVotesHost(VotesHost *host) {
	installed() = host;
}

VotesHost &votesHost() {
	static VotesHost fallback;
	return installed() ? *installed() : fallback;
}
