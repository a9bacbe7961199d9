/*
 * Turns messages and article-history entries into rows that paint themselves, choose the cursor,
 * take clicks and fill the context menu. createNodeFactory picks the row kind from the message
 * type, and the factory's make fills in texts, icon, margins and date before the row joins a list.
 * Message rows hold ids and look their document, audio or photo up again at each use; refresh
 * copies the transfer state into the fields that painting, clicks and the menu read. Picture icons
 * are decoded on a pool thread and reach the rows through a cache used on the GUI thread.
 */
#include "overview/overviewnode.h"

#include "core/navigation.h"
#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_audio.h"
#include "model/history/history_document.h"
#include "model/history/history_item.h"
#include "model/history/history_media.h"
#include "model/history/history_photo.h"
#include "model/shellhost.h"
#include "model/structs.h"
#include "model/uploadprep.h"

#include "boxes/confirmbox.h"
#include "gui/text/text_links.h"
#include "xmpp/xmppmanager.h"

#include "core/session_identity.h"
#include "core/settings.h"
#include "gui/painter.h"
#include "gui/popupmenu.h"
#include "gui/text/format_text.h"
#include "lang/lang.h"
#include "storage/imagereader.h"
#include "style/style.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextLayout>
#include <QThreadPool>

#include <utility>

namespace {

constexpr int kGap = 10;

int iconSide() {
	return int(st::mediaDocOutImg.width());
}

// The gap of the text, article and share rows (the file and card rows keep a fixed one).
int nameSkip() {
	return int(st::overviewNodeNameSkip);
}

QString elided(const style::font &font, const QString &text, int width) {
	return QFontMetrics(font->qfont).elidedText(text, Qt::ElideRight, qMax(width, 0));
}

int textWidth(const style::font &font, const QString &text) {
	return QFontMetrics(font->qfont).horizontalAdvance(text);
}

} // namespace

// A change of font or text drops both cached results at once. The -1 marks a width that has not
// been worked out yet; it cannot clash with a real one, since cut raises negative widths to 0.
void OverviewFittedText::follow(const style::font &font, const QString &text) {
	if (_font != font.v() || _text != text) {
		_text = text;
		_font = font.v();
		_width = -1;
		_natural = -1;
		_shown.clear();
	}
}

const QString &OverviewFittedText::cut(const style::font &font, const QString &text, int width) {
	follow(font, text);
	width = qMax(width, 0);
	// One width is remembered, so an object should serve one place in a row: two places with
	// different widths would make each call measure the text again.
	if (_width != width) {
		_shown = elided(font, text, width);
		_width = width;
	}
	return _shown;
}

int OverviewFittedText::natural(const style::font &font, const QString &text) {
	follow(font, text);
	if (_natural < 0) {
		_natural = textWidth(font, text);
	}
	return _natural;
}

namespace {

// The media is reached through the history item on each call, so a row can outlive the item: the
// result is then null, which the callers have to expect. The three lookups below test the media
// type before they cast.
HistoryMedia *mediaOf(const QString &peerName, const QString &id) {
	const auto item = App::itemById(peerName, id);
	return item ? item->media(true) : nullptr;
}

DocumentData *documentOf(const QString &peerName, const QString &id) {
	const auto media = mediaOf(peerName, id);
	return (media && media->type() == MediaTypeDocument) ? static_cast<HistoryDocument*>(media)->document() : nullptr;
}

AudioData *audioOf(const QString &peerName, const QString &id) {
	const auto media = mediaOf(peerName, id);
	return (media && media->type() == MediaTypeAudio) ? static_cast<HistoryAudio*>(media)->audio() : nullptr;
}

PhotoData *photoOf(const QString &peerName, const QString &id) {
	const auto media = mediaOf(peerName, id);
	return (media && media->type() == MediaTypePhoto) ? static_cast<HistoryPhoto*>(media)->photo() : nullptr;
}

// The menu of text, card, article and share rows.
bool fillCommonMenu(const OverviewModelNode &node, PopupMenu *menu, QWidget *receiver, const OverviewMenuState &state);

} // namespace

// Base row.

OverviewModelNode::OverviewModelNode(const QString &id)
: height(int(st::overviewNodeNormalFileHeight))
, width(int(st::overviewNodeNormalFileWidth))
, id(id)
, date(QDateTime::currentDateTime()) {
}

OverviewModelNode::~OverviewModelNode() = default;

QCursor OverviewModelNode::cursorAt(QPoint) const {
	return QCursor(Qt::ArrowCursor);
}

void OverviewModelNode::clickedAt(QPoint) {
}

void OverviewModelNode::doubleClickedAt(QPoint) {
}

void OverviewModelNode::rightClickedAt(QPoint) {
}

void OverviewModelNode::refresh() {
}

bool OverviewModelNode::fillContextMenu(PopupMenu*, QWidget*, const OverviewMenuState&) {
	return false;
}

// Without an override, the file actions do nothing and still return true; fillContextMenu above
// returns false, since it adds no entry.
bool OverviewModelNode::openFile() {
	return true;
}

bool OverviewModelNode::showInFolder() {
	return true;
}

bool OverviewModelNode::saveFileAs() {
	return true;
}

bool OverviewModelNode::download(bool) {
	return true;
}

bool OverviewModelNode::cancelDownload() {
	return true;
}

bool OverviewModelNode::spans(const QPoint &pos) const {
	// The point is in list coordinates, hence top. The cursor, click and paint methods work in the
	// row's own coordinates instead, where the row starts at 0.
	return pos.x() >= 0 && pos.x() <= width && pos.y() >= top && pos.y() <= top + height;
}

// Day row.

OverviewModelDateNode::OverviewModelDateNode(const QString &id, const QDateTime &date)
: OverviewModelNode(id) {
	kind = OverviewNodeDate;
	this->date = date;
	height = int(st::overviewNodeTimeHeight);
	margins = QMargins(int(st::overviewNodeTimeLeft), int(st::overviewNodeTimeTop), 0, 0);
	dateText = date.toString(lang(lng_date_m_d_format));
}

void OverviewModelDateNode::paint(Painter &p, bool separator, bool, bool, bool) {
	if (separator) {
		p.setPen(st::boxScrollShadowBg->pen);
		p.drawLine(margins.left(), 1, width, 1);
	}
	const auto &font = st::semiboldFont;
	p.setPen(st::linksDateColor->pen);
	p.setFont(font->qfont);
	// Centres the text in the space under the top margin: a height of 40, a margin of 10 and a
	// font of 16 give 10 + (30 - 16) / 2 = 17.
	const auto y = margins.top() + (height - margins.top() - font->height) / 2;
	const auto available = width - margins.left() - margins.right();
	p.drawText(margins.left(), y + font->ascent, _shownDate.cut(font, dateText, available));
}

bool OverviewModelDateNode::fillContextMenu(PopupMenu *menu, QWidget *receiver, const OverviewMenuState &state) {
	if (state.selecting) {
		return false;
	}
	menu->addAction(lang(lng_context_select_msg), receiver, SLOT(selectMessage()))->setEnabled(true);
	return true;
}

// Message rows.

OverviewModelMessageNode::OverviewModelMessageNode(const QString &id, int kind)
: OverviewModelNode(id) {
	this->kind = kind;
}

// Callers that show the state pass false for check; actions about to use the path pass true. Kinds
// other than file and audio have no path.
QString OverviewModelMessageNode::downloadedPath(bool check) const {
	if (kind == OverviewNodeFile) {
		const auto document = documentOf(peerName, id);
		return document ? document->downloadedPath(check) : QString();
	} else if (kind == OverviewNodeAudio) {
		const auto audio = audioOf(peerName, id);
		return audio ? audio->downloadedPath(check) : QString();
	}
	return QString();
}

QRect OverviewModelMessageNode::iconRect() const {
	return QRect(margins.left(), margins.top(), iconSide(), iconSide());
}

QRect OverviewModelMessageNode::nameRect() const {
	const auto x = margins.left() + iconSide() + kGap;
	const auto lines = 3 * st::normalFont->height;
	return QRect(x, (height - lines) / 2, textWidth(st::semiboldFont, nameText), st::semiboldFont->height);
}

void OverviewModelMessageNode::paint(Painter &p, bool separator, bool over, bool selected, bool hideSender) {
	if (selected) {
		p.fillRect(0, 0, width, height, st::dlgActBG->brush);
	} else if (over) {
		p.fillRect(0, 0, width, height, st::contactsBgOver->brush);
	}
	const auto side = iconSide();
	auto drawn = false;
	if (kind == OverviewNodeImage) {
		// The thumbnail replaces the kind's icon once it is loaded and has a size. Until then the
		// icon set by the factory is drawn, so the row has no empty square.
		if (const auto photo = photoOf(peerName, id)) {
			const auto &thumb = photo->thumb;
			if (thumb->isLoaded() && !thumb->isNull() && thumb->width() > 0 && thumb->height() > 0) {
				p.drawPixmap(margins.left(), margins.top(), thumb->pixmap(side, side));
				drawn = true;
			}
		}
	}
	if (!drawn && !icon.isNull()) {
		// Drawing into a rectangle scales the pixmap, so icons of different sizes and pixel ratios
		// all fill the same square.
		p.drawPixmap(QRect(margins.left(), margins.top(), side, side), icon);
	}
	const auto x = margins.left() + side + ((kind == OverviewNodeText) ? nameSkip() : kGap);
	const auto available = width - x - margins.right();
	if (kind == OverviewNodeText) {
		paintTextRow(p, x, available);
		if (separator) {
			p.setPen(st::boxScrollShadowBg->pen);
			p.drawLine(x, height - 1, width, height - 1);
		}
		return;
	}
	const auto nameHeight = st::semiboldFont->height;
	const auto lineHeight = st::normalFont->height;
	const auto senderHeight = (hideSender || senderText.isEmpty()) ? 0 : lineHeight;
	// Centres the block of two or three lines. With a height of 60, a name line of 18 and other
	// lines of 14, the block starts at 7 with a sender and at 14 without one.
	auto y = (height - nameHeight - senderHeight - lineHeight) / 2;

	p.setFont(st::semiboldFont->qfont);
	p.setPen(st::linksDateColor->pen);
	p.drawText(x, y + st::semiboldFont->ascent, _shownName.cut(st::semiboldFont, nameText, available));
	y += nameHeight;

	p.setFont(st::normalFont->qfont);
	p.setPen(st::mediaInColor->pen);
	if (senderHeight) {
		p.drawText(x, y + st::normalFont->ascent, _shownSender.cut(st::normalFont, senderText, available));
		y += senderHeight;
	}
	auto x2 = x;
	// A progress of 0 already counts as a running transfer; -1 means there is none. The status is
	// therefore shown during a transfer and after a finished download, and left out for an idle
	// file that is not downloaded.
	const auto withStatus = (kind == OverviewNodeFile) && (downloaded || progress >= 0) && !statusText.isEmpty();
	if (withStatus) {
		p.drawText(x2, y + st::normalFont->ascent, statusText);
		x2 += _shownStatus.natural(st::normalFont, statusText) + kGap;
	}
	// Each text moves x2 on by its uncut width. If the size had to be cut, x2 ends up past the
	// right margin, the width left for the time is negative, and cut treats it as 0.
	if (!sizeText.isEmpty()) {
		p.drawText(x2, y + st::normalFont->ascent, _shownSize.cut(st::normalFont, sizeText, width - x2 - margins.right()));
		x2 += _shownSize.natural(st::normalFont, sizeText) + kGap;
	}
	p.drawText(x2, y + st::normalFont->ascent, _shownTime.cut(st::normalFont, timeText, width - x2 - margins.right()));
	if (separator) {
		p.setPen(st::boxScrollShadowBg->pen);
		p.drawLine(x, height - 1, width, height - 1);
	}
}

// Aligns the two lines with the icon: the title starts at its top edge and the second line ends at
// its bottom edge. With a height of 60, an icon of 40 and a line of 14, the second line runs from
// 36 to 50. Text rows show no size, so _shownSize caches the kind text here.
void OverviewModelMessageNode::paintTextRow(Painter &p, int x, int available) {
	const auto top = (height - iconSide()) / 2;
	p.setFont(st::semiboldFont->qfont);
	p.setPen(st::linksDateColor->pen);
	p.drawText(x, top + st::semiboldFont->ascent, _shownName.cut(st::semiboldFont, nameText, available));
	p.setFont(st::normalFont->qfont);
	p.setPen(st::mediaInColor->pen);
	const auto bottom = height - top - st::normalFont->height;
	p.drawText(x, bottom + st::normalFont->ascent, _shownSize.cut(st::normalFont, kindText, available));
	const auto timeX = x + _shownSize.natural(st::normalFont, kindText) + nameSkip();
	p.drawText(timeX, bottom + st::normalFont->ascent, _shownTime.cut(st::normalFont, timeText, width - timeX - margins.right()));
}

void OverviewModelMessageNode::doubleClickedAt(QPoint) {
	// File, audio and image rows already act on the single click. A text row goes to its message
	// in the conversation, provided the message store still has it.
	if (kind != OverviewNodeText) {
		return;
	}
	const auto message = Xmpp::messageData()->message(id);
	if (message) {
		navigation().showPeerHistory(message->with(), message->uniqueId());
	}
}

QCursor OverviewModelMessageNode::cursorAt(QPoint pos) const {
	if (kind == OverviewNodeText) {
		// A click on a text row does nothing: only the icon and the text itself show the hand.
		const auto x = margins.left() + iconSide() + nameSkip();
		const auto titleHeight = st::semiboldFont->height;
		const QRect title(x, (height - titleHeight - st::normalFont->height) / 2, textWidth(st::semiboldFont, nameText),
			titleHeight);
		// A QRect does not contain the pixel at left + width; growing it by one lets that far edge
		// count as well.
		const auto over = iconRect().adjusted(0, 0, 1, 1).contains(pos) || title.adjusted(0, 0, 1, 1).contains(pos);
		return QCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
	}
	const QRect row(0, 0, width, height);
	if (row.contains(pos) || iconRect().contains(pos) || (kind != OverviewNodeImage && nameRect().contains(pos))) {
		return QCursor(Qt::PointingHandCursor);
	}
	return QCursor(Qt::ArrowCursor);
}

void OverviewModelMessageNode::clickedAt(QPoint pos) {
	const QRect row(0, 0, width, height);
	switch (kind) {
	case OverviewNodeFile:
		// A file row in transfer ignores clicks; stopping it is left to the context menu. Audio
		// and image rows do not look at progress here.
		if (row.contains(pos) && progress < 0) {
			openFile();
		}
		break;
	case OverviewNodeAudio:
		if (row.contains(pos) || iconRect().contains(pos) || nameRect().contains(pos)) {
			openFile();
		}
		break;
	case OverviewNodeImage:
		if (row.contains(pos) || iconRect().contains(pos)) {
			openFile();
		}
		break;
	default:
		break;
	}
}

void OverviewModelMessageNode::refresh() {
	if (kind == OverviewNodeFile) {
		const auto document = documentOf(peerName, id);
		if (!document) {
			return;
		}
		const auto path = document->downloadedPath(false);
		downloaded = !path.isEmpty();
		// The order of the tests decides the source: status 0 reads the upload offset, a loader
		// gives the download's progress, and anything else sets -1, which the click handler and
		// the menu take for idle. A row without a document has returned above and keeps what it
		// showed.
		if (document->status == 0) {
			progress = document->uploadOffset;
			statusText = downloadProgressText(progress, document->size);
		} else if (document->loader) {
			progress = document->loader->ready();
			statusText = downloadProgressText(progress, document->size);
		} else {
			progress = -1;
			if (downloaded) {
				const auto side = iconSide() * cIntRetinaFactor();
				const auto picture = overviewPictureIcon(path, QSize(side, side), true);
				// The result is null while the decode is still running and also for a file that is
				// no picture. In both cases the row keeps its present icon.
				if (!picture.isNull()) {
					icon = picture;
				}
				statusText = lang(lng_media_already_download);
			} else {
				statusText.clear();
			}
		}
	} else if (kind == OverviewNodeAudio) {
		if (const auto audio = audioOf(peerName, id)) {
			downloaded = !audio->downloadedPath(false).isEmpty();
			// Audio rows know just running (0) or idle (-1), which is enough for the cancel entry;
			// their paint shows no progress text.
			progress = audio->loader ? 0 : -1;
		}
	}
}

bool OverviewModelMessageNode::fillContextMenu(PopupMenu *menu, QWidget *receiver, const OverviewMenuState &state) {
	if (kind == OverviewNodeText) {
		return fillCommonMenu(*this, menu, receiver, state);
	}
	// The slots are passed as text and looked up on the receiver at run time. Renaming one of them
	// in the list widget still compiles, but its menu entry then does nothing.
	const auto add = [&](const QString &text, const char *slot) {
		menu->addAction(text, receiver, slot)->setEnabled(true);
	};
	// The manager check only hides the item: the service refuses anyone else.
	auto mayClean = false;
	if (const auto message = Xmpp::messageData()->message(id)) {
		if (const auto group = Xmpp::peerData()->group(message->with())) {
			const auto me = Xmpp::self();
			mayClean = group->owner() == me || group->groupManagers().contains(me);
		}
	}
	// In a conversation with somebody else the file can be stored to the cloud. In the user's own
	// one it can change its category, except in the clean-files list, where neither entry appears.
	const auto storeOrMove = [&] {
		if (!state.peerIsSelf) {
			add(lang(lng_context_store_to_cloud), SLOT(storeToPexiCloud()));
		} else if (state.category != OverviewCleanFiles) {
			add(lang(lng_context_move_to_category), SLOT(setToCategory()));
		}
	};
	const auto clean = state.category == OverviewCleanFiles || mayClean;
	// The menu was opened beside the row, so no entry for this single row is offered. Outside
	// selection mode that leaves just the select entry; while selecting, the entries for storing
	// and cleaning follow.
	if (!spans(state.pos)) {
		if (state.selecting && state.rowSelected) {
			add(lang(lng_context_clear_selection), SLOT(onClearSelected()));
		} else {
			add(lang(lng_context_select_msg), SLOT(selectMessage()));
		}
		if (!state.selecting) {
			return true;
		}
		storeOrMove();
		if (clean) {
			add(lang(lng_context_clean_files), SLOT(cleanFileSelectedItems()));
		}
		return true;
	}
	add(lang(lng_context_to_msg), SLOT(goToMessage()));
	storeOrMove();
	if (clean) {
		add(lang(state.selecting ? lng_context_clean_files : lng_context_clean_file), SLOT(cleanFileSelectedItems()));
	}
	// Only rows whose file the list can act on offer file actions.
	if (kind == OverviewNodeFile || kind == OverviewNodeAudio) {
		// A downloaded file counts as such even if progress is set, so this test comes first.
		// After it, idle offers the download and a running transfer offers cancel. An idle audio
		// row gets no entry here.
		if (downloaded) {
			add(lang(lng_context_open_file), SLOT(openContextFile()));
			add(lang(cPlatform() == 1 ? lng_context_show_in_finder : lng_context_show_in_folder),
				SLOT(showContextInFolder()));
			if (kind == OverviewNodeFile) {
				add(lang(lng_context_save_file), SLOT(saveContextFile()));
			}
		} else if (progress < 0) {
			if (kind == OverviewNodeFile) {
				add(lang(lng_context_download_file), SLOT(downloadContextFile()));
			}
		} else {
			add(lang(lng_context_cancel_download), SLOT(cancelContextDownload()));
		}
	}
	// While selecting, the entries name the whole selection and the method ends here; the wording
	// by kind below is for a single row.
	if (state.selecting) {
		add(lang(lng_context_forward_selected), SLOT(onForwardSelected()));
		if (!state.noDelete) {
			add(lang(lng_context_delete_selected), SLOT(onDeleteSelected()));
		}
		add(lang(lng_context_select_msg), SLOT(selectMessage()));
		return true;
	}
	const auto image = kind == OverviewNodeImage;
	const auto audio = kind == OverviewNodeAudio;
	add(lang(image ? lng_context_forward_image : audio ? lng_context_forward_audio : lng_context_forward_file),
		SLOT(forwardMessage()));
	if (!state.noDelete) {
		add(lang(image ? lng_context_delete_image : audio ? lng_context_delete_audio : lng_context_delete_file),
			SLOT(deleteMessage()));
	}
	add(lang(image ? lng_context_select_image : audio ? lng_context_select_audio : lng_context_select_file),
		SLOT(selectMessage()));
	return true;
}

bool OverviewModelMessageNode::openFile() {
	switch (kind) {
	case OverviewNodeFile:
		// Confirms before opening and never runs a program.
		DocumentOpenLink::doOpen(documentOf(peerName, id));
		return true;
	case OverviewNodeAudio: {
		const auto path = downloadedPath(true);
		// An audio that has not been downloaded has no path, and the click does nothing: no
		// download is started from here.
		if (!path.isEmpty()) {
			openReceivedFile(path);
		}
	} return true;
	case OverviewNodeImage: {
		const auto item = App::itemById(peerName, id);
		const auto photo = photoOf(peerName, id);
		// The viewer needs both the photo and its item; if either is gone from the history,
		// nothing opens.
		if (item && photo) {
			mediaHost().showItemPhoto(photo, item);
		}
	} return true;
	default:
		return true;
	}
}

bool OverviewModelMessageNode::showInFolder() {
	const auto path = downloadedPath(true);
	if (!path.isEmpty()) {
		boxLayerHost().showFileInFolder(path);
	} else if (kind == OverviewNodeFile) {
		download(false);
	}
	return true;
}

bool OverviewModelMessageNode::saveFileAs() {
	if (kind == OverviewNodeFile) {
		DocumentSaveLink::doSave(documentOf(peerName, id), true);
	}
	return true;
}

bool OverviewModelMessageNode::download(bool openWhenDone) {
	if (kind != OverviewNodeFile) {
		return true;
	}
	const auto document = documentOf(peerName, id);
	// A load starts at status 1 and no other value; 0, for example, is what refresh treats as an
	// upload.
	if (!document || document->status != 1) {
		return true;
	}
	// The save link names the file safely inside the download folder (or asks) and starts the load.
	if (openWhenDone) {
		DocumentOpenLink::doOpen(document);
	} else {
		DocumentSaveLink::doSave(document, false);
	}
	// Refreshing at once lets the row pick up a loader the link has just created, so its progress
	// and menu match before the next refresh from outside.
	refresh();
	return true;
}

bool OverviewModelMessageNode::cancelDownload() {
	if (kind == OverviewNodeFile) {
		if (const auto document = documentOf(peerName, id); document && document->loader) {
			document->cancel(false);
		}
	} else if (kind == OverviewNodeAudio) {
		if (const auto audio = audioOf(peerName, id); audio && audio->loader) {
			audio->cancel(false);
		}
	}
	// Runs even if there was nothing to cancel, so a row that still shows an ended transfer is put
	// right.
	refresh();
	return true;
}

// Text, card, article and share rows.

namespace {

// Serves the rows that have no file actions, so it has no entries for opening, saving or cleaning.
// As in the file rows' menu, a point outside the row leads to the selection entries and a point
// inside it to the entries for the message. While selecting, forward and delete switch to the
// slots that act on the whole selection.
bool fillCommonMenu(const OverviewModelNode &node, PopupMenu *menu, QWidget *receiver, const OverviewMenuState &state) {
	const auto add = [&](LangKey key, const char *slot) {
		menu->addAction(lang(key), receiver, slot)->setEnabled(true);
	};
	const auto cloudItem = [&] {
		if (!state.peerIsSelf) {
			add(lng_context_store_to_cloud, SLOT(storeToPexiCloud()));
		} else if (state.category != OverviewCleanFiles) {
			add(lng_context_move_to_category, SLOT(setToCategory()));
		}
	};
	if (!node.spans(state.pos)) {
		if (state.selecting && state.rowSelected) {
			add(lng_context_clear_selection, SLOT(onClearSelected()));
		} else {
			add(lng_context_select_msg, SLOT(selectMessage()));
		}
		if (state.selecting) {
			cloudItem();
		}
		return true;
	}
	add(lng_context_to_msg, SLOT(goToMessage()));
	cloudItem();
	add(state.selecting ? lng_context_forward_selected : lng_context_forward_msg,
		state.selecting ? SLOT(onForwardSelected()) : SLOT(forwardMessage()));
	if (!state.noDelete) {
		add(state.selecting ? lng_context_delete_selected : lng_context_delete_msg,
			state.selecting ? SLOT(onDeleteSelected()) : SLOT(deleteMessage()));
	}
	add(lng_context_select_msg, SLOT(selectMessage()));
	return true;
}

void paintBackground(Painter &p, const OverviewModelNode &node, bool over, bool selected) {
	if (selected) {
		p.fillRect(0, 0, node.width, node.height, st::dlgActBG->brush);
	} else if (over) {
		p.fillRect(0, 0, node.width, node.height, st::contactsBgOver->brush);
	}
}

void paintSeparator(Painter &p, const OverviewModelNode &node, int x, bool separator) {
	if (separator) {
		p.setPen(st::boxScrollShadowBg->pen);
		p.drawLine(x, node.height - 1, node.width, node.height - 1);
	}
}

void setSecondLine(Painter &p) {
	p.setFont(st::normalFont->qfont);
	p.setPen(st::mediaInColor->pen);
}

// The kind text, then the time after a gap; both cut to what is left of the row.
void paintKindAndTime(Painter &p, const OverviewModelNode &node, int x, int y, const QString &kind, int kindWidth,
		const QString &time, int gap) {
	setSecondLine(p);
	const auto right = node.width - node.margins.right();
	p.drawText(x, y + st::normalFont->ascent, elided(st::normalFont, kind, qMin(kindWidth, right - x)));
	// The time follows the width the kind text may really take: with a limit of 50 and a gap of
	// 10, a text of 80 puts the time at x + 60, and a text of 30 puts it at x + 40.
	const auto timeX = x + qMin(kindWidth, textWidth(st::normalFont, kind)) + gap;
	p.drawText(timeX, y + st::normalFont->ascent, elided(st::normalFont, time, right - timeX));
}

// Fills the caller's layout and returns its address so that calls can be chained; the layout must
// outlive that use. Lines are set one font height apart, which is why wrappedHeight can multiply
// the line count by that height and agree with what is drawn. A word longer than the line is
// broken anywhere.
QTextLayout *titleLayout(QTextLayout &layout, int width) {
	QTextOption option(Qt::AlignLeft | Qt::AlignTop);
	option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
	layout.setFont(st::semiboldFont->qfont);
	layout.setTextOption(option);
	layout.beginLayout();
	auto y = 0.;
	for (auto line = layout.createLine(); line.isValid(); line = layout.createLine()) {
		line.setLineWidth(qMax(width, 1));
		line.setPosition(QPointF(0, y));
		y += st::semiboldFont->height;
	}
	layout.endLayout();
	return &layout;
}

int wrappedHeight(const QString &text, int width) {
	QTextLayout layout(text);
	return titleLayout(layout, width)->lineCount() * int(st::semiboldFont->height);
}

} // namespace

// Card rows.

OverviewCardKind overviewCardKind(const QString &peerName) {
	// The order matters, and Channel is the fallback rather than a match of its own: a name that
	// is no group, no user, has no "bot_" prefix and is not the customer server's name counts as a
	// channel.
	if (Xmpp::isGroupPeerName(peerName)) {
		return OverviewCardKind::Group;
	} else if (Xmpp::isUserPeerName(peerName)) {
		return OverviewCardKind::User;
	} else if (peerName.startsWith(QLatin1String("bot_"))) {
		return OverviewCardKind::Bot;
	} else if (peerName != Xmpp::customerServerName()) {
		return OverviewCardKind::Channel;
	}
	return OverviewCardKind::Other;
}

OverviewModelCardNode::OverviewModelCardNode(const QString &id)
: OverviewModelNode(id) {
	kind = OverviewNodeCard;
}

void OverviewModelCardNode::paint(Painter &p, bool separator, bool over, bool selected, bool) {
	paintBackground(p, *this, over, selected);
	const auto side = iconSide();
	if (!icon.isNull()) {
		p.drawPixmap(QRect(margins.left(), margins.top(), side, side), icon);
	}
	const auto x = margins.left() + side + kGap;
	const auto available = width - x - margins.right();
	const auto line = int(st::normalFont->height);
	// Three lines are centred as one block: the nickname, the pexiId, and the kind with the time.
	auto y = (height - int(st::semiboldFont->height) - 2 * line) / 2;
	p.setFont(st::semiboldFont->qfont);
	p.setPen(st::linksDateColor->pen);
	p.drawText(x, y + st::semiboldFont->ascent, elided(st::semiboldFont, nickname, available));
	y += st::semiboldFont->height;
	setSecondLine(p);
	p.drawText(x, y + st::normalFont->ascent, elided(st::normalFont, pexiId, available));
	paintKindAndTime(p, *this, x, y + line, kindText, available, timeText, kGap);
	paintSeparator(p, *this, x, separator);
}

QCursor OverviewModelCardNode::cursorAt(QPoint pos) const {
	// The whole row opens the card.
	return QRect(0, 0, width, height).contains(pos) ? QCursor(Qt::PointingHandCursor) : QCursor(Qt::ArrowCursor);
}

void OverviewModelCardNode::clickedAt(QPoint pos) {
	if (!QRect(0, 0, width, height).contains(pos) || !boxLayerHost().hasMainWidget()) {
		return;
	}
	// The user's own card takes a path of its own and returns before any search is sent.
	if (peerName == Xmpp::self()) {
		navigationHost().showSelfCardMessage();
		return;
	}
	// The card may be old: the service's answer refreshes what the profile shows.
	if (const auto session = Xmpp::xmppManager()) {
		switch (cardKind) {
		case OverviewCardKind::User: session->searchUsers(peerName); break;
		case OverviewCardKind::Group: session->searchGroupsForCardMsg(peerName); break;
		case OverviewCardKind::Bot: session->searchBotFromCard(peerName); break;
		case OverviewCardKind::Channel: session->searchChannelFromCard(peerName); break;
		case OverviewCardKind::Other: break;
		}
	}
	const auto peer = Xmpp::peerData()->peer(peerName);
	// For a peer not known here the click ends without a profile, but the search above has already
	// been sent.
	if (!peer) {
		return;
	}
	// A removed group can still be found in the peer data, so it needs this test of its own; the
	// user gets a notice instead of a profile.
	if (peer->isGroup() && Xmpp::peerData()->isRemovedGroup(peerName)) {
		if (boxLayerHost().hasMainWindow()) {
			boxLayerHost().showBox(new InformBox(lang(lng_group_not_found)));
		}
		return;
	}
	navigation().showPeerProfile(peerName);
}

bool OverviewModelCardNode::fillContextMenu(PopupMenu *menu, QWidget *receiver, const OverviewMenuState &state) {
	return fillCommonMenu(*this, menu, receiver, state);
}

// Article and share rows.

OverviewModelTitledNode::OverviewModelTitledNode(const QString &id, int kind)
: OverviewModelNode(id)
, image(blankImage()) {
	this->kind = kind;
	icon = overviewKindIcon(2);
	// Rows made from a message get new margins from their factory. Rows made by
	// createArticleHistoryNode keep these, which centre the icon in the row's height.
	margins = QMargins(int(st::overviewNodeLeft), (height - iconSide()) / 2, int(st::overviewNodeLeft),
		(height - iconSide()) / 2);
}

OverviewModelTitledNode::~OverviewModelTitledNode() = default;

void OverviewModelTitledNode::layoutTitle() {
	// The result is remembered by width alone, so the title has to be set before the first paint:
	// a later change at the same width would not show.
	if (_titleWidth == width) {
		return;
	}
	_titleWidth = width;
	const auto available = width - (margins.left() + iconSide() + nameSkip()) - margins.right();
	const auto limit = 2 * int(st::normalFont->height);
	auto cut = title.left(60);
	_shownTitle = cut;
	// Shortens by two characters a turn: a start of 60 becomes 58 and dots, then 56 and dots,
	// until the wrapped text is within the limit. The size test ends the loop in a column too
	// narrow for any text.
	while (cut.size() > 2 && wrappedHeight(_shownTitle, available) > limit) {
		cut.chop(2);
		_shownTitle = cut + QStringLiteral("...");
	}
}

int OverviewModelTitledNode::titleHeight() const {
	const auto available = width - (margins.left() + iconSide() + nameSkip()) - margins.right();
	// The shown title is empty until paint has run layoutTitle, or if there is no title; the
	// height of one line is used then.
	return _shownTitle.isEmpty() ? int(st::semiboldFont->height) : wrappedHeight(_shownTitle, available);
}

QRect OverviewModelTitledNode::titleRect() const {
	const auto x = margins.left() + iconSide() + nameSkip();
	const auto available = width - x - margins.right();
	const auto h = titleHeight();
	QTextLayout layout(_shownTitle);
	titleLayout(layout, available);
	// The rectangle is as wide as the longest wrapped line, not the column, so the space beside a
	// short title does not react to the pointer. Lines of 120.4 and 80 give a width of 121.
	auto natural = 0.;
	for (auto i = 0; i != layout.lineCount(); ++i) {
		natural = qMax(natural, layout.lineAt(i).naturalTextWidth());
	}
	return QRect(x, (height - h - int(st::normalFont->height)) / 2, int(natural) + 1, h);
}

void OverviewModelTitledNode::paint(Painter &p, bool separator, bool over, bool selected, bool) {
	layoutTitle();
	paintBackground(p, *this, over, selected);
	const auto side = iconSide();
	// The blank image stands for a row without picture keys, so it is not drawn as a picture; such
	// a row shows its icon, as does one whose picture is still loading.
	const auto loaded = image && image != blankImage() && image->isLoaded() && image->width() > 0
		&& image->height() > 0;
	if (loaded) {
		// Covers the icon's square; the cached pixmap keeps repaints from scaling again.
		auto w = image->width();
		auto h = image->height();
		// For a side of 40, a picture of 200 x 50 first becomes 40 x 10 and then, as it is too
		// low, 160 x 40. The lower bound of 1 protects the division that follows: 1000 x 10 would
		// otherwise give a height of 0.
		if (w != side) {
			h = qMax(1, h * side / w);
			w = side;
		}
		if (h < side) {
			w = w * side / h;
			h = side;
		}
		const auto factor = cIntRetinaFactor();
		const auto &pixmap = image->pixmap(w * factor, h * factor);
		// The source rectangle is in the pixmap's real pixels, hence the factor. It starts at 0,
		// so a picture larger than the square shows its top left part.
		p.drawPixmap(QPoint(margins.left(), margins.top()), pixmap, QRect(0, 0, side * factor, side * factor));
	} else if (!icon.isNull()) {
		p.drawPixmap(QRect(margins.left(), margins.top(), side, side), icon);
	}
	const auto x = margins.left() + side + nameSkip();
	const auto available = width - x - margins.right();
	const auto top = (height - side) / 2;
	p.setFont(st::semiboldFont->qfont);
	p.setPen(st::linksDateColor->pen);
	QTextLayout layout(_shownTitle);
	titleLayout(layout, available)->draw(&p, QPointF(x, top));
	const auto wrapped = layout.lineCount() > 1;
	// Under a wrapped title the second line follows directly; under a single line it sits at the
	// icon's bottom edge. With a height of 60, an icon of 40, title lines of 18 and a second line
	// of 14, that is 10 + 36 = 46 or 60 - 10 - 14 = 36.
	const auto line = wrapped ? (top + layout.lineCount() * int(st::semiboldFont->height))
		: (height - top - int(st::normalFont->height));
	if (kind == OverviewNodeShare) {
		// The program's name gives way so the time always fits.
		const auto room = available - nameSkip() - textWidth(st::normalFont, timeText);
		// With 200 available, a gap of 10 and a time 50 wide, the name gets 140; the time then
		// runs from 150 to 200.
		paintKindAndTime(p, *this, x, line, kindText, room, timeText, nameSkip());
	} else {
		paintKindAndTime(p, *this, x, line, kindText, available, timeText, nameSkip());
	}
	paintSeparator(p, *this, x, separator);
}

QCursor OverviewModelTitledNode::cursorAt(QPoint pos) const {
	const QRect picture(margins.left(), margins.top(), iconSide(), iconSide());
	const auto over = picture.adjusted(0, 0, 1, 1).contains(pos) || titleRect().adjusted(0, 0, 1, 1).contains(pos);
	return over ? QCursor(Qt::PointingHandCursor) : QCursor(Qt::ArrowCursor);
}

void OverviewModelTitledNode::clickedAt(QPoint pos) {
	// Asking cursorAt keeps the click area the same as the area that shows the hand. A row without
	// a link ignores the click.
	if (link && cursorAt(pos).shape() == Qt::PointingHandCursor) {
		// The links check what they open: article ids, http and https only.
		link->onClick(Qt::LeftButton);
	}
}

bool OverviewModelTitledNode::fillContextMenu(PopupMenu *menu, QWidget *receiver, const OverviewMenuState &state) {
	return fillCommonMenu(*this, menu, receiver, state);
}

namespace {

// Text that is not JSON, or is an array, gives an empty object. The fields read from it are then
// empty strings, so the callers need no error path of their own. jsonArray does the same for
// arrays.
QJsonObject jsonObject(const QString &text) {
	return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonArray jsonArray(const QString &text) {
	return QJsonDocument::fromJson(text.toUtf8()).array();
}

// Accepts ids sent as a number or as text: both 1234 and "1234" give "1234", and a fraction is
// dropped. A missing key gives an empty string.
QString jsonString(const QJsonObject &object, const char *key) {
	const auto value = object.value(QLatin1String(key));
	return value.isDouble() ? QString::number(qint64(value.toDouble())) : value.toString();
}

// The picture named by two cloud keys, asked for at once; the blank image without keys.
Image *cloudPicture(const QString &first, const QString &second) {
	if (first.isEmpty() || second.isEmpty()) {
		return blankImage();
	}
	const auto image = rowCloudPicture(first, second, 0, false, QString(), 0, 0);
	if (image && !image->isLoaded()) {
		image->load(false, true);
	}
	return image ? image : blankImage();
}

// The article passed in is the first of its array and gives the row its title and picture, while
// the link receives the text of the whole array.
void fillArticle(OverviewModelTitledNode *node, const QJsonObject &article, const QString &content) {
	node->title = jsonString(article, "title");
	const auto articleId = jsonString(article, "article_id");
	node->image = cloudPicture(articleId, jsonString(article, "title_img_key"));
	node->link = std::make_shared<ChannelArticleOpenLink>(jsonString(article, "channel_inner_id"), articleId, content);
	node->kindText = lang(lng_message_channel_article);
}

} // namespace

OverviewModelNode *createArticleHistoryNode(const QString &entry) {
	const auto articles = jsonArray(entry);
	if (articles.isEmpty()) {
		return nullptr;
	}
	const auto article = articles.first().toObject();
	const auto id = jsonString(article, "article_id");
	// The model finds its rows by id, so an entry without one cannot become a row. The caller owns
	// the node returned below; the model header puts it into a shared pointer at once.
	if (id.isEmpty()) {
		return nullptr;
	}
	const auto node = new OverviewModelArticleNode(id);
	fillArticle(node, article, entry);
	const auto time = article.value(QStringLiteral("update_time"));
	// The time is in milliseconds, as text or as a number. A missing or unreadable one gives 0,
	// which sorts the row below all later dates.
	const auto ms = time.isString() ? time.toString().toLongLong() : qint64(time.toDouble());
	node->date = QDateTime::fromMSecsSinceEpoch(ms);
	node->timeText = node->date.toString(QStringLiteral("HH:mm:ss"));
	return node;
}

// Factories.

namespace {

class MessageNodeFactory final : public OverviewModelNodeFactory {
public:
	MessageNodeFactory(Xmpp::Message *message, int kind) : OverviewModelNodeFactory(message), _kind(kind) {
	}

	OverviewModelNode *make(OverviewCategory category) override;

private:
	int _kind;
};

OverviewModelNode *makeCardNode(Xmpp::Message *message) {
	const auto node = new OverviewModelCardNode(message->uniqueId());
	const auto card = jsonObject(message->content());
	// On a card row peerName is the peer shown on the card. On file, audio, image and text rows it
	// is the conversation the message belongs to, so the two must not be mixed up.
	node->peerName = jsonString(card, "name");
	node->nickname = jsonString(card, "nickname");
	node->pexiId = jsonString(card, "pexiid");
	node->name = node->nickname;
	node->cardKind = overviewCardKind(node->peerName);
	const auto side = iconSide();
	switch (node->cardKind) {
	case OverviewCardKind::Group:
		node->kindText = lang(lng_group_card);
		node->icon = overviewKindIcon(5);
		break;
	case OverviewCardKind::User:
		node->kindText = lang(lng_friend_card);
		node->icon = overviewKindIcon(4);
		break;
	case OverviewCardKind::Bot:
		node->kindText = lang(lng_bot_card);
		node->icon = defaultBotAvatar()->pixmap(side, side);
		break;
	case OverviewCardKind::Channel:
		node->kindText = lang(lng_channel_card);
		node->icon = defaultChannelAvatar()->pixmap(side, side);
		break;
	case OverviewCardKind::Other:
		// No kind of its own: the other-files icon keeps the row from showing an empty square.
		node->icon = App::overviewFileOtherIcon();
		break;
	}
	return node;
}

OverviewModelNode *makeTitledNode(Xmpp::Message *message, int kind) {
	const auto content = message->content();
	if (kind == OverviewNodeArticle) {
		const auto node = new OverviewModelArticleNode(message->uniqueId());
		const auto articles = jsonArray(content);
		if (!articles.isEmpty()) {
			fillArticle(node, articles.first().toObject(), content);
		} else {
			// Nothing to open: the row shows its kind and time only.
			node->kindText = lang(lng_message_channel_article);
		}
		return node;
	}
	const auto node = new OverviewModelShareNode(message->uniqueId());
	const auto share = jsonObject(content);
	node->title = jsonString(share, "px_share_web_title");
	// The message's own id is the first of the two picture keys; without a thumb key the row keeps
	// its icon.
	node->image = cloudPicture(message->uniqueId(), jsonString(share, "px_share_web_thumb"));
	const auto url = jsonString(share, "px_share_web_url");
	// Without an address no link is made, and clicks on the row do nothing.
	if (!url.isEmpty()) {
		node->link = std::make_shared<ShareMsgOpenLink>(url);
	}
	node->kindText = jsonString(share, "px_share_app_name");
	return node;
}

OverviewModelNode *MessageNodeFactory::make(OverviewCategory category) {
	// A null result travels through createNode to addNode, which refuses it, so the message simply
	// gets no row.
	if (!message) {
		return nullptr;
	}
	if (_kind == OverviewNodeCard || _kind == OverviewNodeArticle || _kind == OverviewNodeShare) {
		const auto node = (_kind == OverviewNodeCard) ? makeCardNode(message) : makeTitledNode(message, _kind);
		bool ok = false;
		const auto ms = message->timestamp().toLongLong(&ok);
		// An unreadable timestamp counts as 0. Leaving the date alone would keep the current time
		// set by the constructor and put the row at the top of the list.
		node->date = QDateTime::fromMSecsSinceEpoch(ok ? ms : 0);
		// Pixel height divided by the ratio is the height on screen: an icon 80 pixels high at
		// ratio 2 takes 40, and in a row of 60 it gets a top margin of 10. A ratio of 0 is
		// replaced, as it would break the division.
		const auto ratio = node->icon.devicePixelRatio() > 0 ? node->icon.devicePixelRatio() : 1.;
		const auto iconHeight = node->icon.isNull() ? iconSide() : int(node->icon.height() / ratio);
		const auto top = (node->height - qMin(iconHeight, iconSide())) / 2;
		node->margins = QMargins(int(st::overviewNodeLeft), top, int(st::overviewNodeLeft), top);
		const auto time = node->date.toString(QStringLiteral("HH:mm:ss"));
		// Card rows and titled rows each declare their own timeText, so the type has to be found
		// first. The static cast relies on the test above: the kinds let in are cards, articles
		// and shares, and the last two are titled rows. A new kind there needs a matching case
		// here.
		if (const auto card = dynamic_cast<OverviewModelCardNode*>(node)) {
			card->timeText = time;
		} else {
			static_cast<OverviewModelTitledNode*>(node)->timeText = time;
		}
		return node;
	}
	const auto node = new OverviewModelMessageNode(message->uniqueId(), _kind);
	node->peerName = message->with();
	const auto attachment = message->attachment();
	bool ok = false;
	const auto ms = message->timestamp().toLongLong(&ok);
	node->date = QDateTime::fromMSecsSinceEpoch(ok ? ms : 0);
	node->size = attachment.size;
	node->margins = QMargins(int(st::overviewNodeLeft), (node->height - iconSide()) / 2, int(st::overviewNodeLeft),
		(node->height - iconSide()) / 2);
	switch (_kind) {
	case OverviewNodeFile: {
		// "a/b/c.pdf" has its last slash at 3, which gives "c.pdf". Without a slash the index is
		// -1 and the whole text is taken. The document's own name, when there is one, replaces the
		// result.
		const auto slash = attachment.srcUri.lastIndexOf(QLatin1Char('/'));
		node->name = peerFileName(attachment.srcUri.mid(slash + 1));
		const auto document = documentOf(node->peerName, node->id);
		if (document && !document->name.isEmpty()) {
			node->name = document->name;
		}
		node->nameText = node->name;
		node->icon = overviewFileIcon(node->name);
		const auto path = document ? document->downloadedPath(false) : QString();
		node->downloaded = !path.isEmpty();
		if (node->downloaded) {
			const auto side = iconSide() * cIntRetinaFactor();
			// Asks for the squeezed form, while refresh asks for the one that keeps its
			// proportions. One decode fills both cache entries, so the later request does not read
			// the file again.
			const auto picture = overviewPictureIcon(path, QSize(side, side), false);
			if (!picture.isNull()) {
				node->icon = picture;
			}
			node->statusText = lang(lng_media_already_download);
		}
	} break;
	case OverviewNodeAudio: {
		node->name = lang(lng_in_dlg_audio);
		node->nameText = node->name + QStringLiteral(", ") + durationToText(attachment.clipSeconds());
		node->icon = overviewKindIcon(1);
		const auto audio = audioOf(node->peerName, node->id);
		node->downloaded = audio && !audio->downloadedPath(false).isEmpty();
	} break;
	case OverviewNodeImage: {
		node->name = lang(lng_in_dlg_photo);
		node->nameText = node->name + QStringLiteral(", %1 x %2").arg(attachment.pictureWidth()).arg(attachment.pictureHeight());
		node->icon = overviewKindIcon(2);
		if (const auto photo = photoOf(node->peerName, node->id)) {
			// Starts loading the thumbnail when the row is made; paint just checks whether it has
			// arrived.
			photo->thumb->load(false, true);
		}
	} break;
	default: {
		node->name = message->content();
		// The first line only, cut when more follows.
		const auto lines = node->name.split(QLatin1Char('\n'));
		// "one\ntwo" shows as "one" with an ellipsis. A text that begins with a line break has an
		// empty first line and shows the ellipsis alone.
		node->nameText = lines.front().trimmed() + ((lines.size() > 1) ? QStringLiteral("\u2026") : QString());
		node->kindText = lang(lng_message_txt);
		node->icon = overviewKindIcon(3);
	} break;
	}
	node->timeText = node->date.toString(QStringLiteral("HH:mm:ss"));
	// Text rows paint their kind in place of a size and have no sender line, so neither text is
	// made for them.
	if (_kind != OverviewNodeText) {
		node->sizeText = sizeToText(node->size);
		node->senderText = overviewSenderText(message, category);
	}
	return node;
}

} // namespace

// Null means that the message gets no row; this covers null messages, received ones that are to be
// burnt, and types missing from the switch. Videos share the file row, so the file actions of the
// menu apply to them too.
std::unique_ptr<OverviewModelNodeFactory> createNodeFactory(Xmpp::Message *message) {
	if (!message) {
		return nullptr;
	}
	if (message->burnType() == Xmpp::Message::BurnShould && message->dir() == Xmpp::Message::Recv) {
		return nullptr;
	}
	switch (message->type()) {
	case Xmpp::Message::Text: return std::make_unique<MessageNodeFactory>(message, OverviewNodeText);
	case Xmpp::Message::Audio: return std::make_unique<MessageNodeFactory>(message, OverviewNodeAudio);
	case Xmpp::Message::Image: return std::make_unique<MessageNodeFactory>(message, OverviewNodeImage);
	case Xmpp::Message::Video:
	case Xmpp::Message::File: return std::make_unique<MessageNodeFactory>(message, OverviewNodeFile);
	case Xmpp::Message::Card: return std::make_unique<MessageNodeFactory>(message, OverviewNodeCard);
	case Xmpp::Message::ChannelArticle: return std::make_unique<MessageNodeFactory>(message, OverviewNodeArticle);
	case Xmpp::Message::Share: return std::make_unique<MessageNodeFactory>(message, OverviewNodeShare);
	default: return nullptr;
	}
}

// A received message names its sender, or the user if the user is its source. A sent one depends
// on the conversation: groups show the user, and user chats show the receiver in the clean-files
// list and the source elsewhere. For any other conversation the text is empty, and paint then
// drops the sender line and centres the remaining two.
QString overviewSenderText(const Xmpp::Message *message, OverviewCategory category) {
	const auto me = Xmpp::self();
	const auto received = [&]() -> QString {
		if (message->src() == me) {
			return lang(lng_media_send_self);
		}
		const auto peer = Xmpp::peerData()->peer(message->src());
		return peer ? lng_media_sender(lt_sender, peer->displayName()) : QString();
	};
	if (message->dir() == Xmpp::Message::Recv) {
		return received();
	}
	const auto with = message->with();
	if (Xmpp::isGroupPeerName(with)) {
		return lang(lng_media_send_self);
	} else if (Xmpp::isUserPeerName(with)) {
		if (category == OverviewCleanFiles) {
			const auto peer = Xmpp::peerData()->peer(with);
			return lng_media_receiver(lt_receiver, peer ? peer->displayName() : QString());
		}
		return received();
	}
	return QString();
}

// Icons.

const QPixmap &overviewFileIcon(const QString &fileName) {
	struct Rule {
		std::initializer_list<const char*> endings;
		const QPixmap &(*icon)();
	};
	// The first matching ending wins, and names without a match fall through to the other-files
	// icon. The table is built once and holds functions, so a pixmap is fetched when its rule
	// matches, not when the table is made.
	static const Rule rules[] = {
		{ { ".ppt", ".pptx" }, &App::overviewFilePptIcon },
		{ { ".doc", ".docx" }, &App::overviewFileWordIcon },
		{ { ".xls", ".xlsx" }, &App::overviewFileXlsIcon },
		{ { ".pdf" }, &App::overviewFilePdfIcon },
		{ { ".rar", ".zip", ".7z" }, &App::overviewFileRarIcon },
		{ { ".mp3", ".wav" }, &App::overviewFileMusicIcon },
		{ { ".img", ".png", ".gif", ".jpg" }, &App::overviewFilePictureIcon },
		{ { ".mp4" }, &App::overviewFileVideoIcon },
		{ { ".txt", ".log" }, &App::overviewFileDocuIcon },
	};
	for (const auto &rule : rules) {
		for (const auto ending : rule.endings) {
			if (fileName.endsWith(QLatin1String(ending))) {
				return rule.icon();
			}
		}
	}
	return App::overviewFileOtherIcon();
}

QPixmap overviewKindIcon(int kind) {
	// The callers use 1 for audio, 2 for images, articles and shares, 3 for texts, 4 for user
	// cards and 5 for group cards; other numbers give the other-files icon.
	switch (kind) {
	case 1: return App::overviewFileMusicIcon();
	case 2: return App::overviewFilePictureIcon();
	case 3: return App::overviewFileDocuIcon();
	case 4: return defaultUserAvatar(0)->pixmap(iconSide(), iconSide());
	case 5: return defaultGroupAvatar()->pixmap(iconSide(), iconSide());
	default: return App::overviewFileOtherIcon();
	}
}

namespace {

// One cache entry per file, size and form: a row is made and refreshed many times while scrolling.
QHash<QString, QPixmap> &pictureIcons() {
	// No lock guards this table or the one below. Both may be used on the GUI thread alone, which
	// is why the pool thread hands its images back instead of storing them itself.
	static QHash<QString, QPixmap> result;
	return result;
}

// The files whose icons are being decoded, by file and size.
QSet<QString> &pictureIconsDecoding() {
	static QSet<QString> result;
	return result;
}

QString pictureIconKey(const QString &path, const QSize &size) {
	// Gives, for example, "/a/b.png|80x80". The form below adds "k" or "s" for the cache; the
	// decoding set uses the key without a letter, since one decode makes both forms.
	return path + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

QString pictureIconKey(const QString &path, const QSize &size, bool keepAspect) {
	return pictureIconKey(path, size) + (keepAspect ? QLatin1Char('k') : QLatin1Char('s'));
}

// Both forms of a file's icon from one decode at the icon's size, on a pool thread: nothing but a
// picture's head is read of any other file (a downloaded video may be gigabytes).
std::pair<QImage, QImage> decodePictureIcons(const QString &path, const QSize &size) {
	QFile file(path);
	// The tests go from cheap to costly: the size needs no open file, and the format check looks
	// at the head. The seek puts the position back to the start, so that readAll gets the whole
	// picture.
	if (file.size() > UploadPrep::kPictureFileLimit || !file.open(QIODevice::ReadOnly)
		|| QImageReader::imageFormat(&file).isEmpty() || !file.seek(0)) {
		return {};
	}
	// A peer's file: decoded at the icon's size, not whole (a 16 KB picture may be 11585 x 11585).
	const auto image = Images::readScaled(file.readAll(), size, Qt::KeepAspectRatioByExpanding);
	if (image.isNull()) {
		return {};
	}
	// Its height the icon's; drawn into the icon's square, so no wider than a few of them.
	auto tall = image.scaledToHeight(size.height(), Qt::SmoothTransformation);
	// For an icon of 80 x 80, a picture of 4000 x 200 is 1600 x 80 at this point; being wider than
	// 320, it is squeezed to 320 x 80.
	if (tall.width() > 4 * size.width()) {
		tall = tall.scaled(4 * size.width(), size.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	}
	return { tall, image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation) };
}

} // namespace

// One sender for the whole program, made at the first call and kept until exit, so a listener's
// connection does not depend on any list or row.
OverviewPictureEvents *overviewPictureEvents() {
	static const auto result = new OverviewPictureEvents();
	return result;
}

// Does not wait for the file. An empty pixmap means either "not decoded yet" or "no picture", and
// callers keep their own icon for both. After the arrived signal, asking again with the same path
// and size gives the result. To be called on the GUI thread.
QPixmap overviewPictureIcon(const QString &path, const QSize &size, bool keepAspect) {
	auto &icons = pictureIcons();
	const auto found = icons.constFind(pictureIconKey(path, size, keepAspect));
	if (found != icons.cend()) {
		return *found;
	}
	const auto decoding = pictureIconKey(path, size);
	// Rows of the same file may ask many times before the first decode ends; the set lets one job
	// per file and size run at a time.
	if (!pictureIconsDecoding().contains(decoding)) {
		pictureIconsDecoding().insert(decoding);
		QThreadPool::globalInstance()->start([path, size, decoding] {
			auto forms = decodePictureIcons(path, size);
			// The queued call runs on the application object's thread, where pixmaps may be made
			// and the tables used. The pool thread itself handles just the path, the size and
			// QImage values, which can be used off the GUI thread.
			QMetaObject::invokeMethod(QCoreApplication::instance(), [path, size, decoding, forms = std::move(forms)] {
				const auto pixmap = [](const QImage &image) {
					auto result = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
					// The icon was decoded at the screen's pixel size; with a ratio of 2 its 80
					// pixels then count as 40 when drawn.
					result.setDevicePixelRatio(cIntRetinaFactor());
					return result;
				};
				pictureIconsDecoding().remove(decoding);
				auto &icons = pictureIcons();
				// Each decode adds two entries, so the table can reach 514 before the next result
				// empties it. Emptying comes before the inserts so that the new icons stay;
				// dropped files are decoded again when a row next asks for them.
				if (icons.size() > 512) {
					icons.clear();
				}
				// A file that is no picture is remembered too: it is not read again.
				icons.insert(pictureIconKey(path, size, true), pixmap(forms.first));
				icons.insert(pictureIconKey(path, size, false), pixmap(forms.second));
				// Sent after both forms are stored, so a row that refreshes in answer to the
				// signal finds its icon.
				emit overviewPictureEvents()->arrived();
			}, Qt::QueuedConnection);
		});
	}
	return QPixmap();
}
