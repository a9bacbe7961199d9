#include "pollcommon.h"

#include "core/constants.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/flatbutton.h"
#include "gui/inputs/flattextarea.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmppgroup.h"
#include "xmpppeers.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>

QLabel *plainLabel(QWidget *parent, const QString &text) {
	auto label = new QLabel(parent);
	label->setTextFormat(Qt::PlainText);
	label->setText(text);
	label->adjustSize();
	return label;
}

void setTextColor(QLabel *label, const QColor &color) {
	auto palette = label->palette();
	palette.setColor(QPalette::WindowText, color);
	label->setPalette(palette);
}

QFont sizedFont(const style::font &font, int pixelSize) {
	auto result = font->qfont;
	result.setPixelSize(pixelSize);
	return result;
}

FlatTextarea *boxedField(QWidget *parent, const QString &placeholder, int maxLength, int width, int height) {
	auto field = new FlatTextarea(parent, st::taMsgField, placeholder);
	field->setMaxLength(maxLength);
	field->resize(width, height);
	field->setStyleSheet(QStringLiteral("border:1px solid lightGray;"));
	return field;
}

RadioVoteTypeBtn *choiceButton(QWidget *parent, const QString &text) {
	auto button = new RadioVoteTypeBtn(parent, text);
	button->setWidth(-(2 * RadioVoteTypeBtn::markSize() + 5));
	return button;
}

Xmpp::Group *lookUpGroup(const QString &name) {
	const auto peers = Xmpp::peerData();
	return (peers && !name.isEmpty()) ? peers->group(name) : nullptr;
}

void paintRoundAvatar(QPainter &p, const Xmpp::PeerImagePtr &photo, const QRect &rect, qreal ratio) {
	auto shown = photo;
	if (!shown || shown->isNull()) {
		shown = Xmpp::defaultUserAvatar(0);
	} else if (!shown->isLoaded()) {
		shown->load();
		shown = Xmpp::defaultUserAvatar(0);
	}
	auto image = shown->circleImage(int(rect.width() * ratio), int(rect.height() * ratio));
	image.setDevicePixelRatio(ratio);
	p.drawImage(rect, image);
}

bool mayScanResults(int visibility, bool isOriginator, const QString &group) {
	switch (visibility) {
	case 0: return isOriginator;
	case 1: {
		if (isOriginator) {
			return true;
		}
		const auto found = lookUpGroup(group);
		const auto self = Xmpp::self();
		return found && (found->owner() == self || found->groupManagers().contains(self));
	}
	case 2: return true;
	}
	return false;
}

QString chooseAttachment(QWidget *parent) {
	const auto images = cImgExtensions().join(QStringLiteral(" *"));
	const auto filter = cFileFilterAll() + QStringLiteral(";;Image files (*") + images
		+ QStringLiteral(");;Photo files (*") + images + QStringLiteral(")");
	QString file;
	QByteArray remote;
	const auto chosen = fileDialogGetOpenFile(file, remote, lang(lng_choose_files), filter, parent);
	return (chosen && !file.isEmpty() && QFileInfo::exists(file)) ? file : QString();
}
