// The overview page signed in for real against the test chat server as Alice (u1001): a chat's
// files paged 24 at a time to the end, a late reply after switching chats, a refused page that is
// asked again, the security mode off, search and selection by message id, deletion of a selection;
// the photo viewer stepping through a chat's photos, zooming and saving; pictures of both.
#include "chatserver.h"
#include "testsupport.h"
#include "clientsession.h"
#include "screenwords.h"
#include "guitestsupport.h"

#include "model/appart.h"
#include "app/root/apphosts.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "model/history/history_item.h"
#include "app/window/mainwidget.h"
#include "overview/mediaview.h"
#include "overview/overviewinner.h"
#include "overview/overviewwidget.h"
#include "overview/overviewwidget_category.h"
#include "model/structs.h"
#include "app/window/window.h"

#include "boxes/overviewcategorybox.h"
#include "gui/inputs/flatinput.h"
#include "gui/inputs/inputfield.h"
#include "gui/popupmenu.h"
#include "chatscreen/dropdown/dropdown.h"

#include "core/settings.h"
#include "gui/scrollarea.h"
#include "model/images.h"
#include "lang/lang.h"
#include "storage/localstorage.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QDragEnterEvent>
#include <QJsonArray>
#include <QMimeData>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QtTest>

#include <optional>

namespace {

const QString kResource = QStringLiteral("desktop.lnx.overview");
const QString kAlice = QStringLiteral("u1001");
const QString kBob = QStringLiteral("u1002");
const QString kCarol = QStringLiteral("u1003");
const QString kFilesPath = QStringLiteral("/protocol/xmpp/iq/messagemanagement");

// Noon of 10 February 2026 local time, plus whole hours.
qint64 at(int hours) {
	return QDateTime(QDate(2026, 2, 10), QTime(12, 0)).addSecs(qint64(hours) * 3600).toMSecsSinceEpoch();
}

QImage pattern(int width, int height) {
	QImage result(width, height, QImage::Format_RGB32);
	for (int y = 0; y != height; ++y) {
		for (int x = 0; x != width; ++x) {
			result.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x + y) * 3) & 0xff));
		}
	}
	return result;
}

QString shotsFolder() {
	const auto folder = qEnvironmentVariable("PEXI_SHOTS", QDir::current().filePath(QStringLiteral("overview-shots")));
	QDir().mkpath(folder);
	return folder;
}

} // namespace

class OverviewTest : public QObject {
	Q_OBJECT

private:
	InitOpenSSL _openssl;
	TestSupport::ServerProcess _windowManager;
	ChatTest::SignedInSession _session;
	ChatTest::ChatServer &_chat = _session.server();
	std::unique_ptr<TWindow> _window;
	MainWidget *_main = nullptr;
	QStringList _bobFiles; // oldest first

	OverviewWidget *page() const {
		return qobject_cast<OverviewWidget*>(_main->overviewPage());
	}
	OverviewModel *files() const {
		return page() ? page()->list()->model(OverviewChatFiles) : nullptr;
	}

	// Files from one peer to Alice, stored by the server; their message ids, oldest first.
	QStringList storeFiles(const QString &from, const QStringList &names, int firstHour, int stepHours) {
		QJsonArray files;
		for (auto i = 0; i != names.size(); ++i) {
			files.append(QJsonObject{ { "name", names[i] }, { "size", 1000 + i }, { "ts", at(firstHour + i * stepHours) },
				{ "kind", "file" } });
		}
		const auto reply = _chat.control({ { "action", "files" }, { "from", from }, { "to", kAlice }, { "files", files } });
		QStringList ids;
		for (const auto &id : reply.value("ids").toArray()) {
			ids << id.toString();
		}
		return ids;
	}

	// A file or a photo the way the client sends one once its upload is done; its message id.
	QString sendAttachment(const QString &peer, int type, const QString &name) {
		Xmpp::Attachment attachment;
		attachment.srcUri = QStringLiteral("https://files.example/sent/") + name;
		attachment.key = QStringLiteral("0123456789abcdef0123456789abcdef");
		attachment.size = 4096;
		const std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(type));
		factory->setContent(attachment.toJson());
		factory->setWith(peer);
		factory->setAttachment(attachment);
		const auto message = factory->create();
		// Plain: an encrypted attachment needs the head of an upload's encryption.
		message->setSecurity(false);
		Xmpp::messageData()->addMessage(peer, message);
		const auto chat = message->dump();
		if (!chat || !Xmpp::xmppManager()->sendChatMessage(peer, chat, Xmpp::XmppResultHandlerPtr())) {
			return QString();
		}
		return message->uniqueId();
	}

	bool serverHolds(const QString &id) {
		for (const auto &entry : _chat.state().value("messages").toArray()) {
			if (entry.toObject().value("id").toString() == id) {
				return true;
			}
		}
		return false;
	}

	QStringList pageIndexes() {
		QStringList result;
		for (const auto &entry : _chat.requests(kFilesPath)) {
			const auto payload = entry.toObject().value("payload").toObject();
			result << payload.value("index").toVariant().toString();
		}
		return result;
	}

	QStringList messageRows(OverviewModel *model) {
		QStringList result;
		for (auto i = 0; model && i != model->count(); ++i) {
			if (model->nodeAt(i)->isMessageRow()) {
				result << model->nodeAt(i)->id;
			}
		}
		return result;
	}

	// Real X input: the pointer moved onto the widget's point and a button clicked there.
	void realClick(QWidget *widget, const QPoint &at, int button = 1) {
		const auto global = widget->mapToGlobal(at);
		ClientSession::xdo({ "mousemove", "--sync", QString::number(global.x()), QString::number(global.y()) });
		QTest::qWait(100);
		ClientSession::xdo({ "click", QString::number(button) });
		QTest::qWait(250);
	}

	// Painted now: text under the empty page's picture (pixels unlike the page's background).
	static bool saysSomethingBelowThePicture(QWidget *list) {
		const auto shot = list->grab().toImage();
		const auto &dog = st::msgDogImg;
		const auto top = (list->height() - dog.height()) * 4 / 9 + dog.height();
		const auto background = shot.pixel(2, top);
		for (auto y = top; y < qMin(shot.height(), top + 4 * int(st::normalFont->height)); ++y) {
			for (auto x = 0; x < shot.width(); ++x) {
				if (shot.pixel(x, y) != background) {
					return true;
				}
			}
		}
		return false;
	}

	void activateWindow() {
		_window->raise();
		_window->activateWindow();
		ClientSession::xdo({ "windowactivate", "--sync", QString::number(_window->winId()) });
		QTRY_VERIFY(_window->isActiveWindow());
	}

	// Photo messages of a chat with their pictures in the registry, oldest first; the first listed
	// ones are in the chat's photo list as the chat screen puts them there.
	QStringList storePhotos(const QString &peer, const QString &prefix, int count, int listed, QSize size) {
		const auto history = App::historyForPeer(peer);
		QStringList ids;
		for (auto i = 0; i != count; ++i) {
			const auto id = QStringLiteral("%1-%2").arg(prefix).arg(i);
			auto message = new Xmpp::Message(id);
			message->setSaving(false);
			message->setWith(peer);
			message->setSrc(kBob);
			message->setDir(Xmpp::Message::Recv);
			message->setType(Xmpp::Message::Image);
			Xmpp::Attachment attachment;
			attachment.srcUri = QStringLiteral("https://files.example/%1.jpg").arg(id);
			attachment.width = size.width();
			attachment.height = size.height();
			message->setAttachment(attachment);
			message->setTimestamp(QString::number(at(i)));
			Xmpp::messageData()->cacheMessage(peer, message);
			const auto item = history->createItem(nullptr, message);
			if (!item) {
				return QStringList();
			}
			if (i < listed) {
				history->overviewAppend(item, OverviewPhotos);
			}
			if (const auto photo = App::photoRecord(id)) {
				const auto picture = QPixmap::fromImage(pattern(size.width(), size.height()));
				photo->full = ImageHandle(picture, "JPG");
				photo->thumb = ImageHandle(picture.scaled(qMax(1, size.width() / 10), qMax(1, size.height() / 10)), "JPG");
			}
			ids << id;
		}
		return ids;
	}

	MediaView *showItemPhoto(const QString &peer, const QString &id) {
		_window->showPhoto(App::photoRecord(id), App::itemById(peer, id));
		const auto viewer = _window->mediaViewer();
		return (viewer && QTest::qWaitForWindowExposed(viewer)) ? viewer : nullptr;
	}

	// A pointer move delivered at once (a move of the real pointer arrives later).
	static void move(QWidget *widget, const QPoint &at) {
		QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
		QApplication::sendEvent(widget, &event);
	}

	static void click(QWidget *widget, const QPoint &at) {
		move(widget, at);
		QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
		QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
	}

	static void wheel(QWidget *widget, QPoint delta, Qt::ScrollPhase phase, Qt::KeyboardModifiers modifiers = {}) {
		const QPoint at(widget->width() / 2, widget->height() / 2);
		QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers, phase, false);
		QApplication::sendEvent(widget, &event);
	}

	static PopupMenu *shownMenu() {
		for (const auto widget : QApplication::topLevelWidgets()) {
			if (const auto menu = qobject_cast<PopupMenu*>(widget); menu && menu->isVisible()) {
				return menu;
			}
		}
		return nullptr;
	}

	void openFiles(const QString &peer) {
		_main->openMediaOverview(Xmpp::peerData()->peer(peer), 3, -2);
		QVERIFY(page());
		QCOMPARE(page()->peer()->name(), peer);
		QTRY_VERIFY(!page()->isSliding());
	}

private slots:
	void initTestCase() {
		// The pictures are taken as on a desktop: under a window manager.
		QVERIFY(ClientSession::startWindowManager(_windowManager));
		QVERIFY(GuiTest::startWidgetLayer());
		// The pages reach the window through the shell's host, as in the program.
		installAppHosts();
		App::initMedia();
		App::loadChatBackground(21, QImage(), true);
		QVERIFY(_session.start());
		Local::readSettings();
		Local::loadMap(QByteArray());
		QVERIFY(_session.discover());
		QVERIFY(_session.signIn(kAlice, QStringLiteral("alice-pass"), kResource));
		QTRY_VERIFY_WITH_TIMEOUT(Xmpp::peerData()->user(kCarol) != nullptr, ChatTest::kWait);
		cSetSecurityMode(true);
		// The whole window: the category boxes open on its box layer.
		_window = std::make_unique<TWindow>();
		followWindow(_window.get());
		_window->setupWindow();
		_window->setupMain(false);
		_window->prepareFirstShow();
		_window->resize(1000, 640 + int(st::titleHeight));
		_main = _window->mainWidget();
		QVERIFY(_main);
		QVERIFY(QTest::qWaitForWindowExposed(_window.get()));

		// Thirty files over three days, a report and a note each hour.
		QStringList names;
		for (auto i = 0; i != 30; ++i) {
			names << ((i % 2) ? QStringLiteral("notes-%1.txt").arg(i) : QStringLiteral("report-%1.pdf").arg(i));
		}
		_bobFiles = storeFiles(kBob, names, -30, 2);
		QCOMPARE(_bobFiles.size(), 30);
	}

	void cleanupTestCase() {
		_main = nullptr;
		_window.reset();
		App::allHistories().clearAll();
		_session.end();
		removeAppHosts();
		GuiTest::stopWidgetLayer();
	}

	void init() {
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		_main->showPeerHistory(QString(), QString());
		_chat.clearRecords();
		_chat.setMode(kFilesPath, QStringLiteral("ok"));
		_chat.control({ { "action", "filedelay" }, { "path", kFilesPath } });
		cSetSecurityMode(true);
	}

	// The page asks from the number of files it holds (day rows are not files) until a short page
	// ends the list; every file shows once, newest first, and the title carries the total.
	void chatFilesArePagedToTheEnd() {
		// The page slides in over a picture of the chat screen: the list stays hidden and asks
		// nothing until the slide ends. Watched at every turn of the event loop while it slides,
		// as a busy machine may end the slide at any point; the server is asked afterwards, with
		// the last moment the page was seen sliding as the bound.
		_main->openMediaOverview(Xmpp::peerData()->peer(kBob), 3, -2);
		QVERIFY(page() && page()->isSliding());
		QElapsedTimer sliding;
		sliding.start();
		auto lastSeenSliding = QDateTime::currentMSecsSinceEpoch();
		auto pictured = false;
		while (page()->isSliding() && sliding.elapsed() < ChatTest::kWait) {
			lastSeenSliding = QDateTime::currentMSecsSinceEpoch();
			QVERIFY(page()->scrollArea()->isHidden());
			QVERIFY(page()->list()->pendingRequest().isEmpty());
			QCOMPARE(files()->received(), quint64(0));
			if (!pictured && sliding.elapsed() >= 100) {
				_main->grab().save(QDir(shotsFolder()).filePath(QStringLiteral("overview-sliding.png")));
				pictured = true;
			}
			QTest::qWait(5);
		}
		QVERIFY(!page()->isSliding());
		QVERIFY(page()->scrollArea()->isVisible());
		openFiles(kBob);
		QTRY_VERIFY_WITH_TIMEOUT(files()->received() >= 24, ChatTest::kWait);
		QCOMPARE(page()->title(), lang(lng_profile_files_header) + QStringLiteral("(30)"));
		page()->scrollArea()->scrollToY(page()->scrollArea()->maxScrollPosition());
		page()->list()->loadMore();
		QTRY_COMPARE_WITH_TIMEOUT(files()->received(), quint64(30), ChatTest::kWait);
		QVERIFY(files()->complete());
		page()->list()->loadMore();
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		QCOMPARE(pageIndexes(), (QStringList{ "0", "24" }));
		for (const auto &entry : _chat.requests(kFilesPath)) {
			QVERIFY(qint64(entry.toObject().value("ms").toDouble()) >= lastSeenSliding);
		}
		QStringList newestFirst = _bobFiles;
		std::reverse(newestFirst.begin(), newestFirst.end());
		QCOMPARE(messageRows(files()), newestFirst);
		const auto payload = _chat.requests(kFilesPath).at(0).toObject().value("payload").toObject();
		QCOMPARE(payload.value("msgtype").toString(), QStringLiteral("File"));
		QCOMPARE(payload.value("len").toVariant().toString(), QStringLiteral("24"));

		// Pictures of the page, at its end and at its top.
		_main->grab().save(QDir(shotsFolder()).filePath(QStringLiteral("overview-files-end.png")));
		page()->scrollArea()->scrollToY(0);
		_main->grab().save(QDir(shotsFolder()).filePath(QStringLiteral("overview-files-top.png")));
	}

	// A reply that comes after the user went to another chat's files never lands in the new list.
	void lateReplyAfterSwitchingChats() {
		const auto carol = storeFiles(kCarol, { QStringLiteral("carol-plan.docx") }, 5, 1);
		_chat.control({ { "action", "filedelay" }, { "path", kFilesPath }, { "seconds", 1.0 } });
		openFiles(kBob);
		QTRY_VERIFY(!page()->list()->pendingRequest().isEmpty());
		openFiles(kCarol);
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		QTRY_COMPARE_WITH_TIMEOUT(files()->received(), quint64(1), ChatTest::kWait);
		QTest::qWait(300);
		QCOMPARE(messageRows(files()), carol);
		QCOMPARE(page()->title(), lang(lng_profile_files_header) + QStringLiteral("(1)"));
	}

	// A refused page leaves the list as it was and unlocked: the next scroll asks for it again.
	void refusedPageIsAskedAgain() {
		_chat.setMode(kFilesPath, QStringLiteral("refuse"));
		openFiles(kBob);
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		QTRY_VERIFY(page()->list()->pendingRequest().isEmpty());
		QCOMPARE(files()->received(), quint64(0));
		QVERIFY(!files()->fetchLocked());
		_chat.setMode(kFilesPath, QStringLiteral("ok"));
		page()->list()->loadMore();
		QTRY_VERIFY_WITH_TIMEOUT(files()->received() >= 24, ChatTest::kWait);
		// Every request asked from the start: the refused one moved nothing on.
		const auto indexes = pageIndexes();
		QVERIFY(indexes.size() >= 2);
		QCOMPARE(indexes.mid(0, 2), (QStringList{ "0", "0" }));
	}

	// With the security mode off no page is asked for.
	void securityModeOffAsksNothing() {
		cSetSecurityMode(false);
		openFiles(kBob);
		page()->list()->loadMore();
		QTest::qWait(300);
		QVERIFY(ChatTest::settled());
		QCOMPARE(_chat.requests(kFilesPath).size(), 0);
		QCOMPARE(files()->count(), 0);
	}

	// The search keeps rows whose names hold the letters in order (case counts); a click with
	// Control in the results selects exactly that message, by id, in the chat's files.
	void searchAndSelect() {
		openFiles(kBob);
		QTRY_VERIFY_WITH_TIMEOUT(files()->received() >= 24, ChatTest::kWait);
		const auto list = page()->list();
		page()->setSearchText(QStringLiteral("rpt"));
		const auto results = list->activeModel();
		QVERIFY(results != files());
		const auto found = messageRows(results);
		QVERIFY(!found.isEmpty());
		for (const auto &id : found) {
			QVERIFY(files()->nodeById(id)->name.startsWith(QStringLiteral("report-")));
		}
		page()->setSearchText(QStringLiteral("RPT"));
		QCOMPARE(messageRows(list->activeModel()).size(), 0);
		page()->setSearchText(QStringLiteral("rpt"));

		// The second result row, clicked with Control.
		list->grab();
		const auto second = list->activeModel()->nodeById(found.at(1));
		const auto left = (list->width() - second->width) / 2;
		const QPoint point(left + 100, 10 + second->top + second->height / 2);
		QTest::mouseClick(list, Qt::LeftButton, Qt::ControlModifier, point);
		QCOMPARE(list->selectedIds(), QStringList{ found.at(1) });
		QCOMPARE(list->selectionState().first, 1);
		page()->setSearchText(QString());
		QCOMPARE(list->activeModel(), files());
		list->clearSelectedItems();
	}

	// A press dragged over rows selects them all (real X input); a touch held still and then moved
	// does the same and ends in the row menu; a touch swipe scrolls the list and coasts on.
	void sweepAndTouchSelect() {
		openFiles(kBob);
		QTRY_VERIFY_WITH_TIMEOUT(files()->received() >= 24, ChatTest::kWait);
		activateWindow();
		const auto list = page()->list();
		page()->scrollArea()->scrollToY(0);
		list->clearSelectedItems();
		const auto rows = messageRows(files());
		const auto centre = [&](const QString &id) {
			const auto node = files()->nodeById(id);
			return QPoint(list->width() / 2, 10 + node->top + node->height / 2);
		};
		const auto global = [&](const QString &id) { return list->mapToGlobal(centre(id)); };
		const auto from = global(rows[0]);
		const auto to = global(rows[3]);
		ClientSession::xdo({ "mousemove", "--sync", QString::number(from.x()), QString::number(from.y()) });
		ClientSession::xdo({ "mousedown", "1" });
		QTest::qWait(100);
		for (auto step = 1; step <= 4; ++step) {
			const auto y = from.y() + (to.y() - from.y()) * step / 4;
			ClientSession::xdo({ "mousemove", "--sync", QString::number(to.x()), QString::number(y) });
			QTest::qWait(60);
		}
		QTRY_COMPARE(list->dragAction(), 4);
		_main->grab().save(QDir(shotsFolder()).filePath(QStringLiteral("overview-sweep.png")));
		ClientSession::xdo({ "mouseup", "1" });
		QTRY_COMPARE(list->dragAction(), 0);
		auto selected = list->selectedIds();
		std::sort(selected.begin(), selected.end());
		auto expected = rows.mid(0, 4);
		std::sort(expected.begin(), expected.end());
		QCOMPARE(selected, expected);
		QCOMPARE(list->selectionState().first, 4);
		list->clearSelectedItems();

		QTouchDevice device;
		device.setType(QTouchDevice::TouchScreen);
		const auto touch = [&](QEvent::Type type, Qt::TouchPointState state, QPoint at) {
			QTouchEvent::TouchPoint point(0);
			point.setState(state);
			point.setPos(at);
			point.setScreenPos(list->mapToGlobal(at));
			QTouchEvent event(type, &device, Qt::NoModifier, state, { point });
			QApplication::sendEvent(list, &event);
		};
		touch(QEvent::TouchBegin, Qt::TouchPointPressed, centre(rows[1]));
		QTest::qWait(QApplication::startDragTime() + 200);
		touch(QEvent::TouchUpdate, Qt::TouchPointMoved, centre(rows[2]));
		QCOMPARE(list->dragAction(), 4);
		touch(QEvent::TouchEnd, Qt::TouchPointReleased, centre(rows[2]));
		QTRY_VERIFY(shownMenu());
		auto touched = list->selectedIds();
		std::sort(touched.begin(), touched.end());
		auto two = rows.mid(1, 2);
		std::sort(two.begin(), two.end());
		QCOMPARE(touched, two);
		ClientSession::key(QStringLiteral("Escape"));
		QTRY_VERIFY(!shownMenu());
		list->clearSelectedItems();

		// A quick swipe up scrolls down and keeps going after the finger is lifted.
		const auto start = page()->scrollArea()->scrollPosition();
		auto at = QPoint(list->width() / 2, start + 500);
		touch(QEvent::TouchBegin, Qt::TouchPointPressed, at);
		for (auto i = 0; i != 6; ++i) {
			QTest::qWait(16);
			at.ry() -= 40;
			touch(QEvent::TouchUpdate, Qt::TouchPointMoved, at);
		}
		touch(QEvent::TouchEnd, Qt::TouchPointReleased, at);
		const auto lifted = page()->scrollArea()->scrollPosition();
		QVERIFY(lifted > start);
		QCOMPARE(list->kineticState(), 1);
		QTRY_COMPARE(list->kineticState(), 0);
		QVERIFY(page()->scrollArea()->scrollPosition() > lifted);
		QCOMPARE(list->selectionState().first, 0);
	}

	// Deleting a selection sends one deletion for the chat and takes the rows out; the day row of
	// a day left without files goes with them.
	void deleteSelection() {
		openFiles(kBob);
		QTRY_VERIFY_WITH_TIMEOUT(files()->received() >= 24, ChatTest::kWait);
		const auto newest = messageRows(files()).mid(0, 2);
		for (const auto &id : newest) {
			files()->select(id);
		}
		page()->refreshSelectionState();
		const auto before = files()->count();
		_chat.clearRecords();
		page()->onDeleteSelectedSure();
		QTRY_VERIFY_WITH_TIMEOUT(ChatTest::settled(), ChatTest::kWait);
		for (const auto &id : newest) {
			QVERIFY(!files()->nodeById(id));
		}
		QCOMPARE(files()->count(), before - 2);
		auto deletions = 0;
		for (const auto &iq : _chat.state().value("iqs").toArray()) {
			deletions += iq.toString().contains(QStringLiteral("singlechatmessage#delete")) ? 1 : 0;
		}
		QCOMPARE(deletions, 1);
		QCOMPARE(files()->selectedCount(), 0);
	}

	// Cleaning files: the selected file messages (here the two largest, sent to Bob) are destroyed
	// on the server, one request per chat, once the user agrees, and their rows leave the list at
	// once.
	void cleanFiles() {
		const auto sent = _chat.control({ { "action", "files" }, { "from", kAlice }, { "to", kBob },
			{ "files", QJsonArray{ QJsonObject{ { "name", "old-a.iso" }, { "size", 9000000 }, { "ts", at(-50) } },
				QJsonObject{ { "name", "old-b.iso" }, { "size", 8000000 }, { "ts", at(-49) } } } } })
			.value("ids").toArray();
		_main->openMediaOverview(Xmpp::peerData()->peer(kAlice), 3, -3, false, -1);
		QVERIFY(page() && !page()->isCloudDisk());
		QTRY_VERIFY(!page()->isSliding());
		const auto clean = page()->list()->model(OverviewCleanFiles);
		QVERIFY(clean);
		QTRY_VERIFY_WITH_TIMEOUT(messageRows(clean).size() >= 2, ChatTest::kWait);
		// Largest first: the two just sent lead the list.
		const auto chosen = QStringList{ sent[0].toString(), sent[1].toString() };
		QVERIFY(clean->nodeById(chosen[0]) && clean->nodeById(chosen[1]));
		for (const auto &id : chosen) {
			clean->select(id);
		}
		page()->refreshSelectionState();
		_chat.clearRecords();
		activateWindow();
		page()->onCleanFileSelected();
		QTRY_VERIFY(_window->isBoxShown());
		QTest::qWait(300);
		ClientSession::key(QStringLiteral("Return"));
		QTRY_VERIFY(!_window->isBoxShown());
		for (const auto &id : chosen) {
			QVERIFY(!clean->nodeById(id));
		}
		QCOMPARE(clean->selectedCount(), 0);
		// One request for the chat, naming both files.
		const auto requests = [&] {
			QJsonArray result;
			for (const auto &control : _chat.state().value("controls").toArray()) {
				if (control.toObject().value("kind").toString() == QStringLiteral("bulk_remote_destroy")) {
					result.append(control);
				}
			}
			return result;
		};
		QTRY_VERIFY_WITH_TIMEOUT(!requests().isEmpty(), ChatTest::kWait);
		QCOMPARE(requests().size(), 1);
		const auto body = requests()[0].toObject().value("body").toString();
		for (const auto &id : chosen) {
			QVERIFY2(body.contains(id), qPrintable(body));
		}
	}

	// The cloud disk: the column lists the categories in id order and switches between them, each
	// query answer is the whole list, a drop files the selection by message id and the rows move
	// when the server says so; a drag from another program is refused.
	void cloudDisk() {
		const auto stored = _chat.control({ { "action", "files" }, { "from", kAlice }, { "to", kAlice },
			{ "files", QJsonArray{ QJsonObject{ { "name", "own-a.pdf" }, { "ts", at(1) } },
				QJsonObject{ { "name", "own-b.docx" }, { "ts", at(2) } },
				QJsonObject{ { "name", "own-c.xlsx" }, { "ts", at(3) } } } } });
		const auto seqs = stored.value("seqs").toArray();
		const auto ids = stored.value("ids").toArray();
		QCOMPARE(seqs.size(), 3);
		_chat.control({ { "action", "categories" }, { "user", kAlice }, { "list", QJsonArray{
			QJsonObject{ { "id", 120 }, { "name", "Plans" } },
			QJsonObject{ { "id", 1 }, { "name", "Favourites" }, { "seqs", QJsonArray{ seqs[1], seqs[2] } } },
			QJsonObject{ { "id", 0 }, { "name", "Default" }, { "seqs", QJsonArray{ seqs[0] } } } } } });

		_main->openMediaOverview(Xmpp::peerData()->peer(kAlice), 3, -2);
		QVERIFY(page() && page()->isCloudDisk());
		QTRY_VERIFY(!page()->isSliding());
		QCOMPARE(page()->category(), OverviewCategory(1));
		const auto column = page()->categories();
		QVERIFY(column);
		QTRY_COMPARE_WITH_TIMEOUT(column->model().ids(), (QVector<quint64>{ 0, 1, 120 }), ChatTest::kWait);
		QVERIFY(!column->model().category(0)->editable() && !column->model().category(1)->editable());
		QVERIFY(column->model().category(120)->editable());
		const auto favourites = page()->list()->model(1);
		QTRY_COMPARE_WITH_TIMEOUT(messageRows(favourites).size(), 2, ChatTest::kWait);
		QCOMPARE(messageRows(favourites), (QStringList{ ids[2].toString(), ids[1].toString() }));
		QCOMPARE(OverviewWidget::categoryColumnWidth(600), 144);
		QCOMPARE(OverviewWidget::categoryColumnWidth(480), 120);
		QCOMPARE(OverviewWidget::categoryColumnWidth(900), 180);

		// A click on the default category shows its rows.
		const auto defaultRow = column->model().category(0);
		QTest::mouseClick(column, Qt::LeftButton, Qt::NoModifier, QPoint(20, defaultRow->top + defaultRow->height / 2));
		QCOMPARE(page()->category(), OverviewCategory(0));
		const auto defaults = page()->list()->model(0);
		QTRY_COMPARE_WITH_TIMEOUT(messageRows(defaults), QStringList{ ids[0].toString() }, ChatTest::kWait);
		_main->grab().save(QDir(shotsFolder()).filePath(QStringLiteral("cloud-disk.png")));

		// A drag another program offers in the same format is not taken.
		QMimeData foreign;
		foreign.setData(QLatin1String(kOverviewMoveMime), QByteArray("1"));
		QDragEnterEvent enter(QPoint(20, 20), Qt::MoveAction | Qt::CopyAction, &foreign, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(column, &enter);
		QVERIFY(!enter.isAccepted());

		// Filing the selected row into "Plans": sent with its sequence number and the shown
		// category as the source; the row leaves the default category once the server agrees.
		defaults->select(ids[0].toString());
		const auto defaultCount = column->model().category(0)->count();
		QVERIFY(defaultCount > 0);
		_chat.clearRecords();
		activateWindow();
		column->dropSelectionOn(120);
		QTRY_VERIFY(_window->isBoxShown());
		QTest::qWait(300);
		ClientSession::key(QStringLiteral("Return"));
		QTRY_VERIFY_WITH_TIMEOUT(messageRows(defaults).isEmpty(), ChatTest::kWait);
		const auto filed = _chat.requests(QStringLiteral("/protocol/xmpp/iq/selvamessageset"));
		QCOMPARE(filed.size(), 1);
		const auto payload = filed[0].toObject().value("payload").toObject();
		QCOMPARE(payload.value("directoryId").toVariant().toString(), QStringLiteral("120"));
		QCOMPARE(payload.value("seqNos").toArray().size(), 1);
		QTRY_COMPARE(column->model().category(120)->count(), quint64(1));
		QCOMPARE(column->model().category(0)->count(), defaultCount - 1);

		// The next answer is the whole list: a renamed category takes its name, a gone one leaves.
		_chat.control({ { "action", "categories" }, { "user", kAlice }, { "list", QJsonArray{
			QJsonObject{ { "id", 0 }, { "name", "Default" } }, QJsonObject{ { "id", 1 }, { "name", "Stars" } } } } });
		column->startLoading();
		QTRY_COMPARE_WITH_TIMEOUT(column->model().ids(), (QVector<quint64>{ 0, 1 }), ChatTest::kWait);
		QCOMPARE(column->model().category(1)->name(), QStringLiteral("Stars"));
	}

	// In a narrow window the column's search field still shows its whole placeholder, and an empty
	// category says so in the cloud disk's words, not those of a chat.
	void cloudDiskNarrowAndEmpty() {
		_chat.control({ { "action", "categories" }, { "user", kAlice }, { "list", QJsonArray{
			QJsonObject{ { "id", 0 }, { "name", "Default" } }, QJsonObject{ { "id", 1 }, { "name", "Favourites" } },
			QJsonObject{ { "id", 121 }, { "name", "Empty" } } } } });
		_window->resize(780, 560 + int(st::titleHeight));
		_main->openMediaOverview(Xmpp::peerData()->peer(kAlice), 3, -2);
		QVERIFY(page() && page()->isCloudDisk());
		QTRY_VERIFY(!page()->isSliding());
		const auto column = page()->categories();
		QTRY_VERIFY_WITH_TIMEOUT(column->model().category(121) != nullptr, ChatTest::kWait);
		const auto row = column->model().category(121);
		QTest::mouseClick(column, Qt::LeftButton, Qt::NoModifier, QPoint(20, row->top + row->height / 2));
		QCOMPARE(page()->category(), OverviewCategory(121));
		const auto list = page()->list();
		QTRY_VERIFY_WITH_TIMEOUT(list->activeModel() && list->pendingRequest().isEmpty(), ChatTest::kWait);
		QTest::qWait(200);
		const auto search = page()->searchField();
		QVERIFY(search && search->isVisible());
		// 5 px (at 100 %) to either side of the field in its column.
		QCOMPARE(search->width(), page()->categories()->width() - 2 * convertScale(5));
		// The room the field gives its placeholder (the text area, less its inner gaps).
		const auto room = search->textRect().width() - 4 - st::dlgFilter.phPos.x() - 1;
		QVERIFY2(st::dlgFilter.font->width(lang(lng_overview_type_search_ph)) <= room, qPrintable(QString::number(room)));
		const auto shots = QDir(shotsFolder());
		QVERIFY(_main->grab().save(shots.filePath(QStringLiteral("cloud-disk-narrow-empty.png"))));
		QVERIFY(ScreenWords::find(list->grab().toImage(), { "Nothing", "filed" },
			shots.filePath(QStringLiteral("cloud-disk-empty-words.png"))).isValid());
		_window->resize(1000, 640 + int(st::titleHeight));
	}

	// Without any category the cloud disk says that there is none yet, not that one is empty; once
	// one is listed it is shown, and its emptiness said in the usual words.
	void cloudDiskWithoutCategories() {
		_chat.control({ { "action", "categories" }, { "user", kAlice }, { "list", QJsonArray{} } });
		_main->openMediaOverview(Xmpp::peerData()->peer(kAlice), 3, -2);
		QVERIFY(page() && page()->isCloudDisk());
		QTRY_VERIFY(!page()->isSliding());
		const auto column = page()->categories();
		QVERIFY(column);
		QTRY_VERIFY_WITH_TIMEOUT(column->noCategory(), ChatTest::kWait);
		QCOMPARE(column->model().size(), 0);
		const auto list = page()->list();
		QTRY_VERIFY_WITH_TIMEOUT(list->pendingRequest().isEmpty(), ChatTest::kWait);
		QTest::qWait(200);
		const auto shots = QDir(shotsFolder());
		QVERIFY(_main->grab().save(shots.filePath(QStringLiteral("cloud-disk-no-category.png"))));
		const auto words = list->grab().toImage();
		QVERIFY(ScreenWords::find(words, { "No", "category" },
			shots.filePath(QStringLiteral("cloud-disk-no-category-words.png"))).isValid());
		QVERIFY(ScreenWords::find(words, { "Nothing", "filed" },
			shots.filePath(QStringLiteral("cloud-disk-no-category-words.png"))).isNull());

		_chat.control({ { "action", "categories" }, { "user", kAlice }, { "list", QJsonArray{
			QJsonObject{ { "id", 122 }, { "name", "Plans" } } } } });
		column->startLoading();
		QTRY_COMPARE_WITH_TIMEOUT(page()->category(), OverviewCategory(122), ChatTest::kWait);
		QVERIFY(!column->noCategory());
		QTRY_VERIFY_WITH_TIMEOUT(list->activeModel() && list->pendingRequest().isEmpty(), ChatTest::kWait);
		QTest::qWait(200);
		QVERIFY(ScreenWords::find(list->grab().toImage(), { "Nothing", "filed" },
			shots.filePath(QStringLiteral("cloud-disk-first-category-words.png"))).isValid());
	}

	// The add row opens the box naming a new category: a name in use is refused before anything is
	// sent, a new one is created by the server and shows as an empty row of its own. The row's menu
	// renames it (the unchanged name is refused) and deletes an own category once confirmed. Clicked
	// and typed with real X input.
	void cloudDiskCategoryBoxes() {
		const QString createPath = QStringLiteral("/protocol/xmpp/iq/selvadirectorycreate");
		const QString renamePath = QStringLiteral("/protocol/xmpp/iq/selvadirectorymodify");
		const QString deletePath = QStringLiteral("/protocol/xmpp/iq/selvadirectorydelete");
		_chat.control({ { "action", "categories" }, { "user", kAlice }, { "list", QJsonArray{
			QJsonObject{ { "id", 0 }, { "name", "Default" } }, QJsonObject{ { "id", 1 }, { "name", "Favourites" } },
			QJsonObject{ { "id", 120 }, { "name", "Plans" } } } } });
		_main->openMediaOverview(Xmpp::peerData()->peer(kAlice), 3, -2);
		QVERIFY(page() && page()->isCloudDisk());
		QTRY_VERIFY(!page()->isSliding());
		const auto column = page()->categories();
		QTRY_COMPARE_WITH_TIMEOUT(column->model().ids(), (QVector<quint64>{ 0, 1, 120 }), ChatTest::kWait);
		activateWindow();

		realClick(column, column->addRowRect().center());
		QPointer<CreatePexiCloudCategoryBox> create;
		QTRY_VERIFY((create = _window->findChild<CreatePexiCloudCategoryBox*>()) && create->isVisible());
		QTRY_VERIFY(create->nameField()->hasFocus());
		ClientSession::type(QStringLiteral("Plans"));
		ClientSession::key(QStringLiteral("Return"));
		QTRY_COMPARE(create->errorText(), lang(lng_overview_type_add_new_name_exist));
		QCOMPARE(_chat.requests(createPath).size(), 0);
		ClientSession::key(QStringLiteral("ctrl+a"));
		ClientSession::type(QStringLiteral("Trips"));
		_window->grab().save(QDir(shotsFolder()).filePath(QStringLiteral("cloud-disk-create.png")));
		ClientSession::key(QStringLiteral("Return"));
		QTRY_COMPARE_WITH_TIMEOUT(column->model().size(), 4, ChatTest::kWait);
		QTRY_VERIFY(!create || !create->isVisible());
		OverViewTypeCategory *created = nullptr;
		for (auto i = 0; i != column->model().size(); ++i) {
			const auto row = column->model().categoryAt(i);
			if (row->id() != 0 && row->id() != 1 && row->id() != 120) {
				created = row;
			}
		}
		QVERIFY(created);
		QCOMPARE(created->name(), QStringLiteral("Trips"));
		QCOMPARE(created->count(), quint64(0));
		QVERIFY(created->editable());
		const auto createdId = created->id();
		// Shown, the new category says it is empty once its answer came, under its picture.
		QTest::mouseClick(column, Qt::LeftButton, Qt::NoModifier, QPoint(20, created->top + created->height / 2));
		QCOMPARE(page()->category(), OverviewCategory(createdId));
		QTRY_VERIFY_WITH_TIMEOUT(page()->list()->pendingRequest().isEmpty(), ChatTest::kWait);
		QVERIFY(messageRows(page()->list()->model(createdId)).isEmpty());
		QTRY_VERIFY(saysSomethingBelowThePicture(page()->list()));
		const auto asked = _chat.requests(createPath);
		QCOMPARE(asked.size(), 1);
		QCOMPARE(asked[0].toObject().value("payload").toObject().value("name").toString(), QStringLiteral("Trips"));

		// Renaming from the row's menu: the box starts with the name, which it refuses unchanged.
		realClick(column, QPoint(20, created->top + created->height / 2), 3);
		QTRY_VERIFY(shownMenu());
		ClientSession::key(QStringLiteral("Down"));
		ClientSession::key(QStringLiteral("Return"));
		QPointer<RenamePexiCloudCategoryBox> rename;
		QTRY_VERIFY((rename = _window->findChild<RenamePexiCloudCategoryBox*>()) && rename->isVisible());
		QTRY_VERIFY(rename->nameField()->hasFocus());
		QCOMPARE(rename->nameField()->lastText(), QStringLiteral("Trips"));
		ClientSession::key(QStringLiteral("Return"));
		QTRY_COMPARE(rename->errorText(), lang(lng_overview_type_add_new_name_exist));
		ClientSession::key(QStringLiteral("ctrl+a"));
		ClientSession::type(QStringLiteral("Journeys"));
		ClientSession::key(QStringLiteral("Return"));
		QTRY_COMPARE_WITH_TIMEOUT(column->model().category(createdId)->name(), QStringLiteral("Journeys"), ChatTest::kWait);
		const auto renamed = _chat.requests(renamePath);
		QCOMPARE(renamed.size(), 1);
		QCOMPARE(renamed[0].toObject().value("payload").toObject().value("directoryId").toVariant().toString(),
			QString::number(createdId));
		QTRY_VERIFY(!rename || !rename->isVisible());
		_window->grab().save(QDir(shotsFolder()).filePath(QStringLiteral("cloud-disk-renamed.png")));

		// The favourites have no menu; "Plans" is deleted once the confirmation is accepted.
		const auto favourites = column->model().category(1);
		realClick(column, QPoint(20, favourites->top + favourites->height / 2), 3);
		QTest::qWait(200);
		QVERIFY(!shownMenu());
		const auto plans = column->model().category(120);
		realClick(column, QPoint(20, plans->top + plans->height / 2), 3);
		QTRY_VERIFY(shownMenu());
		ClientSession::key(QStringLiteral("Down"));
		ClientSession::key(QStringLiteral("Down"));
		ClientSession::key(QStringLiteral("Return"));
		QTRY_VERIFY(_window->isBoxShown());
		ClientSession::key(QStringLiteral("Return"));
		QTRY_COMPARE_WITH_TIMEOUT(column->model().ids(), (QVector<quint64>{ 0, 1, createdId }), ChatTest::kWait);
		QCOMPARE(_chat.requests(deletePath).size(), 1);
		QTRY_VERIFY(!_window->isBoxShown());
	}

	// A category with an id from 2 to 99 has the menu too: renaming it is asked of the server, while
	// its confirmed deletion sends nothing and the row stays.
	void cloudDiskLowCategoryMenu() {
		const QString renamePath = QStringLiteral("/protocol/xmpp/iq/selvadirectorymodify");
		const QString deletePath = QStringLiteral("/protocol/xmpp/iq/selvadirectorydelete");
		_chat.control({ { "action", "categories" }, { "user", kAlice }, { "list", QJsonArray{
			QJsonObject{ { "id", 0 }, { "name", "Default" } }, QJsonObject{ { "id", 1 }, { "name", "Favourites" } },
			QJsonObject{ { "id", 50 }, { "name", "Archive" } } } } });
		_main->openMediaOverview(Xmpp::peerData()->peer(kAlice), 3, -2);
		QVERIFY(page() && page()->isCloudDisk());
		QTRY_VERIFY(!page()->isSliding());
		const auto column = page()->categories();
		QTRY_VERIFY_WITH_TIMEOUT(column->model().category(50) != nullptr, ChatTest::kWait);
		QVERIFY(column->model().category(50)->editable() && !column->model().category(50)->deletable());
		QVERIFY(!column->model().category(0)->editable() && !column->model().category(1)->editable());
		activateWindow();
		_chat.clearRecords();

		const auto row = [&] { return column->model().category(50); };
		realClick(column, QPoint(20, row()->top + row()->height / 2), 3);
		QTRY_VERIFY(shownMenu());
		QCOMPARE(shownMenu()->texts(), (QStringList{ lang(lng_overview_type_rename_category),
			lang(lng_overview_type_delete_category) }));
		ClientSession::key(QStringLiteral("Down"));
		ClientSession::key(QStringLiteral("Return"));
		QPointer<RenamePexiCloudCategoryBox> rename;
		QTRY_VERIFY((rename = _window->findChild<RenamePexiCloudCategoryBox*>()) && rename->isVisible());
		QTRY_VERIFY(rename->nameField()->hasFocus());
		ClientSession::key(QStringLiteral("ctrl+a"));
		ClientSession::type(QStringLiteral("Old plans"));
		ClientSession::key(QStringLiteral("Return"));
		QTRY_COMPARE_WITH_TIMEOUT(row()->name(), QStringLiteral("Old plans"), ChatTest::kWait);
		const auto renamed = _chat.requests(renamePath);
		QCOMPARE(renamed.size(), 1);
		QCOMPARE(renamed[0].toObject().value("payload").toObject().value("directoryId").toVariant().toString(),
			QStringLiteral("50"));
		QTRY_VERIFY(!rename || !rename->isVisible());

		realClick(column, QPoint(20, row()->top + row()->height / 2), 3);
		QTRY_VERIFY(shownMenu());
		ClientSession::key(QStringLiteral("Down"));
		ClientSession::key(QStringLiteral("Down"));
		ClientSession::key(QStringLiteral("Return"));
		QTRY_VERIFY(_window->isBoxShown());
		ClientSession::key(QStringLiteral("Return"));
		QTRY_VERIFY(!_window->isBoxShown());
		QVERIFY(ChatTest::settled());
		QCOMPARE(_chat.requests(deletePath).size(), 0);
		QCOMPARE(column->model().ids(), (QVector<quint64>{ 0, 1, 50 }));
	}

	// The viewer steps only between photo messages, hides the arrow where no loaded photo lies,
	// zooms by keys and wheel, swipes by touch and saves the picture as JPEG.
	void photoViewer() {
		const auto history = App::historyForPeer(kBob);
		QStringList ids;
		for (auto i = 0; i != 4; ++i) {
			const auto id = QStringLiteral("photo-%1").arg(i);
			auto message = new Xmpp::Message(id);
			message->setSaving(false);
			message->setWith(kBob);
			message->setSrc(kBob);
			message->setDir(Xmpp::Message::Recv);
			// The third one is a file: the viewer steps over it.
			message->setType(i == 2 ? Xmpp::Message::File : Xmpp::Message::Image);
			Xmpp::Attachment attachment;
			attachment.srcUri = QStringLiteral("https://files.example/%1.jpg").arg(id);
			attachment.width = 400;
			attachment.height = 300;
			message->setAttachment(attachment);
			message->setTimestamp(QString::number(at(i)));
			Xmpp::messageData()->cacheMessage(kBob, message);
			const auto item = history->createItem(nullptr, message);
			QVERIFY(item);
			history->overviewAppend(item, OverviewPhotos);
			if (const auto photo = (i == 2) ? nullptr : App::photoRecord(id)) {
				const auto picture = QPixmap::fromImage(pattern(400 + 100 * i, 300));
				photo->full = ImageHandle(picture, "JPG");
				photo->thumb = ImageHandle(picture.scaled(40, 30), "JPG");
			}
			ids << id;
		}
		// The window's own viewer, as a click on a photo opens it.
		const auto first = App::itemById(kBob, ids[0]);
		_window->showPhoto(App::photoRecord(ids[0]), first);
		QVERIFY(_window->mediaViewer());
		auto &viewer = *_window->mediaViewer();
		QVERIFY(QTest::qWaitForWindowExposed(&viewer));
		// Over everything, with the keyboard.
		QTRY_VERIFY(viewer.isActiveWindow());
		QCOMPARE(viewer.messageId(), ids[0]);
		QVERIFY(!viewer.prevVisible());
		QVERIFY(viewer.nextVisible());
		QCOMPARE(viewer.headerText(), lng_mediaview_n_of_count(lt_n, QStringLiteral("1"), lt_count, QStringLiteral("4")));
		// The message's own time, not one thousand times later.
		QCOMPARE(viewer.dateText(), lng_mediaview_date_time(lt_date, QStringLiteral("2026.02.10"), lt_time,
			QDateTime::fromMSecsSinceEpoch(at(0)).time().toString(cTimeFormat().isEmpty() ? QStringLiteral("hh:mm") : cTimeFormat())));

		QTest::keyClick(&viewer, Qt::Key_Right);
		QCOMPARE(viewer.messageId(), ids[1]);
		QTest::keyClick(&viewer, Qt::Key_Right);
		QCOMPARE(viewer.messageId(), ids[3]); // the file is passed over
		QCOMPARE(viewer.photo(), App::photoRecord(ids[3]));
		QVERIFY(!viewer.nextVisible());
		QVERIFY(!viewer.moveToNext(1));
		QCOMPARE(viewer.messageId(), ids[3]);

		// Zoom: keys step one level each way within the limits; the wheel with Control too.
		const auto fitted = viewer.pictureRect().width();
		QTest::keyClick(&viewer, Qt::Key_Plus, Qt::ControlModifier);
		QCOMPARE(viewer.zoomLevel(), 1);
		QCOMPARE(viewer.pictureRect().width(), fitted * 2);
		for (auto i = 0; i != 20; ++i) {
			QTest::keyClick(&viewer, Qt::Key_Minus, Qt::ControlModifier);
		}
		QCOMPARE(viewer.zoomLevel(), MediaView::kMinZoom);
		QTest::keyClick(&viewer, Qt::Key_0, Qt::ControlModifier);
		QCOMPARE(viewer.zoomLevel(), 0);
		QWheelEvent wheel(QPointF(50, 50), QPointF(viewer.mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, 120), Qt::NoButton,
			Qt::ControlModifier, Qt::NoScrollPhase, false);
		QApplication::sendEvent(&viewer, &wheel);
		QCOMPARE(viewer.zoomLevel(), 1);
		QTest::keyClick(&viewer, Qt::Key_0, Qt::ControlModifier);

		// A swipe to the right goes back one photo; a short one does nothing.
		QTouchDevice device;
		device.setType(QTouchDevice::TouchScreen);
		const auto touch = [&](QEvent::Type type, Qt::TouchPointState state, QPoint at) {
			QTouchEvent::TouchPoint point(0);
			point.setState(state);
			point.setPos(at);
			point.setScreenPos(viewer.mapToGlobal(at));
			QTouchEvent event(type, &device, Qt::NoModifier, state, { point });
			QApplication::sendEvent(&viewer, &event);
		};
		const auto swipe = [&](int dx) {
			touch(QEvent::TouchBegin, Qt::TouchPointPressed, QPoint(300, 300));
			touch(QEvent::TouchUpdate, Qt::TouchPointMoved, QPoint(300 + dx / 2, 300));
			touch(QEvent::TouchEnd, Qt::TouchPointReleased, QPoint(300 + dx, 300));
		};
		swipe(40);
		QCOMPARE(viewer.messageId(), ids[3]);
		swipe(120);
		QCOMPARE(viewer.messageId(), ids[1]);

		viewer.grab().save(QDir(shotsFolder()).filePath(QStringLiteral("viewer.png")));

		// Saving writes a JPEG of the full picture; a folder that cannot be made is a failure.
		// Written on a pool thread: told once done.
		const auto saveTo = [&](const QString &path) {
			std::optional<bool> wrote;
			viewer.saveTo(path, [&](bool ok) { wrote = ok; });
			return QTest::qWaitFor([&] { return wrote.has_value(); }, 10000) && *wrote;
		};
		const auto target = _session.filePath(QStringLiteral("saved/photo.jpg"));
		QVERIFY(saveTo(target));
		QImage saved(target);
		QCOMPARE(saved.size(), QSize(500, 300));
		QFile blocker(_session.filePath(QStringLiteral("blocker")));
		QVERIFY(blocker.open(QIODevice::WriteOnly));
		blocker.close();
		QVERIFY(!saveTo(_session.filePath(QStringLiteral("blocker/sub/photo.jpg"))));

		// The controls fade out after the wait and come back with a real move of the pointer; the
		// repaint ticks stop once nothing moves.
		viewer.onHideControls();
		QCOMPARE(viewer.controlsState(), MediaView::Controls::Hiding);
		QTRY_COMPARE_WITH_TIMEOUT(viewer.controlsState(), MediaView::Controls::Hidden, 3000);
		QCOMPARE(viewer.controlsOpacity(), 0.);
		QCOMPARE(viewer.cursor().shape(), Qt::BlankCursor);
		QVERIFY(!viewer.animating());
		viewer.grab().save(QDir(shotsFolder()).filePath(QStringLiteral("viewer-controls-hidden.png")));
		const auto middle = viewer.mapToGlobal(viewer.pictureRect().center());
		ClientSession::xdo({ "mousemove", "--sync", QString::number(middle.x() + 5), QString::number(middle.y()) });
		QTRY_COMPARE_WITH_TIMEOUT(viewer.controlsState(), MediaView::Controls::Shown, 3000);
		QCOMPARE(viewer.controlsOpacity(), 1.);

		// The close mark lights up under the pointer and dims again when it leaves, each over a
		// short fade; then the ticks stop.
		const auto cross = viewer.mapToGlobal(QPoint(viewer.width() - 24, 24));
		ClientSession::xdo({ "mousemove", "--sync", QString::number(cross.x()), QString::number(cross.y()) });
		QTRY_COMPARE(viewer.hoverLevel(MediaView::Area::Close), 1.);
		QCOMPARE(viewer.cursor().shape(), Qt::PointingHandCursor);
		ClientSession::xdo({ "mousemove", "--sync", QString::number(middle.x()), QString::number(middle.y()) });
		QTRY_COMPARE(viewer.hoverLevel(MediaView::Area::Close), 0.);
		QTRY_VERIFY(!viewer.animating() || viewer.controlsState() != MediaView::Controls::Shown);

		// A right click on the picture lists the actions the viewer can take here; beside it, none.
		realClick(&viewer, viewer.pictureRect().center(), 3);
		QTRY_VERIFY(viewer.contextMenu() && viewer.contextMenu()->isVisible());
		QCOMPARE(viewer.contextMenu()->texts(), (QStringList{ lang(lng_context_to_msg), lang(lng_mediaview_copy),
			lang(lng_mediaview_forward), lang(lng_mediaview_delete), lang(lng_mediaview_save_as) }));
		// The menu is a window of its own: the picture is of the screen.
		QTest::qWait(300);
		QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(shotsFolder()).filePath(QStringLiteral("viewer-menu.png")));
		ClientSession::key(QStringLiteral("Escape"));
		QTRY_VERIFY(!viewer.contextMenu());
		QTest::qWait(100);
		realClick(&viewer, QPoint(5, viewer.height() / 2), 3);
		QTest::qWait(200);
		QVERIFY(!viewer.contextMenu());
		QVERIFY(viewer.isVisible());

		// Resting on the "more" mark opens the same actions as a drop-down.
		const auto more = viewer.mapToGlobal(viewer.moreRect().center());
		ClientSession::xdo({ "mousemove", "--sync", QString::number(more.x()), QString::number(more.y()) });
		QTRY_VERIFY(viewer.dropdown()->isVisible());
		// It opens above the mark, so the click that follows the hover picks no action: no delete
		// question, the viewer and the panel stay. The panel's items are then picked from above.
		QTest::qWait(300);
		ClientSession::xdo({ "click", "1" });
		QTest::qWait(500);
		QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(shotsFolder()).filePath(QStringLiteral("viewer-more.png")));
		QVERIFY(!_window->isBoxShown());
		QVERIFY(viewer.isVisible());
		QVERIFY(viewer.dropdown()->isVisible());
		QVERIFY(viewer.dropdown()->geometry().bottom() < viewer.moreRect().top());

		// Delete asks over the main window; the message stays until the user agrees.
		const auto shown = viewer.messageId();
		viewer.onDelete();
		QVERIFY(viewer.isHidden());
		QTRY_VERIFY(_window->isBoxShown());
		QVERIFY(App::itemById(kBob, shown));
		_window->hideBox(true);
		QTRY_VERIFY(!_window->isBoxShown());
		QVERIFY(App::itemById(kBob, shown));

		// A hidden viewer gives way to a new one on the next show.
		_window->showPhoto(App::photoRecord(shown), App::itemById(kBob, shown));
		const auto again = _window->mediaViewer();
		QTRY_VERIFY(again && again->isVisible());
		QCOMPARE(again->messageId(), shown);
		QTest::keyClick(again, Qt::Key_Escape);
		QVERIFY(again->isHidden());
	}

	// The header tells where the photo stands, or what kind of photo it is: a chat's photo among
	// others by its place, the only one of a chat or one outside the loaded list by the chat's kind,
	// an avatar as a profile photo, a photo on its own nothing; only a chat's header is a link.
	void photoViewerHeaders() {
		const auto group = QStringLiteral("u1001_1");
		const auto listed = storePhotos(kCarol, QStringLiteral("listed"), 2, 2, QSize(300, 200));
		const auto alone = storePhotos(kAlice, QStringLiteral("alone"), 1, 1, QSize(300, 200));
		const auto outside = storePhotos(group, QStringLiteral("outside"), 1, 0, QSize(300, 200));
		QVERIFY(!listed.isEmpty() && !alone.isEmpty() && !outside.isEmpty());
		QCOMPARE(App::historyForPeer(kAlice)->overviewCount(OverviewPhotos), 1);
		const auto carolPhotos = App::historyForPeer(kCarol)->overviewCount(OverviewPhotos);
		const struct {
			const char *name;
			QString peer;
			QString id;
			QString header;
			bool link;
		} rows[] = {
			{ "last of the chat's photos", kCarol, listed[1],
				lng_mediaview_n_of_count(lt_n, QString::number(carolPhotos), lt_count, QString::number(carolPhotos)), true },
			{ "only photo of a chat", kAlice, alone[0], lang(lng_mediaview_single_photo), true },
			{ "group photo outside the list", group, outside[0], lang(lng_mediaview_group_photo), true },
		};
		for (const auto &row : rows) {
			const auto viewer = showItemPhoto(row.peer, row.id);
			QVERIFY2(viewer, row.name);
			QCOMPARE(viewer->headerText(), row.header);
			QCOMPARE(viewer->headerIsLink(), row.link);
			QVERIFY2(!viewer->areaRect(MediaView::Area::Header).isEmpty(), row.name);
			_window->hideMediaViewer();
		}

		// An avatar: the peer's name, no arrows, no stepping, no forward or delete.
		const auto bob = Xmpp::peerData()->peer(kBob);
		_window->showPhoto(App::photoRecord(listed[0]), bob);
		auto viewer = _window->mediaViewer();
		QVERIFY(viewer && QTest::qWaitForWindowExposed(viewer));
		QCOMPARE(viewer->headerText(), lang(lng_mediaview_profile_photo));
		QVERIFY(!viewer->headerIsLink());
		QCOMPARE(viewer->senderText(), bob->displayName());
		QVERIFY(!viewer->prevVisible() && !viewer->nextVisible());
		QVERIFY(!viewer->moveToNext(1) && !viewer->moveToNext(-1));
		realClick(viewer, viewer->pictureRect().center(), 3);
		QTRY_VERIFY(viewer->contextMenu() && viewer->contextMenu()->isVisible());
		QCOMPARE(viewer->contextMenu()->texts(), (QStringList{ lang(lng_mediaview_copy), lang(lng_mediaview_save_as) }));
		ClientSession::key(QStringLiteral("Escape"));
		QTRY_VERIFY(!viewer->contextMenu());
		_window->hideMediaViewer();

		// A photo on its own in a new viewer: nothing above it, no name.
		_window->showSingleMsgPhoto(App::photoRecord(listed[0]));
		viewer = _window->mediaViewer();
		QVERIFY(viewer && QTest::qWaitForWindowExposed(viewer));
		QVERIFY(viewer->headerText().isEmpty());
		QVERIFY(viewer->senderText().isEmpty());
		QVERIFY(viewer->areaRect(MediaView::Area::Name).isEmpty());
		_window->hideMediaViewer();
	}

	// The sender's name opens the sender's profile, the date the message in its chat, the header
	// goes back to the chat; a plain click on the picture closes the viewer, except right after a
	// click on an arrow at the same place.
	void photoViewerClicks() {
		const auto ids = storePhotos(kCarol, QStringLiteral("clicks"), 2, 2, QSize(400, 300));
		QVERIFY(!ids.isEmpty());
		const auto centre = [](const QRect &rect) { return rect.center(); };

		// Next from the first photo; a second click where the arrow was (now gone, the last photo
		// shows) keeps the viewer; a click on the picture away from it closes it.
		auto viewer = showItemPhoto(kCarol, ids[0]);
		QVERIFY(viewer && viewer->nextVisible());
		viewer->repaint();
		const auto arrow = centre(viewer->areaRect(MediaView::Area::Next));
		click(viewer, arrow);
		QCOMPARE(viewer->messageId(), ids[1]);
		QVERIFY(!viewer->nextVisible());
		viewer->repaint();
		QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, arrow + QPoint(2, 1));
		QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, arrow + QPoint(2, 1));
		QVERIFY(viewer->isVisible());
		click(viewer, viewer->pictureRect().center());
		QVERIFY(viewer->isHidden());

		viewer = showItemPhoto(kCarol, ids[0]);
		QVERIFY(viewer);
		QVERIFY(!viewer->areaRect(MediaView::Area::Name).isEmpty());
		click(viewer, centre(viewer->areaRect(MediaView::Area::Name)));
		QVERIFY(viewer->isHidden());
		QTRY_VERIFY(_main->profilePage());
		QCOMPARE(_main->profilePage()->property("peer").toString(), kBob);

		viewer = showItemPhoto(kCarol, ids[1]);
		QVERIFY(viewer);
		click(viewer, centre(viewer->areaRect(MediaView::Area::Date)));
		QVERIFY(viewer->isHidden());
		QTRY_COMPARE(_main->currentPeer(), kCarol);

		viewer = showItemPhoto(kCarol, ids[1]);
		QVERIFY(viewer);
		click(viewer, centre(viewer->areaRect(MediaView::Area::Header)));
		QVERIFY(viewer->isHidden());

	}

	// Zoom keys with Control: "+", "=", "*" and "]" in, "-", "_" and "[" out, "0" back to the natural
	// size; a small picture is zoomed out only while each step still has pixels to show. The wheel
	// steps through the photos only by a finished sideways gesture.
	void photoViewerZoomAndWheel() {
		const auto ids = storePhotos(kCarol, QStringLiteral("zoom"), 3, 3, QSize(400, 300));
		QVERIFY(!ids.isEmpty());
		auto viewer = showItemPhoto(kCarol, ids[1]);
		QVERIFY(viewer);
		const struct {
			Qt::Key key;
			int level;
		} keys[] = {
			{ Qt::Key_Asterisk, 1 }, { Qt::Key_BracketRight, 2 }, { Qt::Key_Equal, 3 }, { Qt::Key_Underscore, 2 },
			{ Qt::Key_BracketLeft, 1 }, { Qt::Key_Minus, 0 }, { Qt::Key_Minus, -1 }, { Qt::Key_0, 0 },
		};
		for (const auto &step : keys) {
			QTest::keyClick(viewer, step.key, Qt::ControlModifier);
			QCOMPARE(viewer->zoomLevel(), step.level);
		}
		QCOMPARE(viewer->pictureRect().size(), QSize(400, 300));
		QTest::keyClick(viewer, Qt::Key_Plus, Qt::ControlModifier);
		QCOMPARE(viewer->pictureRect().size(), QSize(800, 600));
		QTest::keyClick(viewer, Qt::Key_0, Qt::ControlModifier);

		// A plain wheel turn and an upright gesture change nothing; a sideways one to the left shows
		// the next photo once it ends, one to the right the previous.
		wheel(viewer, QPoint(0, -120), Qt::NoScrollPhase);
		QCOMPARE(viewer->messageId(), ids[1]);
		wheel(viewer, QPoint(-10, -60), Qt::ScrollBegin);
		wheel(viewer, QPoint(-10, -60), Qt::ScrollUpdate);
		wheel(viewer, QPoint(), Qt::ScrollEnd);
		QCOMPARE(viewer->messageId(), ids[1]);
		wheel(viewer, QPoint(-60, 5), Qt::ScrollBegin);
		wheel(viewer, QPoint(-60, 5), Qt::ScrollUpdate);
		QCOMPARE(viewer->messageId(), ids[1]);
		wheel(viewer, QPoint(), Qt::ScrollEnd);
		QCOMPARE(viewer->messageId(), ids[2]);
		wheel(viewer, QPoint(90, 0), Qt::ScrollBegin);
		wheel(viewer, QPoint(), Qt::ScrollEnd);
		QCOMPARE(viewer->messageId(), ids[1]);
		_window->hideMediaViewer();

		// Four pixels square: one step out halves it; the next would leave less than a pixel a step.
		const auto tiny = storePhotos(kCarol, QStringLiteral("tiny"), 1, 0, QSize(4, 4));
		viewer = showItemPhoto(kCarol, tiny[0]);
		QVERIFY(viewer);
		QTest::keyClick(viewer, Qt::Key_Minus, Qt::ControlModifier);
		QCOMPARE(viewer->zoomLevel(), -1);
		QTest::keyClick(viewer, Qt::Key_Minus, Qt::ControlModifier);
		QCOMPARE(viewer->zoomLevel(), -1);
		_window->hideMediaViewer();
	}

	// The download mark writes the picture into the download folder and says so; the notice's
	// link opens that folder in the desktop's file manager. A finger held still acts as a right
	// click and opens the menu, a tap on the picture closes the viewer.
	void photoViewerDownloadAndTouch() {
		const auto ids = storePhotos(kCarol, QStringLiteral("saved"), 1, 1, QSize(400, 300));
		QVERIFY(!ids.isEmpty());
		const auto folder = _session.filePath(QStringLiteral("photo-downloads/"));
		const auto opened = _session.filePath(QStringLiteral("opened-folder.txt"));
		const auto tools = _session.filePath(QStringLiteral("tools"));
		QVERIFY(QDir().mkpath(tools));
		QFile opener(tools + QStringLiteral("/xdg-open"));
		QVERIFY(opener.open(QIODevice::WriteOnly));
		// Written aside and renamed: the test waits for the file, and must not read it half-written.
		opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'\n").arg(opened).toUtf8());
		opener.close();
		opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
		const auto path = qgetenv("PATH");
		qputenv("PATH", tools.toUtf8() + ':' + path);
		std::optional<GuiTest::DownloadFolder> downloads(std::in_place, folder);

		auto viewer = showItemPhoto(kCarol, ids[0]);
		QVERIFY(viewer);
		click(viewer, viewer->areaRect(MediaView::Area::Save).center());
		// Encoded on a pool thread; the notice once it is written.
		QTRY_VERIFY(viewer->savedFilePath().startsWith(folder));
		QCOMPARE(QImage(viewer->savedFilePath()).size(), QSize(400, 300));
		QTRY_VERIFY(viewer->noticeOpacity() == 1.);
		// The link is the part of the notice where the pointer turns into a hand.
		QPoint link;
		const auto notice = viewer->noticeRect();
		for (auto x = notice.left(); x < notice.right() && link.isNull(); x += 2) {
			const QPoint point(x, notice.center().y());
			move(viewer, point);
			if (viewer->cursor().shape() == Qt::PointingHandCursor) {
				link = point;
			}
		}
		QVERIFY(!link.isNull());
		viewer->grab().save(QDir(shotsFolder()).filePath(QStringLiteral("viewer-saved.png")));
		QTest::mousePress(viewer, Qt::LeftButton, Qt::NoModifier, link);
		QTest::mouseRelease(viewer, Qt::LeftButton, Qt::NoModifier, link);
		QVERIFY(viewer->isHidden());
		QTRY_VERIFY(QFile::exists(opened));
		QFile result(opened);
		QVERIFY(result.open(QIODevice::ReadOnly));
		QCOMPARE(QDir(QString::fromUtf8(result.readAll())).absolutePath(), QDir(folder).absolutePath());
		qputenv("PATH", path);
		downloads.reset();

		viewer = showItemPhoto(kCarol, ids[0]);
		QVERIFY(viewer);
		QTouchDevice device;
		device.setType(QTouchDevice::TouchScreen);
		const auto touch = [&](QEvent::Type type, Qt::TouchPointState state, QPoint at) {
			QTouchEvent::TouchPoint point(0);
			point.setState(state);
			point.setPos(at);
			point.setScreenPos(viewer->mapToGlobal(at));
			QTouchEvent event(type, &device, Qt::NoModifier, state, { point });
			QApplication::sendEvent(viewer, &event);
		};
		const auto middle = viewer->pictureRect().center();
		touch(QEvent::TouchBegin, Qt::TouchPointPressed, middle);
		QTest::qWait(QApplication::startDragTime() + 200);
		touch(QEvent::TouchEnd, Qt::TouchPointReleased, middle);
		QTRY_VERIFY(viewer->contextMenu() && viewer->contextMenu()->isVisible());
		QVERIFY(viewer->isVisible());
		ClientSession::key(QStringLiteral("Escape"));
		QTRY_VERIFY(!viewer->contextMenu());
		QTest::qWait(50);
		touch(QEvent::TouchBegin, Qt::TouchPointPressed, middle);
		touch(QEvent::TouchEnd, Qt::TouchPointReleased, middle);
		QVERIFY(viewer->isHidden());
	}

	// Files and photos the client itself sent are listed as the ones stored for the chat: a
	// one-to-one chat's page lists the files, a group's every file-like message; the title counts
	// them and the rows are the sent messages, newest first.
	void sentFilesAreListed_data() {
		QTest::addColumn<QString>("peer");
		QTest::addColumn<bool>("photosListed");
		QTest::newRow("one-to-one") << kCarol << false;
		QTest::newRow("group") << QStringLiteral("u1001_1") << true;
	}
	void sentFilesAreListed() {
		QFETCH(QString, peer);
		QFETCH(bool, photosListed);
		openFiles(peer);
		QTRY_VERIFY_WITH_TIMEOUT(files() && files()->complete() && ChatTest::settled(), ChatTest::kWait);
		const auto before = messageRows(files());
		_main->showPeerHistory(QString(), QString());

		const auto file = sendAttachment(peer, Xmpp::Message::File, QStringLiteral("minutes.pdf"));
		const auto photo = sendAttachment(peer, Xmpp::Message::Image, QStringLiteral("whiteboard.jpg"));
		QVERIFY(!file.isEmpty() && !photo.isEmpty());
		QTRY_VERIFY_WITH_TIMEOUT(serverHolds(file) && serverHolds(photo), ChatTest::kWait);

		openFiles(peer);
		QTRY_VERIFY_WITH_TIMEOUT(files()->complete() && ChatTest::settled(), ChatTest::kWait);
		auto expected = photosListed ? QStringList{ photo, file } : QStringList{ file };
		expected += before;
		QTRY_COMPARE_WITH_TIMEOUT(messageRows(files()), expected, ChatTest::kWait);
		QCOMPARE(page()->title(), lang(lng_profile_files_header) + QStringLiteral("(%1)").arg(expected.size()));
		_main->grab().save(QDir(shotsFolder()).filePath(QStringLiteral("overview-sent-%1.png").arg(QTest::currentDataTag())));
	}
};

QTEST_MAIN(OverviewTest)
#include "tst_overview.moc"
