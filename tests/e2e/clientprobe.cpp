// Compiled into the client of test builds only: when PEXI_TEST_PROBE names a socket path, the
// client answers each line it receives there with one line of JSON describing what the window
// shows (title, screen, the login step, chats with their unread counts and messages, the open chat,
// the composer, the meeting windows, and the Qt paints each window took).
// It only reads, but for "forget-removed": the end-to-end tests drive the client with X input and
// check with this.
#include "model/appregistry.h"
#include "app/shell/appshell.h"
#include "chatlist/dialogsinner.h"
#include "chatlist/dialogswidget.h"
#include "model/history.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/historywidget.h"
#include "app/window/mainwidget.h"
#include "app/window/window.h"

#include "core/session_identity.h"
#include "gui/flatbutton.h"
#include "gui/flatcheckbox.h"
#include "gui/iconbutton.h"
#include "gui/popupmenu.h"
#include "gui/inputs/inputtoolbar.h"
#include "model/history/history_dialogs.h"
#include "model/history/history_item.h"
#include "intro/intro.h"
#include "style/style.h"
#include "boxes/confirmbox.h"
#include "boxes/contactsbox.h"
#include "calls/callbox.h"
#include "calls/callstate.h"
#include "tee3OEM/tee3avdmanager.h"
#include "app/window/sysbuttons.h"
#include "tee3OEM/window/videoboxes.h"
#include "tee3OEM/window/videolayout.h"
#include "tee3OEM/window/videomainwindow.h"
#include "tee3OEM/window/videomemberlistview.h"
#include "records/xmppattachment.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "voip/vidgui.h"
#include "voip/vidwin.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmppkeybundles.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <malloc.h>
#include <functional>

// In sanitised builds: the live heap by allocating stack, printed to stderr (the client's log).
extern "C" void __sanitizer_print_memory_profile(size_t top_percent, size_t max_contexts) __attribute__((weak));
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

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
		auto where = rect(list, QRect(0, row->pos() * height, list->width(), height), window);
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
		} else if (const auto sys = qobject_cast<SysBtn*>(button)) {
			// The title bar's text buttons ("Video calling" while in a call).
			text = sys->text();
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

// Where the rows of the open chat's messages lie in the window, for those wholly in view.
QJsonArray messageRects(QWidget *window) {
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
			const QRect row(QPoint(0, top), QSize(list->width(), item->height()));
			if (viewport->rect().contains(QRect(list->mapTo(viewport, row.topLeft()), row.size()))) {
				auto where = rect(list, row, window);
				where.insert("id", item->messageId());
				result.append(where);
			}
		}
	}
	return result;
}

// The messages of the open chat whose rows lie wholly in the visible part of its list.
QJsonArray messagesInView(QWidget *window) {
	QJsonArray result;
	for (const auto &row : messageRects(window)) {
		result.append(row.toObject().value("id"));
	}
	return result;
}

// Screen coordinates, for windows of their own (the meeting window) that X input reaches directly.
QJsonObject screenRect(QWidget *widget, const QRect &area) {
	const auto topLeft = widget->mapToGlobal(area.topLeft());
	return QJsonObject{ { "x", topLeft.x() }, { "y", topLeft.y() }, { "w", area.width() }, { "h", area.height() } };
}

QJsonObject screenRect(QWidget *widget) {
	return screenRect(widget, widget->rect());
}

// The rows of the contacts box that picks a meeting's members, where they are in the window.
QJsonArray contactRows(QWidget *window) {
	QJsonArray result;
	const auto inner = window->findChild<ContactsInner*>();
	if (!inner || !inner->isVisible()) {
		return result;
	}
	const auto &ids = inner->memberRows();
	for (auto i = 0; i != ids.size(); ++i) {
		auto where = rect(inner, QRect(0, i * inner->rowHeight(), inner->width(), inner->rowHeight()), window);
		where.insert("peer", ids[i]);
		where.insert("checked", inner->isChecked(ids[i]));
		result.append(where);
	}
	return result;
}

// A point of a caller's member row well inside control (camera, microphone, quit or invite).
QJsonObject controlPoint(ListView *view, ListViewRow *row, VideoMemberListView::Control control) {
	const auto on = [&](int x, int y) {
		return VideoMemberListView::controlAt(x, y, row->width()) == control;
	};
	// Every third point: the controls are pictures of some twenty points, and a probe of a caller's
	// list with three members looked at each point of its rows for as long as a test waited.
	for (auto y = 0; y + 4 < row->height(); y += 3) {
		for (auto x = 0; x + 4 < row->width(); x += 3) {
			if (on(x, y) && on(x + 4, y) && on(x, y + 4) && on(x + 4, y + 4)) {
				return screenRect(view->inner(), QRect(x + 2, row->top() + y + 2, 1, 1));
			}
		}
	}
	return QJsonObject();
}

QJsonObject listBoxState(VideoMemberListBox *box) {
	QJsonArray rows;
	const auto view = box->listView();
	const auto ids = box->candidates();
	for (auto i = 0; i != ids.size(); ++i) {
		if (const auto row = view->row(i)) {
			auto where = screenRect(view->inner(), QRect(0, row->top(), row->width(), row->height()));
			where.insert("peer", ids[i]);
			rows.append(where);
		}
	}
	return QJsonObject{
		{ "kind", "list" },
		{ "title", box->titleText() },
		{ "picked", box->pickedCount() },
		{ "rows", rows },
		{ "confirm", screenRect(box->confirmButton()) },
		{ "cancel", screenRect(box->cancelButton()) },
	};
}

// Qt's paint events, counted by the top-level window of the widget painted and by the widget's
// class: a still screen paints a few times, not with every picture the engine draws (it draws
// those into native windows with X calls of its own, not through Qt).
class PaintCounter final : public QObject {
public:
	using QObject::QObject;

	struct Counts {
		quint64 total = 0;
		QHash<QString, quint64> byClass;
	};

	static PaintCounter *&instance() {
		static PaintCounter *counter = nullptr;
		return counter;
	}

	QJsonObject of(QWidget *window) const {
		const auto counts = _counts.value(window);
		QList<std::pair<quint64, QString>> classes;
		for (auto i = counts.byClass.cbegin(); i != counts.byClass.cend(); ++i) {
			classes.append({ i.value(), i.key() });
		}
		std::sort(classes.begin(), classes.end(), std::greater<>());
		QJsonObject most;
		for (auto i = 0; i < std::min(int(classes.size()), 5); ++i) {
			most.insert(classes[i].second, double(classes[i].first));
		}
		return QJsonObject{ { "total", double(counts.total) }, { "most", most } };
	}

	QJsonArray all() const {
		QJsonArray result;
		for (auto i = _counts.cbegin(); i != _counts.cend(); ++i) {
			auto entry = of(i.key());
			entry.insert("class", QString::fromLatin1(i.key()->metaObject()->className()));
			entry.insert("title", i.key()->windowTitle());
			entry.insert("visible", i.key()->isVisible());
			result.append(entry);
		}
		return result;
	}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override {
		if (event->type() == QEvent::Paint && watched->isWidgetType()) {
			const auto window = static_cast<QWidget*>(watched)->window();
			auto i = _counts.find(window);
			if (i == _counts.end()) {
				i = _counts.insert(window, Counts());
				connect(window, &QObject::destroyed, this, [this, window] { _counts.remove(window); });
			}
			++i->total;
			++i->byClass[QString::fromLatin1(watched->metaObject()->className())];
		}
		return false;
	}

private:
	QHash<QWidget*, Counts> _counts;
};

// The bytes the client holds allocated now: what its resident memory is made of, without what the
// allocator keeps of freed memory (the sanitiser's allocator keeps much, and more as time goes).
double liveHeapBytes() {
	if (__sanitizer_get_current_allocated_bytes) {
		return double(__sanitizer_get_current_allocated_bytes());
	}
	const auto info = mallinfo2();
	return double(info.uordblks + info.hblkhd);
}

QJsonObject paintsOf(QWidget *window) {
	const auto counter = PaintCounter::instance();
	return counter ? counter->of(window) : QJsonObject();
}

// Each open meeting window: its tiles (the native video windows), its member rows with their
// controls, the own panel's buttons and the boxes over it, all in screen coordinates.
QJsonArray meetingState() {
	QJsonArray result;
	for (const auto widget : QApplication::topLevelWidgets()) {
		const auto window = qobject_cast<VideoMainWindow*>(widget);
		if (!window || !window->isVisible()) {
			continue;
		}
		QJsonArray tiles;
		const auto layout = window->videoLayout();
		for (const auto &owner : layout->members()) {
			const auto tile = layout->tile(owner);
			const auto video = tile ? tile->videoWidget() : nullptr;
			if (video && video->isVisible()) {
				auto where = screenRect(video);
				where.insert("owner", owner);
				tiles.append(where);
			}
		}
		QJsonArray members;
		const auto list = window->memberList();
		const auto view = list->listView();
		const auto ids = list->members();
		for (auto i = 0; i != ids.size(); ++i) {
			const auto record = list->record(ids[i]);
			const auto row = view->row(i);
			if (!record || !row) {
				continue;
			}
			members.append(QJsonObject{
				{ "name", ids[i] },
				{ "joined", record->joined },
				{ "camera", record->cameraPublished },
				{ "subscribed", record->subscribed },
				{ "microphone", !record->micClosed },
				{ "row", screenRect(view->inner(), QRect(0, row->top(), row->width(), row->height())) },
				{ "cameraControl", controlPoint(view, row, VideoMemberListView::ControlCamera) },
				{ "microphoneControl", controlPoint(view, row, VideoMemberListView::ControlMicrophone) },
				{ "membershipControl", controlPoint(view, row, VideoMemberListView::ControlMembership) },
			});
		}
		QJsonObject self;
		if (const auto panel = list->selfInfo()) {
			const std::pair<const char*, QWidget*> buttons[] = {
				{ "cameraOpen", panel->cameraOpenButton() },
				{ "cameraClose", panel->cameraCloseButton() },
				{ "audioOpen", panel->audioOpenButton() },
				{ "audioClose", panel->audioCloseButton() },
				{ "quit", panel->quitButton() },
				{ "subscribe", panel->subscribeButton() },
				{ "addMember", panel->addMemberButton() },
			};
			for (const auto &[name, button] : buttons) {
				if (button && button->isVisible()) {
					self.insert(name, screenRect(button));
				}
			}
		}
		QJsonArray boxes;
		for (const auto box : window->findChildren<VideoMemberListBox*>(QString(), Qt::FindDirectChildrenOnly)) {
			if (box->isVisible()) {
				boxes.append(listBoxState(box));
			}
		}
		for (const auto box : window->findChildren<VideoInformBox*>(QString(), Qt::FindDirectChildrenOnly)) {
			if (box->isVisible()) {
				boxes.append(QJsonObject{
					{ "kind", "inform" },
					{ "text", box->text() },
					{ "confirm", screenRect(box->confirmButton()) },
					{ "cancel", screenRect(box->cancelButton()) },
				});
			}
		}
		// Where the device or media notice stands while shown: the screen under it is looked at once it goes.
		QJsonObject noticeArea;
		for (const auto label : window->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
			const auto said = window->mediaNoticeText();
			// Cut short where the title bar has no room for it: whole in its tip.
			if (label->isVisible() && !said.isEmpty() && (label->text() == said || label->toolTip() == said)) {
				noticeArea = screenRect(label);
			}
		}
		result.append(QJsonObject{
			{ "room", window->roomId() },
			// For a bench's browser, which joins as an invitee does.
			{ "pin", window->meetingPin() },
			{ "xid", QString::number(window->winId()) },
			{ "window", screenRect(window) },
			{ "masked", window->maskWidget()->isVisible() },
			{ "title", window->titleText() },
			{ "notice", window->mediaNoticeText() },
			{ "noticeArea", noticeArea },
			{ "tiles", tiles },
			{ "members", members },
			{ "self", self },
			{ "boxes", boxes },
			{ "paints", paintsOf(window) },
		});
	}
	return result;
}

// The states each call box went through, oldest first, kept once it closed: a box that ends says
// so for a second or two, less than a test on a loaded machine may take to look.
QJsonArray &boxStates() {
	static QJsonArray states;
	return states;
}

void recordBoxState(const VoipInCallBox *box, int state) {
	auto &states = boxStates();
	states.append(QJsonObject{ { "callId", box->callId() }, { "state", state } });
	while (states.size() > 64) {
		states.removeFirst();
	}
}

// Follows every call box from the moment it first shows.
class BoxWatcher final : public QObject {
public:
	using QObject::QObject;

protected:
	bool eventFilter(QObject *watched, QEvent *event) override {
		if (event->type() == QEvent::Show) {
			const auto box = qobject_cast<VoipInCallBox*>(watched);
			if (box && !box->property("probeWatched").toBool()) {
				box->setProperty("probeWatched", true);
				recordBoxState(box, box->state());
				QObject::connect(box, &VoipInCallBox::stateChanged, box, [box](int state) { recordBoxState(box, state); });
			}
		}
		return false;
	}
};

// The call box, wherever it lives (in the window's box layer, or taken out of it), and the SIP
// video window, in screen coordinates.
QJsonObject callState() {
	QJsonObject result;
	for (const auto widget : QApplication::allWidgets()) {
		const auto box = qobject_cast<VoipInCallBox*>(widget);
		if (!box) {
			continue;
		}
		result.insert("box", QJsonObject{
			{ "state", box->state() },
			{ "status", box->statusText() },
			{ "callId", box->callId() },
			{ "visible", box->isVisible() },
			{ "box", screenRect(box) },
		});
		break;
	}
	result.insert("states", boxStates());
	// The mark an unanswered invitation adds to the window's counter.
	result.insert("pending", App::allHistories().incomingCallPending);
	// The busy marks further invitations are turned away by, and whether the call is connected.
	const auto &held = Calls::CallState::instance();
	result.insert("busy", held.busy() || Voip::isBusy() || (Tee3AVDManager::instance() && Tee3AVDManager::instance()->isBusy()));
	result.insert("connected", held.connected());
	const auto agent = Voip::sipUserAgent();
	const auto video = agent ? agent->videoWidget() : nullptr;
	if (video && video->isVisible()) {
		QJsonObject shown{
			{ "xid", QString::number(video->winId()) },
			{ "window", screenRect(video) },
			{ "frame", QJsonObject{ { "x", video->frameGeometry().x() }, { "y", video->frameGeometry().y() },
				{ "w", video->frameGeometry().width() }, { "h", video->frameGeometry().height() } } },
			{ "title", video->windowTitle() },
		};
		if (const auto surface = video->videoWindow()) {
			shown.insert("surface", screenRect(surface));
			shown.insert("picture", !surface->frame().isNull());
		}
		result.insert("video", shown);
	}
	if (agent) {
		result.insert("calls", QJsonArray::fromStringList(agent->account() ? agent->account()->keys() : QStringList()));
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
	result.insert("xid", QString::number(window->winId()));
	result.insert("pid", QCoreApplication::applicationPid());
	result.insert("heapBytes", liveHeapBytes());
	// What stands over the main screen: the settings page, the box of the box layer, and the
	// program's other windows that show (the top articles, the workspace, ...).
	result.insert("settings", window->isSettingsShown());
	if (const auto layer = window->boxLayer().layer(); layer && layer->currentBox() && window->isBoxShown()) {
		result.insert("box", QString::fromLatin1(layer->currentBox()->metaObject()->className()));
	}
	QJsonArray others;
	for (const auto widget : QApplication::topLevelWidgets()) {
		if (widget != window && widget->isVisible() && widget->isWindow() && !widget->windowTitle().isEmpty()) {
			others.append(QJsonObject{ { "title", widget->windowTitle() },
				{ "class", QString::fromLatin1(widget->metaObject()->className()) } });
		}
	}
	result.insert("windows", others);
	// Where the window's rectangles lie on the screen.
	const auto origin = window->mapToGlobal(QPoint());
	result.insert("origin", QJsonObject{ { "x", origin.x() }, { "y", origin.y() } });
	result.insert("active", window->windowIsActive(false));
	result.insert("trayBlinking", window->trayBlinking());
	result.insert("screen", window->mainWidget() ? "main" : window->introWidget() ? "intro" : "other");
	// The class of the widget with the keyboard focus, empty when none has it.
	if (const auto focused = QApplication::focusWidget()) {
		result.insert("focus", QString::fromLatin1(focused->metaObject()->className()));
		// Where it is in its window, whether it shows, and the chain of its parents' classes.
		const auto at = focused->mapTo(focused->window(), QPoint());
		QStringList parents;
		for (auto parent = focused->parentWidget(); parent; parent = parent->parentWidget()) {
			parents.append(QString::fromLatin1(parent->metaObject()->className()));
		}
		result.insert("focusWidget", QJsonObject{
			{ "x", at.x() }, { "y", at.y() }, { "w", focused->width() }, { "h", focused->height() },
			{ "visible", focused->isVisible() }, { "parents", parents.join(' ') } });
	}
	if (const auto intro = window->introWidget()) {
		// Keys typed while a step slides in are dropped: a test types once the step stands.
		const auto focus = QApplication::focusWidget();
		result.insert("intro", QJsonObject{
			{ "step", intro->currentIndex() },
			{ "sliding", intro->isSliding() },
			{ "focus", focus ? QString::fromLatin1(focus->metaObject()->className()) : QString() },
		});
	}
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
	if (const auto chats = window->findChild<DialogsWidget*>()) {
		for (const auto button : { chats->securityOnButton(), chats->securityOffButton() }) {
			if (button->isVisible()) {
				result.insert("securityRect", rect(button, button->rect(), window));
			}
		}
	}
	for (const auto box : window->findChildren<ConfirmBox*>()) {
		if (box->isVisible()) {
			result.insert("boxText", box->text().originalText());
		}
	}
	for (const auto box : window->findChildren<TipsMessageBox*>()) {
		if (box->isVisible()) {
			result.insert("tipText", box->text().originalText());
		}
	}
	if (const auto notice = window->storageNotice(); notice && notice->isVisible()) {
		result.insert("noticeText", notice->text());
	}
	if (const auto connecting = window->connectingIndicator(); connecting && connecting->isVisible()) {
		result.insert("connectingRect", rect(connecting, connecting->rect(), window));
	}
	result.insert("inView", messagesInView(window));
	result.insert("contacts", contactRows(window));
	result.insert("meetings", meetingState());
	if (const auto counter = PaintCounter::instance()) {
		result.insert("paints", counter->all());
	}
	result.insert("call", callState());
	if (const auto frame = window->frameGeometry(); frame.isValid()) {
		result.insert("frame", QJsonObject{ { "x", frame.x() }, { "y", frame.y() }, { "w", frame.width() },
			{ "h", frame.height() } });
	}
	// The call box: its member line (with the caller's mark) and its status.
	for (const auto widget : QApplication::allWidgets()) {
		if (const auto box = qobject_cast<VoipInCallBox*>(widget)) {
			result.insert("callBox", QJsonObject{
				{ "members", box->membersText().originalText() },
				{ "status", box->statusText() },
				{ "visible", box->isVisible() },
			});
			break;
		}
	}
	result.insert("messageRects", messageRects(window));
	if (const auto screen = window->findChild<HistoryWidget*>()) {
		result.insert("chatScreenVisible", screen->isVisible());
		result.insert("replyTo", screen->replyTargetId());
		const auto list = screen->messageList();
		const auto menu = list ? list->contextMenu() : nullptr;
		if (menu && menu->isVisible()) {
			QJsonArray entries;
			for (const auto action : menu->actions()) {
				entries.append(action->isSeparator() ? QString() : action->text());
			}
			result.insert("menu", entries);
		}
		if (const auto composer = screen->composer()) {
			result.insert("composer", composer->getLastText());
			const auto field = composer->text()->field();
			result.insert("composerRect", rect(field, field->rect(), window));
			const auto attach = composer->text()->documentButton();
			if (attach->isVisible()) {
				result.insert("attachRect", rect(attach, attach->rect(), window));
			}
			const auto video = composer->text()->videoCallButton();
			if (video->isVisible()) {
				result.insert("videoCallRect", rect(video, video->rect(), window));
			}
			const auto send = composer->text()->sendButton();
			if (send->isVisible()) {
				result.insert("sendRect", rect(send, send->rect(), window));
			} else if (composer->isVisible()) {
				// The record button stands in the send button's place.
				result.insert("recordRect", rect(send, send->rect(), window));
			}
		}
	}
	return result;
}

// A chat as its screen pages it: from the peer's newest message back along the links, every
// message with its text and state, newest first. What a kill or a repair left unlinked is missing.
QJsonObject chainState(const QString &peerName) {
	QJsonArray messages;
	const auto peer = Xmpp::peerData() ? Xmpp::peerData()->peer(peerName) : nullptr;
	auto cursor = peer ? peer->lastMessage() : QString();
	QSet<QString> visited;
	// Where the walk stopped short: the id the last message shown leads to, not loadable.
	QString stopped;
	while (!cursor.isEmpty() && !visited.contains(cursor)) {
		visited.insert(cursor);
		const auto message = Xmpp::messageData()->message(cursor);
		if (!message) {
			stopped = cursor;
			break;
		}
		messages.append(QJsonArray{ cursor, message->content(), int(message->state()), message->next() });
		cursor = message->prev();
	}
	return QJsonObject{
		{ "peer", peerName },
		{ "unread", peer ? peer->unreadNumber() : -1 },
		{ "messages", messages },
		{ "stoppedAt", stopped },
	};
}

// The chat of peerName in brief, cheap enough to ask often while a burst comes: its unread count,
// its last message, the chat open and whether the list shows that message.
QJsonObject lastState(const QString &peerName) {
	const auto history = App::findHistory(peerName);
	const auto last = history ? history->lastMessage() : nullptr;
	const auto lastId = last ? last->messageId() : QString();
	const auto message = lastId.isEmpty() || !Xmpp::messageData() ? nullptr : Xmpp::messageData()->message(lastId);
	QJsonObject result{
		{ "peer", peerName },
		{ "unread", history ? history->unreadCount() : -1 },
		{ "total", App::allHistories().unreadCount },
		{ "last", message ? message->content() : QString() },
	};
	if (const auto window = App::wnd()) {
		if (const auto main = window->mainWidget()) {
			result.insert("open", main->historyPeer());
		}
		result.insert("lastInView", !lastId.isEmpty() && messagesInView(window).contains(lastId));
	}
	return result;
}

// The chat's unread chain as the store holds it: the message the peer names first, with its
// state and links, and the unread messages along the message chain with the oldest of them. A
// kill between the two databases' writes shows here as a first message that is not the oldest.
QJsonObject unreadChainState(const QString &peerName) {
	const auto peer = Xmpp::peerData() ? Xmpp::peerData()->peer(peerName) : nullptr;
	const auto first = peer ? peer->firstUnreadMessage() : QString();
	const auto head = (first.isEmpty() || !Xmpp::messageData()) ? nullptr : Xmpp::messageData()->message(first);
	auto unread = 0;
	QString oldest;
	QSet<QString> visited;
	for (auto cursor = peer ? peer->lastMessage() : QString(); !cursor.isEmpty() && !visited.contains(cursor);) {
		visited.insert(cursor);
		const auto message = Xmpp::messageData()->message(cursor);
		if (!message) {
			break;
		}
		if (message->isUnread()) {
			++unread;
			oldest = cursor;
		}
		cursor = message->prev();
	}
	return QJsonObject{
		{ "peer", peerName },
		{ "first", first },
		{ "firstUnread", head ? head->isUnread() : false },
		{ "firstPrev", head ? head->prevUnread() : QString() },
		{ "firstNext", head ? head->nextUnread() : QString() },
		{ "unreadInChat", unread },
		{ "oldestUnread", oldest },
	};
}

// Which of the given message ids the store holds, whether linked into a chat or not.
QJsonObject storedState(const QStringList &ids) {
	QJsonArray missing;
	for (const auto &id : ids) {
		if (!Xmpp::messageData()->contains(id)) {
			missing.append(id);
		}
	}
	return QJsonObject{ { "asked", ids.size() }, { "stored", ids.size() - missing.size() }, { "missing", missing } };
}

// The chats whose keys the client does not hold (contacts and groups with a last message), and
// how many of them the session still asks for.
QJsonObject keysState() {
	const auto peers = Xmpp::peerData();
	const auto manager = Xmpp::xmppManager();
	if (!peers || !manager) {
		return {};
	}
	auto chats = 0;
	QJsonArray without;
	auto count = 0;
	const auto consider = [&](const QString &id) {
		const auto peer = peers->peer(id);
		if (!peer || peer->lastMessage().isEmpty()) {
			return;
		}
		++chats;
		if (!manager->hasPeerE2EKeys(id)) {
			if (++count <= 5) {
				without.append(id);
			}
		}
	};
	for (const auto &id : peers->contacts()) {
		consider(id);
	}
	for (const auto &id : peers->groups()) {
		consider(id);
	}
	return QJsonObject{ { "chats", chats }, { "withoutKeys", count }, { "first", without },
		{ "asking", manager->keys().missingKeysWaiting() } };
}

void startProbe() {
	const auto path = qEnvironmentVariable("PEXI_TEST_PROBE");
	if (path.isEmpty()) {
		return;
	}
	QFile::remove(path);
	qApp->installEventFilter(new BoxWatcher(qApp));
	PaintCounter::instance() = new PaintCounter(qApp);
	qApp->installEventFilter(PaintCounter::instance());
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
					// "unread <peer>" (the chat's unread chain as the store holds it),
					// "state", "chain <peer>", "last <peer>", "keys", "stored <id> <id> ...", "heap" (in sanitised builds, the live heap by stack into the log), "forget-removed" (the minute
					// in which a removed message is dropped anyway is over: what keeps it gone then
					// is seen without waiting for it) or "slow end <ms>".
					const auto line = QString::fromUtf8(socket->readLine()).trimmed();
					if (line.startsWith(QLatin1String("slow end "))) {
						// The application object's end held up where Qt's own waits for the host
						// lookups still running (a name server that does not answer).
						const auto ms = line.mid(9).toULong();
						QObject::connect(qApp, &QObject::destroyed, [ms] { QThread::msleep(ms); });
						socket->write("{\"slow\":true}\n");
						continue;
					}
					if (line == QLatin1String("heap")) {
						// What a held screen's growth is made of: the allocations that hold 90 % of the
						// heap, by stack, in the log.
						if (__sanitizer_print_memory_profile) {
							__sanitizer_print_memory_profile(90, 40);
						}
						socket->write(QByteArray("{\"heap\":") + (__sanitizer_print_memory_profile ? "true" : "false") + "}\n");
						continue;
					}
					if (line == QLatin1String("forget-removed") && Xmpp::messageData()) {
						Xmpp::messageData()->clearRemoved();
					}
					const auto answer = line.startsWith(QLatin1String("chain "))
						? chainState(line.mid(6))
						: line.startsWith(QLatin1String("unread "))
						? unreadChainState(line.mid(7))
						: line.startsWith(QLatin1String("last "))
						? lastState(line.mid(5))
						: line == QLatin1String("keys")
						? keysState()
						: line.startsWith(QLatin1String("stored "))
						? storedState(line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts))
						: windowState();
					socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
				}
			});
		}
	});
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
