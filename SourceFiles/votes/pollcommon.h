#pragma once

// Small pieces the vote and review screens share: plain labels and inputs, the choice buttons, the
// round avatar, who may see the results, the attachment chooser and upload checks.

#include "xmpp/peerimage.h"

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
