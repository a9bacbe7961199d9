// The registry of histories, message items and media records, and its text and value helpers.
#include "model/appregistry.h"
#include "model/history.h"
#include "model/shellhost.h"
#include "model/structs.h"

#include "gui/guihost.h"
#include "gui/layeredwidget.h"
#include "gui/programart.h"
#include "core/settings.h"
#include "gui/inputs/inputtoolbar.h"
#include "guitestsupport.h"
#include "inputs_test_support.h"
#include "lang/lang.h"
#include "style/style.h"
#include "testsupport.h"
#include "records/xmppattachment.h"
#include "records/xmpputils.h"

#include <limits>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A row in a block of its own that the history does not hold.
struct Item : HistoryItem {
	Item(History *history, const QString &id, const QString &from, bool attached, int kind = 0)
	: HistoryItem(history, nullptr, id, QDateTime(), from)
	, kind(kind)
	, ownBlock(attached ? new HistoryBlock(history) : nullptr) {
		setBlock(ownBlock.get());
		++alive;
	}
	~Item() override {
		setBlock(nullptr);
		--alive;
	}
	void computeLayout() override {
	}
	int32 resize(int32) override {
		return 0;
	}
	void draw(Painter &, uint32) const override {
	}
	void paintChatListPreview(Painter &, const QRect &, bool, const HistoryItem *&, Text &) const override {
	}
	QString notificationText() const override {
		return QString();
	}
	HistoryItemKind type() const override {
		return HistoryItemKind(kind);
	}
	int kind = 0;
	std::unique_ptr<HistoryBlock> ownBlock;
	static int alive;
};
int Item::alive = 0;

Xmpp::Attachment attachment(const QString &key, int width = 0, int height = 0, const QString &thumbKey = QString()) {
	Xmpp::Attachment result;
	result.key = key;
	result.thumbKey = thumbKey;
	result.width = qint16(width);
	result.height = qint16(height);
	result.size = 1000;
	result.thumbSize = 100;
	return result;
}

} // namespace

class RegistryTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		initProgramArt();
		QVERIFY(GuiTest::startWidgetLayer());
	}

	void cleanupTestCase() {
		App::allHistories().clearAll();
		clearStorageImages(true);
		GuiTest::stopWidgetLayer();
	}

	void cleanup() {
		App::allHistories().clearAll();
		for (const auto setter : { App::setHoverItemId, App::setPressItemId, App::setHoverLinkItemId,
				App::setPressLinkItemId, App::setContextMenuItemId, App::setMouseItemId }) {
			setter(QString());
		}
	}

	// An attached item takes the id of a detached one (which goes); any other clash leaves the
	// registry alone and names the item already there.
	void registerItem_data() {
		QTest::addColumn<bool>("firstAttached");
		QTest::addColumn<bool>("secondAttached");
		QTest::addColumn<bool>("replaced");
		QTest::newRow("detached, then attached") << false << true << true;
		QTest::newRow("attached, then attached") << true << true << false;
		QTest::newRow("attached, then detached") << true << false << false;
		QTest::newRow("detached, then detached") << false << false << false;
	}

	void registerItem() {
		QFETCH(bool, firstAttached);
		QFETCH(bool, secondAttached);
		QFETCH(bool, replaced);
		const auto history = App::historyForPeer("u1");
		const auto first = new Item(history, "m1", "u2", firstAttached);
		const auto second = new Item(history, "m1", "u2", secondAttached);
		history->setLastMessage(first);
		App::setHoverItemId("m1");
		QVERIFY(!App::registerItem("u1", first));
		QVERIFY(!App::registerItem("u1", first)); // the same item twice
		const auto result = App::registerItem("u1", second);
		if (replaced) {
			QVERIFY(!result);
			QCOMPARE(App::itemById("u1", "m1"), static_cast<HistoryItem*>(second));
			QCOMPARE(history->lastMessage(), static_cast<HistoryItem*>(second));
			QCOMPARE(Item::alive, 1);
		} else {
			QCOMPARE(result, static_cast<HistoryItem*>(first));
			QCOMPARE(App::itemById("u1", "m1"), static_cast<HistoryItem*>(first));
			QCOMPARE(Item::alive, 2);
		}
		// The registry deletes the detached items it holds; the others belong to the test.
		App::historyClearMsgs();
		if (replaced) {
			delete second;
		} else {
			if (firstAttached) {
				delete first;
			}
			delete second;
		}
		QCOMPARE(Item::alive, 0);
	}

	// The ids of a removed item are forgotten, also when the registry holds another item under it.
	void unregisterForgetsIds() {
		const auto history = App::historyForPeer("u1");
		Item held(history, "m1", "u2", true);
		Item other(history, "m1", "u2", true);
		QVERIFY(!App::registerItem("u1", &held));
		App::setPressItemId("m1");
		App::setContextMenuItemId("m1");
		App::setHoverItemId("m2");
		App::unregisterItem("u1", &other, true);
		QCOMPARE(App::itemById("u1", "m1"), static_cast<HistoryItem*>(&held));
		QVERIFY(App::pressItemId().isEmpty());
		QVERIFY(App::contextMenuItemId().isEmpty());
		QCOMPARE(App::hoverItemId(), QStringLiteral("m2"));
		App::unregisterItem("u1", &held, false);
		QVERIFY(!App::itemById("u1", "m1"));
	}

	void clearMessagesKeepsTheMouseItem() {
		const auto history = App::historyForPeer("u1");
		QVERIFY(!App::registerItem("u1", new Item(history, "m2", "u2", false)));
		for (const auto setter : { App::setHoverItemId, App::setPressItemId, App::setHoverLinkItemId,
				App::setPressLinkItemId, App::setContextMenuItemId, App::setMouseItemId }) {
			setter("m2");
		}
		App::historyClearMsgs();
		QCOMPARE(Item::alive, 0);
		QVERIFY(App::registeredItems().isEmpty());
		QVERIFY(App::hoverItemId().isEmpty());
		QVERIFY(App::pressItemId().isEmpty());
		QVERIFY(App::hoverLinkItemId().isEmpty());
		QVERIFY(App::pressLinkItemId().isEmpty());
		QVERIFY(App::contextMenuItemId().isEmpty());
		QCOMPARE(App::mouseItemId(), QStringLiteral("m2"));
	}

	void lookups() {
		QVERIFY(!App::itemByMessageId(QString()));
		QVERIFY(!App::itemById("nobody", "m1"));
		QVERIFY(!App::registeredItems().contains("nobody"));
		const auto history = App::historyForPeer("g1");
		Item a(history, "m1", "u2", true), b(history, "m2", "u3", true), c(history, "m3", "u2", true, 3);
		for (const auto item : { &a, &b, &c }) {
			App::registerItem("g1", item);
		}
		QCOMPARE(App::itemsFromSender("g1", "u2"), QList<HistoryItem*>{ &a });
		QVERIFY(App::itemsFromSender("g2", "u2").isEmpty());
		for (const auto item : { &a, &b, &c }) {
			App::unregisterItem("g1", item, false);
		}
		QCOMPARE(App::findHistory("g1"), history);
		QVERIFY(!App::findHistory("g2"));
		// The peer store knows no "g2": a chat without a peer keeps no unread count.
		QCOMPARE(App::historyForPeer("g2", 5)->unreadCount(), 0);
	}

	// One installation on one machine keeps its resource; another working folder gets another.
	void resource() {
		const auto folder = cWorkingDir();
		const auto first = App::resource();
		QVERIFY(QRegularExpression("^desktop\\.lnx\\.[0-9a-f]{32}$").match(first).hasMatch());
		QCOMPARE(App::resource(), first);
		cSetWorkingDir(folder + "other/");
		QVERIFY(App::resource() != first);
		cSetWorkingDir(folder);
		QCOMPARE(App::resource(), first);
		QVERIFY(!App::localAddress().isEmpty());
	}

	// Widths in characters of a fixed-pitch font; each row elides a text to a number of characters.
	// Widths in characters of a fixed-pitch font (plus a few pixels); each row elides a text.
	void elide_data() {
		QTest::addColumn<int>("mode"); // 0 left, 1 right, 2 middle keeping the last four, 3 middle keeping nothing
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("chars");
		QTest::addColumn<int>("extra");
		QTest::addColumn<QString>("result");
		QTest::newRow("fits") << 1 << "abcdef" << 6 << 0 << "abcdef";
		QTest::newRow("empty") << 0 << "" << 1 << 0 << "";
		QTest::newRow("right") << 1 << "abcdefg" << 6 << 0 << "abc...";
		QTest::newRow("right, one letter") << 1 << "abcdefg" << 4 << 0 << "a...";
		QTest::newRow("dots exactly as wide") << 1 << "abcdefg" << 3 << 0 << "";
		QTest::newRow("too narrow for dots") << 1 << "abcdefg" << 2 << 0 << "";
		QTest::newRow("left") << 0 << "abcdefg" << 6 << 0 << "...efg";
		QTest::newRow("left, dots alone never") << 0 << "abcdefg" << 4 << -1 << "";
		QTest::newRow("middle keeps the extension") << 2 << "abcdefgh.docx" << 11 << 0 << "abcd...docx";
		QTest::newRow("middle, full stop goes first") << 2 << "abcdefgh.docx" << 12 << 0 << "abcde...docx";
		QTest::newRow("middle like right") << 3 << "abcdefg" << 6 << 0 << "abc...";
	}

	void elide() {
		QFETCH(int, mode);
		QFETCH(QString, text);
		QFETCH(int, chars);
		QFETCH(int, extra);
		QFETCH(QString, result);
		const style::font font(20, 0, QStringLiteral("Liberation Mono"));
		const auto width = App::measureRichText(QStringLiteral("x"), font);
		QVERIFY(width > 1);
		QCOMPARE(App::measureRichText(QStringLiteral("xxxx"), font), 4 * width);
		const auto pixels = chars * width + extra;
		const auto elided = (mode == 0) ? App::elideTextLeft(text, pixels, font)
			: (mode == 1) ? App::elideTextRight(text, pixels, font)
			: App::elideTextMiddle(text, pixels, font, text.size() - ((mode == 2) ? 5 : 1));
		QCOMPARE(elided, result);
	}

	void checks_data() {
		QTest::addColumn<QString>("check");
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("result");
		QTest::newRow("password printable") << "password" << "abc!~" << true;
		QTest::newRow("password with 127") << "password" << QString(QChar(127)) << true;
		QTest::newRow("password empty") << "password" << "" << true;
		QTest::newRow("password space") << "password" << "a b" << false;
		QTest::newRow("password above 127") << "password" << QString::fromUtf8("pässword") << false;
		QTest::newRow("digit and letter") << "digitletter" << "a1" << true;
		QTest::newRow("digits only") << "digitletter" << "123" << false;
		QTest::newRow("letters only") << "digitletter" << "abc" << false;
		QTest::newRow("latin") << "latin" << "Ab9" << true;
		QTest::newRow("latin empty") << "latin" << "" << true;
		QTest::newRow("latin dash") << "latin" << "a-b" << false;
		QTest::newRow("digits") << "digits" << "0123" << true;
		QTest::newRow("digits empty") << "digits" << "" << false;
		QTest::newRow("digits with letter") << "digits" << "12a" << false;
		QTest::newRow("digits not latin") << "digits" << QString::fromUtf8("１２") << false;
		QTest::newRow("phone eleven digits") << "phone" << "+86 (138) 0000-0001" << true;
		QTest::newRow("phone 42") << "phone" << "42" << true;
		QTest::newRow("phone 42xyz") << "phone" << "42123" << true;
		QTest::newRow("phone 4242") << "phone" << "4242" << true;
		QTest::newRow("phone 777") << "phone" << "777" << true;
		QTest::newRow("phone 4 digits 42") << "phone" << "4211" << false;
		QTest::newRow("phone 3 digits 42") << "phone" << "421" << false;
		QTest::newRow("phone 5 digits") << "phone" << "12345" << false;
		QTest::newRow("phone unicode digits") << "phone" << QString::fromUtf8("١٢٣٤٥٦٧٨") << false;
	}

	void checks() {
		QFETCH(QString, check);
		QFETCH(QString, text);
		QFETCH(bool, result);
		const auto actual = (check == "password") ? App::isValidPasswordChars(text)
			: (check == "digitletter") ? App::hasDigitAndLetter(text)
			: (check == "latin") ? App::isLatinAlphanumeric(text)
			: (check == "digits") ? App::isDigitsOnly(text)
			: App::isValidPhone(text);
		QCOMPARE(actual, result);
	}

	// RFC 1321 and RFC 4648 vectors.
	void hashes() {
		QCOMPARE(App::hashMd5Hex(""), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
		QCOMPARE(App::hashMd5Hex("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
		QCOMPARE(App::hashMd5Hex("message digest"), QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0"));
		QCOMPARE(App::base64HexText("abc"), QStringLiteral("59574a6a"));
		QCOMPARE(App::base64HexText("f"), QStringLiteral("5a673d3d"));
		QCOMPARE(App::base64HexText("foobar"), QString::fromLatin1(QByteArray("Zm9vYmFy").toHex()));
		QVERIFY(App::base64HexText("").isEmpty());
		const auto bytes = App::toStdString(QString::fromUtf8("a\0b", 3));
		QCOMPARE(int(bytes.size()), 3);
		const auto id = Xmpp::generateUuid();
		QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$").match(id).hasMatch());
		QVERIFY(Xmpp::generateUuid() != id);
	}

	void freeFileName() {
		TestSupport::TempDir dir;
		QCOMPARE(App::freeFileName(dir.filePath("missing"), "N"), QStringLiteral("N"));
		QCOMPARE(App::freeFileName(dir.path(), "N"), QStringLiteral("N"));
		QVERIFY(QFile(dir.filePath("N")).open(QIODevice::WriteOnly));
		QVERIFY(QDir(dir.path()).mkdir("N (2)"));
		QCOMPARE(App::freeFileName(dir.path(), "N"), QStringLiteral("N (3)"));
	}

	void cloudFiling() {
		QCOMPARE(App::takePexiCloudStore("m1", true), qint64(-1));
		App::storeToPexiCloud("m1", 1);
		QCOMPARE(App::takePexiCloudStore("m1", false), qint64(1));
		QCOMPARE(App::takePexiCloudStore("m1", true), qint64(1));
		QCOMPARE(App::takePexiCloudStore("m1", true), qint64(-1));
		App::storeToPexiCloud("m2", 5);
		App::dropPexiCloudStore("m2");
		QCOMPARE(App::takePexiCloudStore("m2", false), qint64(-1));
	}

	// The 51st photo fed makes the first forget its images; feeding one again moves it to the end.
	void photoList() {
		QVector<PhotoData*> photos;
		for (auto i = 0; i != 50; ++i) {
			const auto picture = QPixmap(4, 4);
			photos.push_back(App::storePhoto(QString("p%1").arg(i), 1, ImageHandle(getImage(picture, "PNG")),
				ImageHandle(), ImageHandle()));
		}
		App::storePhoto("p0", 2, ImageHandle(), ImageHandle(), ImageHandle());
		QCOMPARE(photos[0]->date, uint64(1)); // a dated record keeps its values
		App::storePhoto("p50", 1, ImageHandle(), ImageHandle(), ImageHandle());
		QVERIFY(!photos[0]->thumb->forgotten());
		QVERIFY(photos[1]->thumb->forgotten());
		QVERIFY(!photos[2]->thumb->forgotten());
		QCOMPARE(App::photoRecord("p1"), photos[1]);
	}

	// Records made empty by a getter take the values of the first feed with a date; audio takes
	// every new date, documents only a larger thumbnail.
	void feeders() {
		const auto video = App::videoRecord("v1");
		QCOMPARE(video->date, uint64(0));
		App::storeVideoRecord("v1", attachment("key-v", 640, 480), true, 0);
		QCOMPARE(video->date, uint64(0));
		auto withHead = attachment("key-v", 640, 480);
		withHead.encryptHead = "head";
		App::storeVideoRecord("v1", withHead, true, 77);
		QCOMPARE(video->date, uint64(77));
		QCOMPARE(video->cloudKey, CloudFileKey("v1", "key-v"));
		QVERIFY(video->security);
		QCOMPARE(video->encryptHead, QStringLiteral("head"));
		QCOMPARE(video->w, 640);

		const auto audio = App::storeAudioRecord("a1", attachment("k1"), false, 10);
		App::storeAudioRecord("a1", attachment("k2"), false, 0);
		QCOMPARE(audio->cloudKey.second, QStringLiteral("k1"));
		App::storeAudioRecord("a1", attachment("k2"), false, 10);
		QCOMPARE(audio->cloudKey.second, QStringLiteral("k1"));
		App::storeAudioRecord("a1", attachment("k2"), true, 11);
		QCOMPARE(audio->cloudKey.second, QStringLiteral("k2"));
		QCOMPARE(audio->date, uint64(11));

		auto file = attachment("kd");
		file.srcUri = "folder/report.docx";
		const auto document = App::storeDocumentRecord("d1", file, false, 5);
		QCOMPARE(document->name, QStringLiteral("report.docx"));
		QVERIFY(document->thumb->isNull()); // no local thumbnail and no thumbnail key
		const auto small = ImageHandle(getImage(QPixmap(10, 10), "PNG"));
		const auto large = ImageHandle(getImage(QPixmap(20, 20), "PNG"));
		App::storeDocument("d1", "other.txt", "kd", false, QString(), 6, large, 1);
		QCOMPARE(document->name, QStringLiteral("report.docx"));
		QCOMPARE(document->thumb, large);
		App::storeDocument("d1", "other.txt", "kd", false, QString(), 6, small, 1);
		QCOMPARE(document->thumb, large);
	}

	// A peer's file name as shown and as saved: the direction controls that would show
	// "photo\u202Egnp.exe" as "photoexe.png" are taken out of both; folder separators, line breaks,
	// other controls, "." and ".." never reach the file system, and a long name keeps its extension.
	void peerFileNames_data() {
		QTest::addColumn<QString>("uri");
		QTest::addColumn<QString>("shown");
		QTest::addColumn<QString>("saved");
		const auto rlo = QString(QChar(0x202E));
		QTest::newRow("override") << "folder/photo" + rlo + "gnp.exe" << "photognp.exe" << "photognp.exe";
		QTest::newRow("embedding and isolates") << QString::fromUtf8("x/a\u202Bb\u202C\u2067c\u2069.txt")
			<< "abc.txt" << "abc.txt";
		QTest::newRow("parent") << "folder/.." << ".." << "_";
		QTest::newRow("controls") << QString::fromUtf8("x/a\tb\rc.txt") << QString::fromUtf8("a\tb\rc.txt")
			<< "a_b_c.txt";
		QTest::newRow("long") << "x/" + QString(1000, 'n') + ".pdf" << QString(1000, 'n') + ".pdf"
			<< QString(251, 'n') + ".pdf";
		QTest::newRow("plain") << QString::fromUtf8("x/Отчёт 2026.docx") << QString::fromUtf8("Отчёт 2026.docx")
			<< QString::fromUtf8("Отчёт 2026.docx");
	}
	void peerFileNames() {
		QFETCH(QString, uri);
		QFETCH(QString, shown);
		QFETCH(QString, saved);
		auto a = attachment("key-name");
		a.srcUri = uri;
		const auto document = App::storeDocumentRecord("dn-" + QString(QTest::currentDataTag()), a, false, 5);
		QCOMPARE(document->name, shown);
		QCOMPARE(safeFileName(document->name), saved);
		QCOMPARE(safeFileName(uri.mid(uri.lastIndexOf('/') + 1)), saved);
	}

	// A file or video of 4 GiB and more keeps its size: cut to 32 bits, 5 GiB read as 1 GiB and
	// 3 GiB as a negative count.
	void largeSizes_data() {
		QTest::addColumn<qint64>("size");
		QTest::newRow("3 GiB") << (qint64(3) << 30);
		QTest::newRow("5 GiB") << (qint64(5) << 30);
		QTest::newRow("largest") << std::numeric_limits<qint64>::max() / 2;
	}
	void largeSizes() {
		QFETCH(qint64, size);
		const auto id = QString::number(size);
		auto a = attachment("key-large", 320, 240);
		a.size = size;
		a.srcUri = "folder/large.bin";
		QCOMPARE(App::storeDocumentRecord("d-" + id, a, false, 5)->size, size);
		QCOMPARE(App::storeVideoRecord("v-" + id, a, false, 5)->size, size);
		QCOMPARE(App::storeAudioRecord("a-" + id, a, false, 5, QString())->size, uint64(size));
	}

	// Seconds travel in 16 bits that are never negative: a clip of ten hours is not one of -29536
	// seconds, shown as 0:00.
	void longDurations() {
		auto a = attachment("key-long", 320, 240);
		a.audioLength = qint16(36000);
		QCOMPARE(App::storeVideoRecord("v-long", a, false, 5)->duration, 36000);
		QCOMPARE(App::storeAudioRecord("a-long", a, false, 5, QString())->duration, 36000);
	}

	void webPages() {
		QCOMPARE(App::articleSiteName("https://x.weixin.sina.example/"), lang(lng_msg_article_site_wechat));
		QCOMPARE(App::articleSiteName("https://sina.example/"), lang(lng_msg_article_site_sina));
		QCOMPARE(App::articleSiteName("https://Weixin.example/"), lang(lng_msg_article_site_unknow));
		std::unique_ptr<WebPageData> share(App::createShareWebPage("s1",
			"{\"px_share_web_url\":\" https://a.example/x \",\"px_share_app_name\":\"App\",\"px_share_web_title\":\"T\"}"));
		QCOMPARE(share->url, QStringLiteral("https://a.example/x"));
		QCOMPARE(share->siteName, QStringLiteral("App"));
		QCOMPARE(share->type, 2);
		QCOMPARE(share->pendingState, -1);
		std::unique_ptr<WebPageData> broken(App::createShareWebPage("s2", "{not json"));
		QVERIFY(broken->url.isEmpty() && broken->title.isEmpty());
		QCOMPARE(webPageType("photo"), 0);
		QCOMPARE(webPageType("video"), 1);
		QCOMPARE(webPageType("other"), 3);
	}

	// Signing out leaves no record behind, plain files included: the next account starts clean.
	void clearStorageDropsEveryRecord() {
		App::photoRecord("p");
		App::videoRecord("v");
		App::documentRecord("d");
		App::normalFileRecord("n")->name = "secret.pdf";
		App::webPageRecord("w");
		QVERIFY(App::mediaRecordsCount() >= 5);
		App::allHistories().clearAll();
		QCOMPARE(App::mediaRecordsCount(), 0);
		QVERIFY(App::normalFileRecord("n")->name.isEmpty());
	}

	// The notification settings stay reachable after a sign-out, with their first values.
	void notifySettingsSurviveSignOut() {
		globalNotifyAll.mute = 5;
		resetNotifySettings();
		QVERIFY(globalNotifyAllPtr && globalNotifyUsersPtr && globalNotifyChatsPtr);
		QCOMPARE(globalNotifyAllPtr->mute, 0);
		QCOMPARE(globalNotifyAllPtr->sound, std::string("default"));
	}

	// The composer's cursor kept with a draft and put back: a backward selection as it was, through
	// the local store's form; a composer whose text fitted goes to the end once its text scrolls;
	// the lock holds exactly while the record is applied; a place past a shorter text stands at its end.
	void composerCursor() {
		struct Chat : InputsTest::ChatScreen {
			void fieldCursorChanged() override {
				locks.push_back(lock);
			}
			bool lock = false;
			QList<bool> locks;
		} chat;
		InputToolBar bar(nullptr, &chat, st::taMsgField);
		bar.resize(600, 100);
		bar.updateControls();
		bar.show();
		QVERIFY(QTest::qWaitForWindowExposed(&bar));
		bar.setText(QStringLiteral("hello world"));
		auto cursor = bar.textCursor();
		cursor.setPosition(8);
		cursor.setPosition(2, QTextCursor::KeepAnchor);
		bar.setTextCursor(cursor);
		const ComposerCursorState kept(&bar);
		QCOMPARE(kept.position, 2);
		QCOMPARE(kept.anchor, 8);
		QCOMPARE(kept.scroll, 0x7fffff);

		const ComposerCursorState back(kept.stored());
		cursor.setPosition(0);
		bar.setTextCursor(cursor);
		chat.locks.clear();
		back.applyTo(&bar, &chat.lock);
		QCOMPARE(bar.textCursor().selectedText(), QStringLiteral("llo wo"));
		QCOMPARE(bar.textCursor().position(), 2);
		QVERIFY(!chat.locks.isEmpty());
		QVERIFY(!chat.locks.contains(false));
		QVERIFY(!chat.lock);

		const auto scrollBar = bar.text()->field()->verticalScrollBar();
		bar.setText(QStringLiteral("line\n").repeated(200));
		QTRY_VERIFY(scrollBar->maximum() > 0);
		scrollBar->setValue(0);
		back.applyTo(&bar, nullptr);
		QCOMPARE(scrollBar->value(), scrollBar->maximum());
		QCOMPARE(bar.textCursor().anchor(), 8);
		scrollBar->setValue(scrollBar->maximum() / 2);
		QCOMPARE(ComposerCursorState(&bar).scroll, scrollBar->maximum() / 2);

		bar.setText(QStringLiteral("hi"));
		ComposerCursorState far(Local::DraftCursor{ 40, 30, 0 });
		far.applyTo(&bar, nullptr);
		QCOMPARE(bar.textCursor().position(), 2);
		QVERIFY(!bar.textCursor().hasSelection());
	}

	// Without a shell a box handed to the shell host is destroyed unseen: its destructor runs
	// (so its children and connections go with it), not only its memory is freed.
	// Saving a file under another name asks first when the chosen name drops the suffix of the
	// file's own name; a name without a dot never asks. Without the question the download starts.
	void saveAsAsksForAnotherSuffix_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("chosen");
		QTest::addColumn<bool>("asked");
		QTest::newRow("other suffix") << "report.docx" << "report.pdf" << true;
		QTest::newRow("no suffix") << "report.docx" << "report" << true;
		QTest::newRow("same suffix") << "report.docx" << "copy.docx" << false;
		QTest::newRow("name without a dot") << "README" << "notes.txt" << false;
	}
	void saveAsAsksForAnotherSuffix() {
		QFETCH(QString, name);
		QFETCH(QString, chosen);
		QFETCH(bool, asked);
		QTemporaryDir dir;
		struct Dialogs : GuiHost {
			QString answer;
			QWidget *fileDialogParent() override {
				return nullptr;
			}
			QStringList runFileDialog(QWidget *, const QString &, const QString &, const QString &, int) override {
				return { answer };
			}
		} dialogs;
		dialogs.answer = dir.filePath(chosen);
		setGuiHost(&dialogs);
		struct Shell : BoxLayerHost {
			QStringList boxes;
			void confirmOpen(const QString &text, const QString &, std::function<void()>) override {
				boxes.push_back(text);
			}
		} shell;
		setBoxLayerHost(&shell);
		auto a = attachment("key-save-as");
		a.srcUri = "folder/" + name;
		const auto document = App::storeDocumentRecord("sa-" + QString(QTest::currentDataTag()), a, false, 5);
		QCOMPARE(document->name, name);
		DocumentSaveAsLink(document).onClick(Qt::LeftButton);
		setBoxLayerHost(nullptr);
		setGuiHost(nullptr);
		QCOMPARE(shell.boxes, asked ? QStringList{ lang(lng_file_save_as_suffix_info) } : QStringList());
		QCOMPARE(document->loader != nullptr, !asked);
		document->cancel(false);
	}

	void shellDefaultsDestroyBoxes_data() {
		QTest::addColumn<int>("part");
		QTest::newRow("show") << 0;
		QTest::newRow("replace") << 1;
		QTest::newRow("modal") << 2;
	}
	void shellDefaultsDestroyBoxes() {
		QFETCH(int, part);
		struct Box : LayeredWidget {
			void onParentResize() override {}
		};
		auto box = new Box;
		auto child = QPointer<QObject>(new QObject(box));
		auto destroyed = false;
		connect(box, &QObject::destroyed, this, [&] { destroyed = true; });
		switch (part) {
		case 0: boxLayerHost().showBox(box); break;
		case 1: boxLayerHost().replaceBox(box); break;
		default: boxLayerHost().showModalBox(box); break;
		}
		QVERIFY(destroyed);
		QVERIFY(!child);
	}
};

QTEST_MAIN(RegistryTest)
#include "tst_registry.moc"
