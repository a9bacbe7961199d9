/*
 * Builds the labels, fields and choice buttons of the poll screens, and answers what they ask
 * about groups, access to results and chosen files. The free functions keep no state.
 * PollVisibilityChoice keeps its three buttons exclusive through select, and its create has to run
 * before select, selected or place, which use the buttons unchecked.
 */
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
	// QLabel's default format guesses, and would render a name like <b>x</b> in bold.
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
	// The room is passed as a negative number, not as a total width: a mark of 16 gives -(32 + 5)
	// = -37.
	button->setWidth(-(2 * RadioVoteTypeBtn::markSize() + 5));
	return button;
}

void PollVisibilityChoice::create(QWidget *parent, const QString &title, const QString &self,
		const QString &managers, const QString &all) {
	_title = plainLabel(parent, title);
	_buttons[0] = choiceButton(parent, self);
	_buttons[1] = choiceButton(parent, managers);
	_buttons[2] = choiceButton(parent, all);
	_buttons[0]->setSelected(true);
	for (auto i = 0; i != 3; ++i) {
		// The handlers keep this object's address, so it must neither move nor die while the
		// buttons can be clicked.
		QObject::connect(_buttons[i], &Button::clicked, parent, [this, i] { select(i); });
	}
}

RadioVoteTypeBtn *PollVisibilityChoice::button(int index) const {
	return (index >= 0 && index < 3) ? _buttons[index] : nullptr;
}

void PollVisibilityChoice::select(int index) {
	// An index outside 0 to 2 switches all three off, and selected then gives -1.
	for (auto i = 0; i != 3; ++i) {
		_buttons[i]->setSelected(i == index);
	}
}

int PollVisibilityChoice::selected() const {
	for (auto i = 0; i != 3; ++i) {
		if (_buttons[i]->isSelected()) {
			return i;
		}
	}
	return -1;
}

void PollVisibilityChoice::place(int y, int gap) {
	_title->move(0, y);
	// A title 20 high at y 100 has its centre at 110, so a button 30 high goes to 95.
	const auto centre = _title->y() + _title->height() / 2;
	_buttons[0]->move(_title->x() + _title->width() + gap, centre - _buttons[0]->height() / 2);
	for (auto i = 1; i != 3; ++i) {
		_buttons[i]->move(_buttons[i - 1]->x() + _buttons[i - 1]->width(), _buttons[0]->y());
	}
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
		// Starts the loading and draws the default this time; the photo can appear only in a later
		// paint.
		shown->load();
		shown = Xmpp::defaultUserAvatar(0);
	}
	// Rendered in device pixels: 40 wide at a ratio of 2 makes an image of 80, drawn into 40.
	auto image = shown->circleImage(int(rect.width() * ratio), int(rect.height() * ratio));
	image.setDevicePixelRatio(ratio);
	p.drawImage(rect, image);
}

bool mayScanResults(int visibility, bool isOriginator, const QString &group) {
	switch (visibility) {
	case 0: return isOriginator;
	case 1: {
		// Tested before the lookup, so the originator is admitted even if the group is unknown;
		// others are then refused.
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
	// The extensions .jpg and .png become "*.jpg *.png"; the first star comes from the filter
	// text.
	const auto images = cImgExtensions().join(QStringLiteral(" *"));
	const auto filter = cFileFilterAll() + QStringLiteral(";;Image files (*") + images
		+ QStringLiteral(");;Photo files (*") + images + QStringLiteral(")");
	QString file;
	QByteArray remote;
	const auto chosen = fileDialogGetOpenFile(file, remote, lang(lng_choose_files), filter, parent);
	return (chosen && !file.isEmpty() && QFileInfo::exists(file)) ? file : QString();
}
