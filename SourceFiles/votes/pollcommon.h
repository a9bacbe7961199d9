#pragma once

// Small pieces the vote and review screens share: plain labels and inputs, the choice buttons and
// the choice of who may see the results, the round avatar, who may see them, the attachment chooser
// and upload checks.

#include "records/peerimage.h"

#include <QFont>
#include <QString>

#include <functional>

class FlatTextarea;
class QLabel;
class QPainter;
class QRect;
class QWidget;
class RadioVoteTypeBtn;
namespace style {
class font;
} // namespace style
namespace Xmpp {
class Group;
} // namespace Xmpp

// A label that shows text as it is (members' and the server's texts are never markup).
QLabel *plainLabel(QWidget *parent, const QString &text);
void setTextColor(QLabel *label, const QColor &color);
QFont sizedFont(const style::font &font, int pixelSize);
// An input with a light frame.
FlatTextarea *boxedField(QWidget *parent, const QString &placeholder, int maxLength, int width, int height);
// A choice whose width leaves room for its round mark.
RadioVoteTypeBtn *choiceButton(QWidget *parent, const QString &text);

// Who may see the results, as a creation form asks it: a title and three choices of which one is
// on, the first at the start: the originator only (0), also the owner and managers (1), everybody
// (2).
class PollVisibilityChoice {
public:
	// The title and the choices, made among parent's children where this is called.
	void create(QWidget *parent, const QString &title, const QString &self, const QString &managers,
		const QString &all);

	QLabel *title() const { return _title; }
	RadioVoteTypeBtn *button(int index) const;
	void select(int index);
	// -1 when none is on.
	int selected() const;
	// The title at the left edge at y, the choices gap to the right of it and centred on it.
	void place(int y, int gap);

private:
	QLabel *_title = nullptr;
	RadioVoteTypeBtn *_buttons[3] = {};
};

Xmpp::Group *lookUpGroup(const QString &name);

// The avatar cut to a circle: the default picture while the photo is blank or still loading.
void paintRoundAvatar(QPainter &p, const Xmpp::PeerImagePtr &photo, const QRect &rect, qreal ratio);

// Who may see a vote's or review's results, by its visibility: the originator always for 0; for 1
// also the owner and managers of group; everybody for 2; nobody for other values.
bool mayScanResults(int visibility, bool isOriginator, const QString &group);

// The file chooser of the creation forms; an empty text when cancelled or gone.
QString chooseAttachment(QWidget *parent);

// The first upload row not up yet, as its error text; empty when all are up.
template <typename Rows, typename NotReady, typename Failed>
QString firstUploadError(const Rows &rows, NotReady notReady, Failed failed) {
	for (const auto row : rows) {
		const auto info = row->uploadFileInfo();
		if (info.state == 0) {
			return notReady(info.name);
		} else if (info.state == -1) {
			return failed(info.name);
		}
	}
	return QString();
}

// The records of the rows that are up, with a name and an address.
template <typename Rows>
auto uploadedOf(const Rows &rows) {
	QList<std::decay_t<decltype(rows.front()->uploadFileInfo())>> result;
	for (const auto row : rows) {
		const auto info = row->uploadFileInfo();
		if (!info.name.isEmpty() && !info.url.isEmpty()) {
			result.append(info);
		}
	}
	return result;
}
