#include "gui/guihost.h"

#include "core/hosts.h"
#include "style/style.h"

#include <QFileDialog>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <QWidget>

namespace {

Hosts::Slot<GuiHost> &hostSlot() {
	static Hosts::Slot<GuiHost> slot("GuiHost");
	return slot;
}

// Calls hostSlot() during static initialisation, so the slot is constructed even if nothing ever
// asks for the host.
const bool kHostRegistered = (hostSlot(), true);

} // namespace

// The box must be on the heap and not null: closing it deletes it, so a caller's pointer is dead
// from then on.
void GuiHost::showBox(QWidget *box) {
	Hosts::defaultAnswered("GuiHost::showBox");
	box->setAttribute(Qt::WA_DeleteOnClose);
	box->show();
}

void GuiHost::hideBox() {
	Hosts::defaultAnswered("GuiHost::hideBox");
}

QWidget *GuiHost::createEnterpriseBox() {
	Hosts::defaultAnswered("GuiHost::createEnterpriseBox");
	return nullptr;
}

QString GuiHost::enterpriseName() {
	Hosts::defaultAnswered("GuiHost::enterpriseName");
	return QString();
}

void GuiHost::activateMainWidget(QWidget *from) {
	Hosts::defaultAnswered("GuiHost::activateMainWidget");
	if (from && from->window()) {
		from->window()->activateWindow();
	}
}

QObject *GuiHost::audioCapture() {
	Hosts::defaultAnswered("GuiHost::audioCapture");
	return nullptr;
}

// Goes through the virtual audioCapture(), so a host that overrides only that one answers here
// too.
QObject *GuiHost::startAudioCapture() {
	return audioCapture();
}

void GuiHost::openLocalUrl(const QString &url) {
	Hosts::defaultAnswered("GuiHost::openLocalUrl");
}

void GuiHost::confirmLink(const QString &url) {
	Hosts::defaultAnswered("GuiHost::confirmLink");
}

bool GuiHost::openInWebView(const QString &url) {
	Hosts::defaultAnswered("GuiHost::openInWebView");
	return false;
}

void GuiHost::openMentionedPeer(const QString &name, bool showProfile, const QString &startText) {
	Hosts::defaultAnswered("GuiHost::openMentionedPeer");
}

void GuiHost::searchHashtag(const QString &tag) {
	Hosts::defaultAnswered("GuiHost::searchHashtag");
}

void GuiHost::runBotCommand(const QString &command, const QString &text) {
	Hosts::defaultAnswered("GuiHost::runBotCommand");
}

void GuiHost::openWithSystem(const QString &url) {
	Hosts::defaultAnswered("GuiHost::openWithSystem");
}

void GuiHost::linkNotOpened(const QString &url) {
	Hosts::defaultAnswered("GuiHost::linkNotOpened");
}

void GuiHost::roundPictureCorners(QImage &image) {
	Hosts::defaultAnswered("GuiHost::roundPictureCorners");
	image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
	QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
	result.fill(Qt::transparent);
	QPainter p(&result);
	p.setRenderHint(QPainter::Antialiasing);
	QPainterPath path;
	// A sixteenth of the shorter side, at least 2: 320x160 gives 10, while 20x20 would give 1.25
	// and gets 2.
	const auto radius = std::max(2., std::min(image.width(), image.height()) / 16.);
	path.addRoundedRect(QRectF(image.rect()), radius, radius);
	p.setClipPath(path);
	p.drawImage(0, 0, image);
	// Painting ends before the assignment, as QImage makes a deep copy of an image that still has
	// an active painter.
	p.end();
	image = result;
}

void GuiHost::paintServiceBubble(QPainter &p, const QRect &rect) {
	Hosts::defaultAnswered("GuiHost::paintServiceBubble");
	p.save();
	p.setRenderHint(QPainter::Antialiasing);
	p.setPen(Qt::NoPen);
	p.setBrush(QColor(0, 0, 0, 100));
	p.drawRoundedRect(rect, st::msgRadius, st::msgRadius);
	p.restore();
}

QWidget *GuiHost::fileDialogParent() {
	Hosts::defaultAnswered("GuiHost::fileDialogParent");
	return nullptr;
}

// A mode of 0 or more opens files and may return several paths, -1 saves, -2 and below picks a
// folder and ignores startFile and filter. The last two dialogs return an empty string on cancel,
// which becomes an empty list, not a list holding one empty path.
QStringList GuiHost::runFileDialog(QWidget *parent, const QString &caption, const QString &startFile,
		const QString &filter, int mode) {
	if (mode >= 0) {
		return QFileDialog::getOpenFileNames(parent, caption, startFile, filter);
	} else if (mode <= -2) {
		const auto folder = QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
		return folder.isEmpty() ? QStringList() : QStringList(folder);
	}
	const auto file = QFileDialog::getSaveFileName(parent, caption, startFile, filter);
	return file.isEmpty() ? QStringList() : QStringList(file);
}

QString GuiHost::runSaveFileDialog(QWidget *parent, const QString &caption, const QString &startFile,
		const QString &filter, QString *selectedFilter) {
	return QFileDialog::getSaveFileName(parent, caption, startFile, filter, selectedFilter);
}

GuiHost &guiHost() {
	return hostSlot().get();
}

void setGuiHost(GuiHost *host) {
	hostSlot().install(host);
}

GuiEvents *guiEvents() {
	static GuiEvents value;
	return &value;
}
