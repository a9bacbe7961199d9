// The enterprise server search box as the enterprise field of the login screens sees it: only texts
// that cannot change the discovery address are searched, a server found can be picked and the box
// then closes itself, and a failed search leaves the server chosen before in place.
#include "intro/enterprisebox.h"
#include "guitestsupport.h"

#include "boxes/confirmbox.h"
#include "cloudfile/cloudfilemanager.h"
#include "core/settings.h"
#include "storage/localstorage.h"
#include "storage/localstorage_p.h"
#include "testsupport.h"
#include "gui/animation.h"
#include "gui/flatbutton.h"
#include "gui/inputs/countryinput.h"
#include "gui/guihost.h"
#include "gui/inputs/inputfield.h"
#include "model/images.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppserver.h"

#include <QApplication>
#include <QBuffer>
#include <QPointer>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The login screens' wiring: the field opens this box and reads the server record.
class Host : public GuiHost {
public:
	void showBox(QWidget *box) override {
		shown = box;
		box->setAttribute(Qt::WA_DeleteOnClose);
		box->show();
	}
	QWidget *createEnterpriseBox() override {
		return new EnterpriseBox();
	}
	QString enterpriseName() override {
		return Xmpp::server()->serverName;
	}
	QPointer<QWidget> shown;
};

void type(InputField *field, const QString &text) {
	field->setText(QString());
	QTest::keyClicks(field->editor(), text);
}

// Enter searches only while the field has the focus.
bool focusField(EnterpriseBox &box) {
	box.show();
	QApplication::setActiveWindow(&box);
	box.field()->setFocus();
	return QTest::qWaitForWindowActive(&box) && box.field()->editor()->hasFocus();
}

// An HTTPS server on the loopback whose certificate nobody trusts (made for the test).
class UntrustedServer : public QTcpServer {
public:
	bool start(const QString &folder) {
		const auto key = folder + "/key.pem", cert = folder + "/cert.pem";
		if (QProcess::execute("openssl", { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
				cert, "-days", "1", "-subj", "/CN=127.0.0.1" }) != 0) {
			return false;
		}
		QFile keyFile(key), certFile(cert);
		if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) {
			return false;
		}
		_key = QSslKey(keyFile.readAll(), QSsl::Rsa);
		_cert = QSslCertificate(certFile.readAll());
		return !_key.isNull() && !_cert.isNull() && listen(QHostAddress::LocalHost);
	}

protected:
	void incomingConnection(qintptr handle) override {
		auto socket = new QSslSocket(this);
		socket->setSocketDescriptor(handle);
		socket->setPrivateKey(_key);
		socket->setLocalCertificate(_cert);
		socket->startServerEncryption();
	}

private:
	QSslKey _key;
	QSslCertificate _cert;
};

// A plain HTTP server on the loopback answering every request with one body.
class PictureServer : public QTcpServer {
public:
	bool start(const QByteArray &body) {
		_body = body;
		return listen(QHostAddress::LocalHost);
	}
	QString url(const QString &path) const {
		return QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(path);
	}
	int requests = 0;

protected:
	void incomingConnection(qintptr handle) override {
		auto socket = new QTcpSocket(this);
		socket->setSocketDescriptor(handle);
		connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
			if (!socket->readAll().contains("\r\n\r\n")) {
				return;
			}
			++requests;
			socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
				+ QByteArray::number(_body.size()) + "\r\nConnection: close\r\n\r\n" + _body);
			socket->disconnectFromHost();
		});
		connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
	}

private:
	QByteArray _body;
};

QByteArray png(const QImage &image) {
	QByteArray result;
	QBuffer buffer(&result);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "PNG");
	return result;
}

} // namespace

class EnterpriseBoxTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		QVERIFY(GuiTest::startWidgetLayer());
		setGuiHost(&_host);
		cloudFileManagerInit();
	}
	void cleanupTestCase() {
		cloudFileManagerDeinit();
		setGuiHost(nullptr);
		GuiTest::stopWidgetLayer();
	}

	void searchableTexts_data() {
		QTest::addColumn<QString>("typed");
		QTest::addColumn<bool>("searched");
		QTest::newRow("address with spaces around") << " 127.0.0.1 " << true;
		QTest::newRow("domain") << "pexi.example.com" << true;
		QTest::newRow("server id") << "pexitest" << true;
		QTest::newRow("empty") << "" << false;
		QTest::newRow("hyphen") << "pexi-test" << false;
		QTest::newRow("underscore") << "pexi_test" << false;
		QTest::newRow("port") << "127.0.0.1:443" << false;
		QTest::newRow("path") << "evil.example/x?y" << false;
	}

	// Anything else opens the invalid-text box and sends nothing.
	void searchableTexts() {
		QFETCH(QString, typed);
		QFETCH(bool, searched);
		EnterpriseBox box;
		QVERIFY(focusField(box));
		QSignalSpy searching(&box, &EnterpriseBox::eServerSearching);
		type(box.field(), typed);
		QTest::keyClick(box.field()->editor(), Qt::Key_Return);
		QCOMPARE(searching.count(), searched ? 1 : 0);
		const auto inform = qobject_cast<InformBox *>(_host.shown.data());
		QCOMPARE(inform != nullptr, !searched);
		if (inform) {
			inform->close();
			delete inform;
		}
		if (searched) {
			emit Xmpp::xmppManager()->serverDiscoverFailed();
		}
	}

	// The server chosen before stays chosen when a new search fails; a failed search shows its
	// error under the field, hides Select, and typing clears the error.
	void failedSearchKeepsTheServer() {
		TestSupport::TempDir working;
		cSetWorkingDir(working.path() + '/');
		const auto saved = QStringLiteral(R"({"xmpp":{"ip":"10.1.2.3","domain":"pexi.test","port":5222},)"
			R"("serverinfo":{"id":"old","name":"Old server"}})");
		QVERIFY(Xmpp::server()->parseServerInfo(saved.toUtf8()));
		Local::setServerConfig(saved);
		Local::setEnterpriseName("old", false);

		EnterpriseBox box;
		QVERIFY(focusField(box));
		type(box.field(), "10.9.9.9");
		QTest::keyClick(box.field()->editor(), Qt::Key_Return);
		QVERIFY(Local::serverConfig().isEmpty());
		emit Xmpp::xmppManager()->serverDiscoverFailed();
		QCOMPARE(Local::serverConfig(), saved);
		QCOMPARE(Local::enterpriseName(), QString("old"));
		QCOMPARE(Xmpp::server()->xmppHost, QString("10.1.2.3"));
		QCOMPARE(Xmpp::server()->serverName, QString("Old server"));
		QCOMPARE(box.error(), QString("Invalid IP/domain/ID"));
		QVERIFY(box.selectButton()->isHidden());
		QTest::keyClicks(box.field()->editor(), "1");
		QVERIFY(box.error().isEmpty());

		Local::finish();
		Local::internal::resetState();
		cSetWorkingDir(QString());
	}

	// A search that fails says why: nothing answers at the address, or the server's certificate is
	// not trusted; only other failures call the text invalid.
	void failureWords_data() {
		QTest::addColumn<bool>("listening");
		QTest::addColumn<QString>("words");
		QTest::newRow("nothing answers") << false << "Cannot connect to server. Please try again.";
		QTest::newRow("untrusted certificate") << true << "The server's certificate is not trusted";
	}
	void failureWords() {
		QFETCH(bool, listening);
		QFETCH(QString, words);
		TestSupport::TempDir working;
		cSetWorkingDir(working.path() + '/');
		UntrustedServer server;
		quint16 port = 0;
		if (listening) {
			QVERIFY(server.start(working.path()));
			port = server.serverPort();
		} else {
			port = TestSupport::freeLoopbackPort();
		}
		QVERIFY(port);
		EnterpriseBox box;
		QVERIFY(focusField(box));
		QSignalSpy failed(Xmpp::xmppManager(), &Xmpp::XmppManager::serverDiscoverFailed);
		Xmpp::server()->discoverServer(QStringLiteral("127.0.0.1:%1").arg(port));
		QVERIFY(failed.wait(20000));
		QCOMPARE(box.error(), words);
		QVERIFY(box.selectButton()->isHidden());

		Local::finish();
		Local::internal::resetState();
		cSetWorkingDir(QString());
	}

	void pickTheServerFound() {
		EnterpriseInput input(nullptr, st::introCountry);
		QSignalSpy changed(&input, &EnterpriseInput::enterpriseChanged);
		QSignalSpy closed(&input, &EnterpriseInput::enterpriseBoxCloed);
		QTest::mouseClick(&input, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
		const auto box = qobject_cast<EnterpriseBox *>(_host.shown.data());
		QVERIFY(box);
		QVERIFY(box->selectButton()->isHidden());

		// A host on the loopback: the discovery cannot answer before the test plays the answer.
		QVERIFY(focusField(*box));
		type(box->field(), "127.0.0.1");
		QTest::keyClick(box->field()->editor(), Qt::Key_Return);
		QCOMPARE(changed.count(), 1);
		QCOMPARE(input.displayedText(), QString("Choose Server"));

		Xmpp::server()->serverName = "Example <b>Corporation</b>";
		emit Xmpp::xmppManager()->serverDiscoverSucceed();
		QVERIFY(!box->selectButton()->isHidden());
		QVERIFY(box->found());
		QCOMPARE(box->foundName(), QString("Example <b>Corporation</b>"));

		emit box->selectButton()->clicked();
		QCOMPARE(changed.count(), 2);
		QCOMPARE(input.displayedText(), QString("Example <b>Corporation</b>"));
		QTRY_VERIFY(_host.shown.isNull());
		QCOMPARE(closed.count(), 1);
	}

	// The server found shows its logo, fetched from the address its configuration names and
	// decoded at the size drawn; a logo past the bound, or none at all, leaves the blank picture.
	void serverLogo_data() {
		QTest::addColumn<int>("kind"); // 0 a logo, 1 a body past the bound, 2 no address
		QTest::newRow("logo") << 0;
		QTest::newRow("past the bound") << 1;
		QTest::newRow("none") << 2;
	}
	void serverLogo() {
		QFETCH(int, kind);
		TestSupport::TempDir working;
		cSetWorkingDir(working.path() + '/');
		QImage red(900, 600, QImage::Format_RGB32);
		red.fill(QColor(200, 20, 20));
		auto body = png(red);
		if (kind == 1) {
			body += QByteArray(3 * EnterpriseBox::kLogoMaxBytes, '\0');
		}
		PictureServer pictures;
		QVERIFY(pictures.start(body));
		EnterpriseBox box;
		box.show();
		QVERIFY(QTest::qWaitForWindowExposed(&box));
		// A discovery's success, whoever started it, fills the box.
		const auto server = Xmpp::server();
		server->serverId = QStringLiteral("corp");
		server->serverName = QStringLiteral("Corporation");
		server->serverLogoUrl = (kind == 2) ? QString() : pictures.url(QStringLiteral("logo.png"));
		emit Xmpp::xmppManager()->serverDiscoverSucceed();
		QVERIFY(box.found());
		const auto centre = [&] {
			const auto shot = box.grab().toImage();
			// The logo's circle: left of the name, in the row below the explanation.
			const auto size = int(st::dlgPhotoSize);
			const auto top = box.field()->y() + box.field()->height() + st::passcodePadding.bottom() + st::passcodeSkip;
			for (auto y = top; y < shot.height() - size; ++y) {
				const auto pixel = QColor(shot.pixel(int(st::boxPadding.left()) + size / 2, y + size / 2));
				if (pixel.red() > 150 && pixel.green() < 80) {
					return true;
				}
			}
			return false;
		};
		if (kind == 0) {
			QVERIFY(box.logo());
			QTRY_VERIFY_WITH_TIMEOUT(box.logo()->isLoaded() && box.logo()->dataWidth() > 0, 10000);
			// Decoded to cover the circle it is drawn in, not at its own 900 x 600.
			const auto side = int(st::dlgPhotoSize) * qMax(cIntRetinaFactor(), 1);
			QCOMPARE(QSize(box.logo()->dataWidth(), box.logo()->dataHeight()), QSize(side * 3 / 2, side));
			QTRY_VERIFY(centre());
			QCOMPARE(pictures.requests, 1);
		} else if (kind == 1) {
			QVERIFY(box.logo());
			QTRY_VERIFY_WITH_TIMEOUT(box.logo()->isLoaded(), 10000);
			QCOMPARE(box.logo()->dataWidth(), 0);
			QVERIFY(!centre());
		} else {
			QVERIFY(!box.logo());
			QVERIFY(!centre());
		}
		server->serverLogoUrl.clear();
		server->serverId.clear();
		Local::finish();
		Local::internal::resetState();
		cSetWorkingDir(QString());
	}

private:
	Host _host;
};

QTEST_MAIN(EnterpriseBoxTest)
#include "tst_enterprisebox.moc"
