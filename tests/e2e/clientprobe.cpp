// Compiled into the client of test builds only: when PEXI_TEST_PROBE names a socket path, the
// client answers each line it receives there with one line of JSON describing what the window
// shows (title, screen, chats with their unread counts and messages, the open chat, the composer).
// It only reads; the end-to-end tests drive the client with X input and check with this.
#include "app.h"
#include "dialogsinner.h"
#include "history.h"
#include "historyinner.h"
#include "historywidget.h"
#include "mainwidget.h"
#include "window.h"

#include "core/session_identity.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputtoolbar.h"
#include "history/history_dialogs.h"
#include "history/history_item.h"
#include "style/style.h"
#include "xmpp/xmppattachment.h"
#include "xmpp/xmppmessageobject.h"
#include "xmpp/xmppmessagestore.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>

namespace {

QJsonObject messageState(const QString &id) {
	const auto message = Xmpp::messageData() ? Xmpp::messageData()->message(id) : nullptr;
	if (!message) {
		return QJsonObject{ { "id", id } };
	}
	return QJsonObject{
		{ "id", id },
		{ "text", message->content() },
		{ "type", int(message->type()) },
		{ "out", message->dir() == Xmpp::Message::Send },
		{ "from", message->src() },
		{ "security", message->security() },
		{ "state", int(message->state()) },
		{ "read", int(message->readState()) },
		{ "seq", double(message->seqNo()) },
		{ "storage", message->storage() },
		// An attachment's storage key and the head its bytes were encrypted with.
		{ "key", message->attachment().key },
		{ "head", message->attachment().encryptHead },
	};
}

QJsonObject chatState(History *history) {
	QJsonArray messages;
	for (const auto block : qAsConst(history->blocks)) {
		for (const auto item : qAsConst(block->items)) {
			if (item && !item->messageId().isEmpty()) {
				messages.append(messageState(item->messageId()));
			}
		}
	}
	const auto last = history->lastMessage();
	return QJsonObject{
		{ "peer", history->peerName() },
		{ "unread", history->unreadCount() },
		{ "draft", history->draftText() },
		{ "last", last ? messageState(last->messageId()) : QJsonObject() },
		{ "messages", messages },
	};
}

QJsonObject rect(QWidget *widget, const QRect &area, QWidget *window) {
	const auto topLeft = widget->mapTo(window, area.topLeft());
	return QJsonObject{ { "x", topLeft.x() }, { "y", topLeft.y() }, { "w", area.width() }, { "h", area.height() } };
}

// The rows of the chat list as drawn, top down, where they are in the window.
QJsonArray chatRows(QWidget *window) {
	QJsonArray result;
	const auto list = window->findChild<DialogsInner*>();
	if (!list || !list->isVisible() || list->state() != DialogsInner::PlainListState) {
		return result;
	}
	const auto height = int(st::dlgHeight);
	auto &rows = list->dialogsList().list();
	for (auto row = rows.begin(); row && row != rows.end(); row = row->next) {
		if (!row->history) {
			continue;
		}
		auto where = rect(list, QRect(0, row->pos * height, list->width(), height), window);
		where.insert("peer", row->history->peerName());
		result.append(where);
	}
	return result;
}

// The buttons with a text that can be clicked now, where they are in the window.
QJsonArray buttons(QWidget *window) {
	QJsonArray result;
	for (const auto button : window->findChildren<Button*>()) {
		if (!button->isVisible() || !button->isEnabled()) {
			continue;
		}
		QString text;
		if (const auto flat = qobject_cast<FlatButton*>(button)) {
			text = flat->text();
		} else if (const auto link = qobject_cast<LinkButton*>(button)) {
			text = link->text();
		} else if (const auto box = qobject_cast<BoxButton*>(button)) {
			text = box->shownText();
		} else if (const auto checkbox = qobject_cast<FlatCheckbox*>(button)) {
			text = checkbox->text();
		}
		if (text.isEmpty()) {
			continue;
		}
		auto where = rect(button, button->rect(), window);
		where.insert("text", text);
		if (const auto checkbox = qobject_cast<FlatCheckbox*>(button)) {
			where.insert("checked", checkbox->checked());
		}
		result.append(where);
	}
	return result;
}

// The messages of the open chat whose rows lie wholly in the visible part of its list.
QJsonArray messagesInView(QWidget *window) {
	QJsonArray result;
	const auto screen = window->findChild<HistoryWidget*>();
	const auto list = screen ? screen->messageList() : nullptr;
	const auto viewport = list ? list->parentWidget() : nullptr;
	const auto history = list ? list->shownHistory() : nullptr;
	if (!viewport || !history || !list->isVisible()) {
		return result;
	}
	for (const auto block : qAsConst(history->blocks)) {
		for (const auto item : qAsConst(block->items)) {
			const auto top = (item && !item->messageId().isEmpty()) ? list->itemTop(item) : -1;
			if (top < 0) {
				continue;
			}
			const QRect row(list->mapTo(viewport, QPoint(0, top)), QSize(list->width(), item->height()));
			if (viewport->rect().contains(row)) {
				result.append(item->messageId());
			}
		}
	}
	return result;
}

QJsonObject windowState() {
	QJsonObject result{ { "self", Xmpp::self() }, { "quitting", App::isQuitting() } };
	const auto window = App::wnd();
	if (!window) {
		result.insert("screen", "none");
		return result;
	}
	result.insert("title", window->windowTitle());
	result.insert("visible", window->isVisible());
	result.insert("active", window->windowIsActive(false));
	result.insert("trayBlinking", window->trayBlinking());
	result.insert("screen", window->mainWidget() ? "main" : window->introWidget() ? "intro" : "other");
	result.insert("unread", App::allHistories().unreadCount);

	// Newest first, as the chat list orders them.
	auto histories = App::allHistories().all().values();
	std::sort(histories.begin(), histories.end(), [](History *a, History *b) {
		return a->orderValue() > b->orderValue();
	});
	QJsonArray chats;
	for (const auto history : qAsConst(histories)) {
		chats.append(chatState(history));
	}
	result.insert("chats", chats);
	result.insert("rows", chatRows(window));
	result.insert("buttons", buttons(window));

	if (const auto main = window->mainWidget()) {
		result.insert("open", main->historyPeer());
	}
	result.insert("inView", messagesInView(window));
	if (const auto screen = window->findChild<HistoryWidget*>()) {
		result.insert("chatScreenVisible", screen->isVisible());
		if (const auto composer = screen->composer()) {
			result.insert("composer", composer->getLastText());
			const auto field = composer->text()->field();
			result.insert("composerRect", rect(field, field->rect(), window));
			const auto attach = composer->text()->documentButton();
			if (attach->isVisible()) {
				result.insert("attachRect", rect(attach, attach->rect(), window));
			}
		}
	}
	return result;
}

void startProbe() {
	const auto path = qEnvironmentVariable("PEXI_TEST_PROBE");
	if (path.isEmpty()) {
		return;
	}
	QFile::remove(path);
	const auto server = new QLocalServer(qApp);
	server->setSocketOptions(QLocalServer::UserAccessOption);
	if (!server->listen(path)) {
		qWarning("test probe: cannot listen on %s", qPrintable(path));
		return;
	}
	QObject::connect(server, &QLocalServer::newConnection, server, [server] {
		while (const auto socket = server->nextPendingConnection()) {
			QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
			QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
				while (socket->canReadLine()) {
					socket->readLine();
					socket->write(QJsonDocument(windowState()).toJson(QJsonDocument::Compact) + '\n');
				}
			});
		}
	});
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
