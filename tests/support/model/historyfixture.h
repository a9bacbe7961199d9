#pragma once

// The chats of the store fixture (contacts u2 and u3 of the signed-in u1, group u1_1), the widget
// layer and the registry's media, a host that records what the histories tell the views, and a
// check of the block invariants every history keeps.

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_message.h"
#include "model/history/history_service.h"

#include "chatfixture.h"
#include "gui/painter.h"
#include "gui/programart.h"
#include "core/settings.h"
#include "guitestsupport.h"

#include <QSet>
#include <QtTest>

#include <memory>

// The host's questions and the histories' signals, counted.
struct RecordingHost : HistoryHost {
	RecordingHost() {
		const auto histories = &App::allHistories();
		QObject::connect(histories, &Histories::unreadItemAdded, &listener, [this] { ++unreadAdded; });
		QObject::connect(histories, &Histories::chatOrderChanged, &listener, [this] { ++orderChanges; });
		QObject::connect(histories, &Histories::itemResized, &listener, [this] { ++resized; });
		QObject::connect(histories, &Histories::itemRepaint, &listener, [this] { ++repaints; });
		QObject::connect(histories, &Histories::historyWasCleared, &listener, [this] { ++cleared; });
		QObject::connect(histories, &Histories::unreadCountsChanged, &listener, [this] { ++counterUpdates; });
		QObject::connect(histories, &Histories::overviewChanged, &listener, [this] { ++overviewChanges; });
	}
	uint64 highlightElapsed(const QString &itemId) override { return itemId == highlighted ? highlightMs : 0; }
	void stopHighlight() override { ++highlightStops; }
	void showQuotedMessage(const QString &peer, const QString &fromId, const QString &quotedId) override {
		quotesShown.append({ peer, fromId, quotedId });
	}

	int unreadAdded = 0;
	int cleared = 0;
	int orderChanges = 0;
	int resized = 0;
	int repaints = 0;
	int highlightStops = 0;
	int counterUpdates = 0;
	int overviewChanges = 0;
	QString highlighted;
	uint64 highlightMs = 0;
	// Per click on a quote: peer, quoting message, quoted message.
	QVector<QStringList> quotesShown;
	QObject listener; // the connections go with the host
};

// Starts the widget layer and the registry's media once per test program.
inline void startHistoryMedia() {
	initProgramArt();
	QVERIFY(GuiTest::startWidgetLayer());
	App::initMedia();
	// The service plates take their colour from the chat background.
	App::loadChatBackground(21, QImage(), true);
	cSetLang(0);
}

inline void stopHistoryMedia() {
	App::releaseMedia(true);
	GuiTest::stopWidgetLayer();
}

// A store with the fixture's chats and a recording host, torn down with every history.
class HistoryFixture : public ChatFixture {
public:
	HistoryFixture() {
		cSetSecurityMode(true);
		setHistoryHost(&host);
	}
	~HistoryFixture() {
		App::allHistories().clearAll();
		setHistoryHost(nullptr);
	}

	// The time of message n of a chat: four an hour, so a day holds 96.
	static quint64 timeOf(int n) {
		static const auto start = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).toMSecsSinceEpoch();
		return quint64(start + qint64(n) * 15 * 60 * 1000);
	}

	// Messages first..last of a chat, text "message n", in store order.
	static QStringList fill(const QString &peer, int first, int last, const QString &src = "u2") {
		QStringList ids;
		for (auto n = first; n <= last; ++n) {
			const auto id = QStringLiteral("%1-m%2").arg(peer).arg(n);
			add(peer, { id, timeOf(n), n + 1, false, src, QStringLiteral("message %1").arg(n) });
			ids.append(id);
		}
		return ids;
	}

	// Ids newest first, as the store hands out pages.
	static QVector<QString> page(const QStringList &ids) {
		QVector<QString> result;
		for (auto i = ids.size(); i != 0;) {
			result.append(ids[--i]);
		}
		return result;
	}

	RecordingHost host;
};

// Empty when the history keeps its invariants: a lone top date block for the oldest day, one
// separator before each later day, stacked geometry, every row registered once in its block.
inline QString brokenInvariant(History *history) {
	if (history->isEmpty()) {
		return history->height() ? QStringLiteral("empty history with a height") : QString();
	}
	const auto first = history->blocks.front();
	if (first->items.size() != 1 || first->items.front()->type() != HistoryItemDate) {
		return QStringLiteral("no lone top date block");
	}
	QSet<QString> ids;
	QDate day;
	auto dateWaits = false;
	int32 y = 0;
	for (const auto block : qAsConst(history->blocks)) {
		if (block->items.isEmpty()) {
			return QStringLiteral("empty block");
		}
		if (history->width() && block->y != y) {
			return QStringLiteral("block y %1 instead of %2").arg(block->y).arg(y);
		}
		int32 itemY = 0;
		for (const auto item : qAsConst(block->items)) {
			if (item->block() != block || item->history() != history) {
				return QStringLiteral("row %1 points elsewhere").arg(item->id());
			}
			if (ids.contains(item->id())) {
				return QStringLiteral("row %1 twice").arg(item->id());
			}
			ids.insert(item->id());
			if (App::itemById(history->peerName(), item->id()) != item) {
				return QStringLiteral("row %1 not registered").arg(item->id());
			}
			if (history->width() && item->y() != itemY) {
				return QStringLiteral("row %1 at y %2 instead of %3").arg(item->id()).arg(item->y()).arg(itemY);
			}
			itemY += item->height();
			if (item->type() == HistoryItemDate) {
				if (dateWaits) {
					return QStringLiteral("two separators in a row");
				}
				day = item->date().date();
				dateWaits = true;
			} else if (item->type() == HistoryItemMessage || item->type() == HistoryItemTips) {
				if (item->date().date() != day) {
					return QStringLiteral("row %1 of %2 under the separator of %3")
						.arg(item->id(), item->date().date().toString(Qt::ISODate), day.toString(Qt::ISODate));
				}
				dateWaits = false;
			}
		}
		if (history->width() && block->height != itemY) {
			return QStringLiteral("block height %1 instead of %2").arg(block->height).arg(itemY);
		}
		y += block->height;
	}
	if (dateWaits) {
		return QStringLiteral("a separator announces no row");
	}
	if (history->width() && history->height() != y) {
		return QStringLiteral("history height %1 instead of %2").arg(history->height()).arg(y);
	}
	return QString();
}

// The ids of the regular rows in the blocks, oldest first.
inline QStringList loadedIds(History *history) {
	QStringList result;
	for (const auto block : qAsConst(history->blocks)) {
		for (const auto item : qAsConst(block->items)) {
			if (item->type() == HistoryItemMessage || item->type() == HistoryItemTips) {
				result.append(item->id());
			}
		}
	}
	return result;
}

// Whether anything but the colour was painted inside the rectangle.
inline bool paintedOver(const QImage &picture, const QRect &rect, QRgb background) {
	for (auto y = rect.top(); y <= rect.bottom(); ++y) {
		for (auto x = rect.left(); x <= rect.right(); ++x) {
			if (picture.pixel(x, y) != background) {
				return true;
			}
		}
	}
	return false;
}

// Every row of a laid-out history over the chat background, as the message list paints them.
inline QImage paintHistory(History *history, int width) {
	QImage picture(width, qMax(history->height(), 1), QImage::Format_ARGB32_Premultiplied);
	picture.fill(QColor(210, 222, 232));
	Painter p(&picture);
	for (const auto block : qAsConst(history->blocks)) {
		for (const auto item : qAsConst(block->items)) {
			p.save();
			p.translate(0, block->y + item->y());
			item->draw(p, 0);
			p.restore();
		}
	}
	return picture;
}
