#include "apptestsupport.h"

#include "app/update/autoupdater.h"
#include "app/update/installedversion.h"
#include "heapuse.h"
#include "smalldisk.h"
#include "versionnote.h"

#include "http/cloudsession.h"

#include "core/elf_machine.h"
#include "core/modules.h"
#include "core/settings.h"
#include "core/version.h"

#include <QtTest>
#include <QDataStream>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <elf.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList gMessages;

TestSupport::SmallDisk gDisk;
constexpr qint64 kDiskBytes = 16 * 1024 * 1024;

void collect(QtMsgType, const QMessageLogContext &, const QString &text) {
	gMessages << text;
}

struct Record {
	QString name;
	QByteArray data;
	bool executable = false;
	qint64 sizeDelta = 0;
};

// How a test package is made; every field left alone gives a good package.
struct PackageRecipe {
	quint32 version = AppVersion + 1;
	QList<Record> records;
	int lengthDelta = 0;
	bool twoStreams = false;
	bool truncateContent = false;
	bool badDigest = false;
	QString key = "release";
};

QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray()) {
	QProcess process;
	process.start(program, arguments);
	if (!process.waitForStarted(10000)) {
		return QByteArray();
	}
	process.write(input);
	process.closeWriteChannel();
	process.waitForFinished(30000);
	return process.readAllStandardOutput();
}

QByteArray readFile(const QString &path) {
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data) {
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

int modeOf(const QString &path) {
	struct stat st = {};
	return (::stat(QFile::encodeName(path).constData(), &st) == 0) ? int(st.st_mode & 0777) : -1;
}

QByteArray littleEndian(qint32 value) {
	QByteArray result;
	for (int i = 0; i < 4; ++i) {
		result.append(char((quint32(value) >> (8 * i)) & 0xFF));
	}
	return result;
}

// The start of a program file for that machine: an ELF header as a linker writes it (64 bytes,
// the machine in the file's byte order), then some code bytes.
QByteArray elfProgram(const ElfMachine::Kind &kind) {
	QByteArray result(64, '\0');
	result[0] = '\x7f';
	result[1] = 'E';
	result[2] = 'L';
	result[3] = 'F';
	result[EI_CLASS] = char(kind.elfClass);
	result[EI_DATA] = char(kind.byteOrder);
	result[EI_VERSION] = EV_CURRENT;
	const auto big = (kind.byteOrder == ELFDATA2MSB);
	result[big ? 17 : 16] = ET_EXEC;
	result[big ? 18 : 19] = char(kind.machine >> 8);
	result[big ? 19 : 18] = char(kind.machine & 0xFF);
	return result + QByteArray(200, '\x90');
}

ElfMachine::Kind ownMachine() {
	return ElfMachine::running();
}

// The processor of the other build: aarch64 for the x86-64 one and x86-64 for the arm64 one.
ElfMachine::Kind otherMachine() {
	auto result = ElfMachine::running();
	result.machine = (result.machine == EM_X86_64) ? EM_AARCH64 : EM_X86_64;
	return result;
}

// The names created directly in a folder while this stands (inotify), read when asked.
class CreatedNames {
public:
	explicit CreatedNames(const QString &folder)
	: _fd(inotify_init1(IN_NONBLOCK)) {
		_watch = (_fd >= 0) ? inotify_add_watch(_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO) : -1;
	}
	~CreatedNames() {
		if (_fd >= 0) {
			::close(_fd);
		}
	}
	bool watching() const {
		return _watch >= 0;
	}
	QStringList read() {
		QStringList result;
		alignas(inotify_event) char buffer[4096];
		for (;;) {
			const auto got = ::read(_fd, buffer, sizeof(buffer));
			if (got <= 0) {
				return result;
			}
			for (auto at = 0; at < got;) {
				const auto event = reinterpret_cast<const inotify_event *>(buffer + at);
				if (event->len && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
					result << QString::fromLocal8Bit(event->name);
				}
				at += int(sizeof(inotify_event) + event->len);
			}
		}
	}

private:
	int _fd = -1;
	int _watch = -1;
};

} // namespace

// Update packages made here with the xz and openssl command lines, checked and unpacked into a
// temporary working folder; the update check and the download against loopback HTTPS servers.
class UpdaterTest : public QObject {
	Q_OBJECT

private:
	TestSupport::TempDir _dir;
	QString _work;
	QString _exeDir;
	TestSupport::ServerProcess _server;
	TestSupport::ServerProcess _otherServer;
	quint16 _port = 0;
	quint16 _otherPort = 0;
	QString _served;

	QString keyPath(const QString &name) const {
		return _dir.filePath("keys/" + name + ".pem");
	}

	QByteArray publicKey(const QString &name) const {
		return run("openssl", { "rsa", "-in", keyPath(name), "-RSAPublicKey_out" });
	}

	QByteArray content(const PackageRecipe &recipe) const {
		QByteArray result;
		QDataStream stream(&result, QIODevice::WriteOnly);
		stream.setVersion(QDataStream::Qt_5_1);
		stream.setByteOrder(QDataStream::BigEndian);
		stream << recipe.version << quint32(recipe.records.size());
		for (const auto &record : recipe.records) {
			stream << record.name << quint32(record.data.size() + record.sizeDelta) << record.data << record.executable;
		}
		return result;
	}

	QByteArray package(const PackageRecipe &recipe) const {
		auto data = content(recipe);
		if (recipe.truncateContent) {
			data.chop(2);
		}
		QByteArray compressed;
		if (recipe.twoStreams) {
			const auto half = data.size() / 2;
			compressed = run("xz", { "-c", "--format=xz" }, data.left(half)) + run("xz", { "-c", "--format=xz" }, data.mid(half));
		} else {
			compressed = run("xz", { "-c", "--format=xz" }, data);
		}
		const auto tail = littleEndian(data.size() + recipe.lengthDelta) + compressed;
		auto digest = run("openssl", { "dgst", "-sha1", "-binary" }, tail);
		const auto signature = run("openssl", { "dgst", "-sha1", "-sign", keyPath(recipe.key) }, tail);
		if (recipe.badDigest) {
			digest[0] = char(digest[0] ^ 1);
		}
		return signature + digest + tail;
	}

	static PackageRecipe goodRecipe() {
		PackageRecipe recipe;
		recipe.records = {
			{ "bin/tool", "abc", true },
			{ "lib/data.bin", QByteArray(5000, '\x7f'), false },
			{ "Updater", elfProgram(ownMachine()), true },
		};
		return recipe;
	}

	QString updates() const {
		return _work + "zupdates";
	}

	void startServer(TestSupport::ServerProcess &server, quint16 &port) {
		port = TestSupport::freeLoopbackPort();
		QVERIFY(port);
		QVERIFY2(server.start("/usr/bin/python3", { TestSupport::sourcePath("tests/app/update_server.py"),
			QString::number(port), _dir.filePath("certs/server.pem"), _dir.filePath("certs/server.key"), _served },
			15000, 0, QRegularExpression("^ready$", QRegularExpression::MultilineOption)), server.output().constData());
	}

	QString origin(quint16 port) const {
		return QStringLiteral("https://127.0.0.1:%1").arg(port);
	}

	QStringList requests(TestSupport::ServerProcess &server) {
		QStringList result;
		for (const auto &line : QString::fromUtf8(server.output()).split('\n')) {
			if (line.startsWith("REQ ")) {
				result << line.mid(4);
			}
		}
		return result;
	}

	// Random bytes stay as large compressed: a package of a few megabytes.
	void makeLargePackage() {
		if (!QFileInfo::exists(_served + "/large.bin")) {
			auto large = goodRecipe();
			QByteArray noise(3 * 1024 * 1024, Qt::Uninitialized);
			QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
			large.records.push_back({ "lib/noise.bin", noise, false });
			QVERIFY(writeFile(_served + "/large.bin", package(large)));
		}
	}

	void setCheckAnswer(const QByteArray &json) {
		QVERIFY(writeFile(_served + "/check.json", json));
	}

	// The session as the HTTP client sees it: the application server on loopback and a token.
	class Session final : public cloudFile::SessionHost {
	public:
		quint16 port = 0;
		QString appServerHost() override { return QStringLiteral("127.0.0.1"); }
		quint16 appServerPort() override { return port; }
		QString accessToken() override { return QStringLiteral("tok-secret"); }
	};
	Session _session;

	void configure(UpdateChecker &) {
		_session.port = _port;
		cloudFile::setSessionHost(&_session);
	}

private slots:
	void initTestCase() {
		QVERIFY(_dir.isValid());
		_work = _dir.filePath("work/");
		_exeDir = _dir.filePath("program/");
		_served = _dir.filePath("served");
		QVERIFY(QDir().mkpath(_work) && QDir().mkpath(_exeDir) && QDir().mkpath(_served));
		QVERIFY(QDir().mkpath(_dir.filePath("keys")) && QDir().mkpath(_dir.filePath("certs")));
		for (const auto name : { "release", "dev", "other" }) {
			run("openssl", { "genrsa", "-traditional", "-out", keyPath(name), "1024" });
			QVERIFY(QFileInfo(keyPath(name)).size() > 0);
		}
		cSetUpdateReleaseKey(publicKey("release"));
		cSetUpdateDevKey(publicKey("release"));
		QVERIFY(cUpdateReleaseKey().startsWith("-----BEGIN RSA PUBLIC KEY-----"));
		cSetWorkingDir(_work);
		cSetExeDir(_exeDir);
		QVERIFY(cDevVersion());

		// A test authority and a server certificate for 127.0.0.1 that the client trusts.
		const auto certs = _dir.filePath("certs/");
		run("openssl", { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", certs + "ca.key", "-out", certs + "ca.pem",
			"-days", "2", "-subj", "/CN=Pexi Test CA" });
		run("openssl", { "req", "-newkey", "rsa:2048", "-nodes", "-keyout", certs + "server.key", "-out", certs + "server.csr",
			"-subj", "/CN=127.0.0.1" });
		QVERIFY(writeFile(certs + "ext.cnf", "subjectAltName=IP:127.0.0.1\n"));
		run("openssl", { "x509", "-req", "-in", certs + "server.csr", "-CA", certs + "ca.pem", "-CAkey", certs + "ca.key",
			"-CAcreateserial", "-out", certs + "server.pem", "-days", "2", "-extfile", certs + "ext.cnf" });
		const auto authority = QSslCertificate::fromPath(certs + "ca.pem");
		QCOMPARE(authority.size(), 1);
		auto ssl = QSslConfiguration::defaultConfiguration();
		ssl.setCaCertificates(ssl.caCertificates() + authority);
		QSslConfiguration::setDefaultConfiguration(ssl);

		startServer(_server, _port);
		startServer(_otherServer, _otherPort);
	}

	void init() {
		QDir(updates()).removeRecursively();
		gMessages.clear();
		qInstallMessageHandler(collect);
	}

	void cleanup() {
		qInstallMessageHandler(nullptr);
	}

	void versionText_data() {
		QTest::addColumn<uint>("version");
		QTest::addColumn<QString>("text");
		QTest::newRow("the next version") << 20219u << "2.2.19";
		QTest::newRow("this program's") << uint(AppVersion) << QString::fromLatin1(AppVersionStr);
		QTest::newRow("no patch") << 20300u << "2.3";
		QTest::newRow("a major only") << 30000u << "3.0";
		QTest::newRow("two-digit parts") << 21005u << "2.10.5";
	}

	void versionText() {
		QFETCH(uint, version);
		QFETCH(QString, text);
		QCOMPARE(updateVersionText(version), text);
	}

	// A good package lands in "zupdates/temp" with its files, modes, the version file and the ready
	// marker, and the package file is gone.
	void unpackGood() {
		const auto path = updates() + "/zupdate-1";
		QVERIFY(writeFile(path, package(goodRecipe())));
		QVERIFY2(unpackUpdatePackage(path, _work), qPrintable(gMessages.join('\n')));
		const auto temp = updates() + "/temp/";
		QCOMPARE(readFile(temp + "bin/tool"), QByteArray("abc"));
		QCOMPARE(modeOf(temp + "bin/tool") & 0111, 0111);
		QCOMPARE(modeOf(temp + "lib/data.bin") & 0111, 0);
		QCOMPARE(readFile(temp + "lib/data.bin"), QByteArray(5000, '\x7f'));
		QCOMPARE(readFile(temp + "ready"), QByteArray("1"));
		QVERIFY(!QFileInfo::exists(path));
		const auto text = updateVersionText(AppVersion + 1);
		QByteArray version = littleEndian(AppVersion + 1) + littleEndian(text.size() * 4);
		for (const auto ch : text) {
			version += littleEndian(ch.unicode());
		}
		QCOMPARE(readFile(temp + "zdata/version"), version);
	}

	void unpackTwoStreams() {
		auto recipe = goodRecipe();
		recipe.twoStreams = true;
		const auto path = updates() + "/zupdate-2";
		QVERIFY(writeFile(path, package(recipe)));
		QVERIFY2(unpackUpdatePackage(path, _work), qPrintable(gMessages.join('\n')));
		QCOMPARE(readFile(updates() + "/temp/bin/tool"), QByteArray("abc"));
	}

	// The development key is tried in a development build when the release key does not fit.
	void unpackDevelopmentKey() {
		cSetUpdateDevKey(publicKey("dev"));
		auto recipe = goodRecipe();
		recipe.key = "dev";
		const auto path = updates() + "/zupdate-3";
		QVERIFY(writeFile(path, package(recipe)));
		QVERIFY2(unpackUpdatePackage(path, _work), qPrintable(gMessages.join('\n')));
		cSetUpdateDevKey(publicKey("release"));
	}

	void unpackFailures_data() {
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QString>("message");
		auto make = [this](std::function<void(PackageRecipe &)> change) {
			auto recipe = goodRecipe();
			change(recipe);
			return package(recipe);
		};
		const auto header = package(goodRecipe()).left(152);
		QTest::newRow("header only") << header << "Update Error: bad compressed size: 152";
		QTest::newRow("digest") << make([](PackageRecipe &s) { s.badDigest = true; }) << "Update Error: bad SHA1 hash of update file!";
		QTest::newRow("other key") << make([](PackageRecipe &s) { s.key = "other"; }) << "Update Error: bad RSA signature of update file!";
		QTest::newRow("length one more") << make([](PackageRecipe &s) { s.lengthDelta = 1; }) << "Error in decompression, 1 bytes free left in _out of";
		QTest::newRow("length one less") << make([](PackageRecipe &s) { s.lengthDelta = -1; }) << "Error in decompression, ";
		QTest::newRow("same version") << make([](PackageRecipe &s) { s.version = AppVersion; })
			<< "Update Error: downloaded version 20218 is not greater, than mine 20218";
		QTest::newRow("version above int32") << make([](PackageRecipe &s) { s.version = 2147483648u; })
			<< "Update Error: downloaded version 2147483648 is not greater, than mine 20218";
		QTest::newRow("empty") << make([](PackageRecipe &s) { s.records.clear(); }) << "Update Error: update is empty!";
		QTest::newRow("stream ends in a record") << make([](PackageRecipe &s) { s.truncateContent = true; })
			<< "Update Error: cant read file from downloaded stream, status: 1";
		QTest::newRow("size mismatch") << make([](PackageRecipe &s) { s.records[0].sizeDelta = 1; })
			<< "Update Error: bad file size 4 not matching data size 3";
		QTest::newRow("parent folder") << make([](PackageRecipe &s) { s.records.push_back({ "../../escaped", "x", false }); })
			<< "Update Error: bad file name '../../escaped' in update";
		QTest::newRow("absolute") << make([](PackageRecipe &s) { s.records.push_back({ "/tmp/escaped", "x", false }); })
			<< "Update Error: bad file name '/tmp/escaped' in update";
		QTest::newRow("parent inside") << make([](PackageRecipe &s) { s.records.push_back({ "bin/../../escaped", "x", false }); })
			<< "Update Error: bad file name 'bin/../../escaped' in update";
		QTest::newRow("backslash") << make([](PackageRecipe &s) { s.records.push_back({ "..\\escaped", "x", false }); })
			<< "Update Error: bad file name '..\\escaped' in update";
	}

	// Every failure is logged, removes the whole "zupdates" and writes nothing outside it.
	void unpackFailures() {
		QFETCH(QByteArray, bytes);
		QFETCH(QString, message);
		const auto path = updates() + "/zupdate-9";
		QVERIFY(writeFile(path, bytes));
		QVERIFY(!unpackUpdatePackage(path, _work));
		QVERIFY2(gMessages.join('\n').contains(message), qPrintable(gMessages.join('\n')));
		QVERIFY(!QDir(updates()).exists());
		QVERIFY(!QFileInfo::exists(_work + "escaped") && !QFileInfo::exists(_dir.filePath("escaped")));
	}

	// A package the tester picks in test mode passes the same checks as a download, and the
	// tester's file is left in place.
	void localTestPackage_data() {
		QTest::addColumn<QString>("key");
		QTest::addColumn<bool>("good");
		QTest::newRow("signed") << "release" << true;
		QTest::newRow("signed by another key") << "other" << false;
	}
	void localTestPackage() {
		QFETCH(QString, key);
		QFETCH(bool, good);
		auto recipe = goodRecipe();
		recipe.key = key;
		const auto path = _dir.filePath("picked/package.bin");
		QVERIFY(writeFile(path, package(recipe)));
		cSetTestMode(true);
		UpdateChecker checker;
		QSignalSpy ready(&checker, SIGNAL(ready()));
		QSignalSpy failed(&checker, SIGNAL(failed()));
		checker.startTestPackage(path);
		QTRY_VERIFY_WITH_TIMEOUT(ready.size() + failed.size() == 1, 20000);
		cSetTestMode(false);
		QCOMPARE(ready.size(), good ? 1 : 0);
		QCOMPARE(QFileInfo::exists(updates() + "/temp/ready"), good);
		QVERIFY(QFileInfo::exists(path));
		if (!good) {
			QVERIFY2(gMessages.join('\n').contains("Update Error: bad RSA signature of update file!"),
				qPrintable(gMessages.join('\n')));
		}
	}

	// The prepared update and the updater placed for the restart, or the folder removed.
	void checkReady() {
		// Nothing prepared: nothing happens.
		QVERIFY(writeFile(updates() + "/zupdate-5", "partial"));
		QVERIFY(!checkReadyUpdate());
		QVERIFY(QFileInfo::exists(updates() + "/zupdate-5"));

		// A prepared update that carries its updater: it replaces the installed one.
		QVERIFY(writeFile(_exeDir + "Updater", "old updater"));
		const auto path = updates() + "/zupdate-1";
		QVERIFY(writeFile(path, package(goodRecipe())));
		QVERIFY(unpackUpdatePackage(path, _work));
		QVERIFY(checkReadyUpdate());
		QCOMPARE(readFile(_exeDir + "Updater"), elfProgram(ownMachine()));
		QCOMPARE(modeOf(_exeDir + "Updater") & 0111, 0111);
		QVERIFY(!QFileInfo::exists(updates() + "/temp/Updater"));
		QVERIFY(QFileInfo::exists(updates() + "/temp/ready"));

		// Without an updater in the package the installed one stays.
		auto recipe = goodRecipe();
		recipe.records.removeLast();
		QVERIFY(writeFile(path, package(recipe)));
		QVERIFY(unpackUpdatePackage(path, _work));
		QVERIFY(checkReadyUpdate());
		QCOMPARE(readFile(_exeDir + "Updater"), elfProgram(ownMachine()));

		// No updater anywhere: unusable.
		QFile::remove(_exeDir + "Updater");
		QVERIFY(writeFile(path, package(recipe)));
		QVERIFY(unpackUpdatePackage(path, _work));
		QVERIFY(!checkReadyUpdate());
		QVERIFY(!QDir(updates()).exists());

		// A version file too short, or of this version: removed.
		QVERIFY(writeFile(updates() + "/temp/ready", "1"));
		QVERIFY(writeFile(updates() + "/temp/zdata/version", "ab"));
		QVERIFY(!checkReadyUpdate());
		QVERIFY(gMessages.join('\n').contains("Update Error: cant read version from file"));
		QVERIFY(!QDir(updates()).exists());
		QVERIFY(writeFile(updates() + "/temp/ready", "1"));
		QVERIFY(writeFile(updates() + "/temp/zdata/version", littleEndian(AppVersion)));
		QVERIFY(!checkReadyUpdate());
		QVERIFY(!QDir(updates()).exists());
	}

	// A package whose programs are for another processor, or are no programs, is refused before
	// anything is written, also when that record comes after programs of this machine: the update
	// fails (no restart to install it is offered), with the reason logged, nothing of it lands in
	// "zupdates/" but the package, and the installed programs stay as they are. The other processor
	// is aarch64 for the x86-64 build, x86-64 for the arm64 one (run under qemu).
	void foreignPrograms_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QByteArray>("data");
		QTest::addColumn<QString>("message");
		const auto own = ElfMachine::name(ownMachine());
		const auto other = ElfMachine::name(otherMachine());
		const auto of = [&](const QString &name, const QString &kind) {
			return QStringLiteral("Update Error: '%1' in update is for %2, not for this %3 machine").arg(name, kind, own);
		};
		QTest::newRow("client of the other processor") << "pexichat" << elfProgram(otherMachine()) << of("pexichat", other);
		QTest::newRow("updater of the other processor") << "Updater" << elfProgram(otherMachine()) << of("Updater", other);
		QTest::newRow("web-view program of the other processor") << "PexiWebBroswer/PexiChatWebBroswer"
			<< elfProgram(otherMachine()) << of("PexiWebBroswer/PexiChatWebBroswer", other);
		QTest::newRow("module of the other processor") << "pexichat-sip.so" << elfProgram(otherMachine()) << of("pexichat-sip.so", other);
		auto narrow = ownMachine();
		narrow.elfClass = ELFCLASS32;
		QTest::newRow("32-bit client") << "pexichat" << elfProgram(narrow) << of("pexichat", ElfMachine::name(narrow));
		auto big = ownMachine();
		big.byteOrder = ELFDATA2MSB;
		QTest::newRow("big-endian client") << "pexichat" << elfProgram(big) << of("pexichat", ElfMachine::name(big));
		QTest::newRow("client that is no program") << "pexichat" << QByteArray("#!/bin/sh\nexit 0\n")
			<< QStringLiteral("Update Error: 'pexichat' in update is no program for this %1 machine").arg(own);
		QTest::newRow("updater cut inside its header") << "Updater" << elfProgram(ownMachine()).left(19)
			<< QStringLiteral("Update Error: 'Updater' in update is no program for this %1 machine").arg(own);
		QTest::newRow("client of this processor") << "pexichat" << elfProgram(ownMachine()) << QString();
		QTest::newRow("this build's updater") << "Updater" << readFile(qEnvironmentVariable("PEXI_UPDATER_BIN")) << QString();
	}

	void foreignPrograms() {
		QFETCH(QString, name);
		QFETCH(QByteArray, data);
		QFETCH(QString, message);
		const auto refused = !message.isEmpty();
		QVERIFY(!data.isEmpty());
		QVERIFY(writeFile(_exeDir + "pexichat", "installed client"));
		QVERIFY(writeFile(_exeDir + "Updater", "installed updater"));
		// A module of this machine and plain files ahead of the record of the row.
		auto recipe = goodRecipe();
		recipe.records.removeLast();
		recipe.records.push_back({ "pexichat-core.so", elfProgram(ownMachine()), true });
		recipe.records.push_back({ name, data, true });
		const auto path = _dir.filePath("picked/foreign.bin");
		QVERIFY(writeFile(path, package(recipe)));
		QVERIFY(QDir().mkpath(updates()));
		CreatedNames created(updates());
		QVERIFY(created.watching());

		// As the about box's test action unpacks it: the state stays idle when refused.
		cSetTestMode(true);
		UpdateChecker checker;
		QSignalSpy ready(&checker, SIGNAL(ready()));
		QSignalSpy failed(&checker, SIGNAL(failed()));
		checker.startTestPackage(path);
		QTRY_VERIFY_WITH_TIMEOUT(ready.size() + failed.size() == 1, 20000);
		cSetTestMode(false);
		const auto log = gMessages.join('\n');
		QCOMPARE(failed.size(), refused ? 1 : 0);
		QCOMPARE(checker.updatingState(), refused ? 0 : 2);
		// Beside the copy of the picked package (made where a download goes), the prepared folder
		// comes only for a package that is taken.
		const auto names = created.read();
		QVERIFY2(names.contains("ztestpackage"), qPrintable(names.join(' ')));
		QCOMPARE(names.contains("temp"), !refused);
		if (refused) {
			QVERIFY2(log.contains(message), qPrintable(log));
			QVERIFY(!QDir(updates()).exists());
			// The restart actions find nothing to install and replace nothing.
			QVERIFY(!checkReadyUpdate());
		} else {
			QVERIFY2(!log.contains("Update Error"), qPrintable(log));
			QCOMPARE(readFile(updates() + "/temp/" + name), data);
			QCOMPARE(modeOf(updates() + "/temp/pexichat-core.so") & 0111, 0111);
			QVERIFY(checkReadyUpdate());
		}
		QCOMPARE(readFile(_exeDir + "pexichat"), QByteArray("installed client"));
		QCOMPARE(readFile(_exeDir + "Updater"), (refused || name != "Updater") ? QByteArray("installed updater") : data);
	}

	// A prepared folder that this program did not unpack is checked again before the updater is
	// replaced for the restart.
	void foreignPreparedUpdate() {
		QVERIFY(writeFile(_exeDir + "Updater", "installed updater"));
		const auto path = updates() + "/zupdate-1";
		QVERIFY(writeFile(path, package(goodRecipe())));
		QVERIFY(unpackUpdatePackage(path, _work));
		QVERIFY(writeFile(updates() + "/temp/pexichat", elfProgram(otherMachine())));
		QVERIFY(!checkReadyUpdate());
		QVERIFY2(gMessages.join('\n').contains(QStringLiteral("Update Error: 'pexichat' in update is for %1")
			.arg(ElfMachine::name(otherMachine()))), qPrintable(gMessages.join('\n')));
		QVERIFY(!QDir(updates()).exists());
		QCOMPARE(readFile(_exeDir + "Updater"), QByteArray("installed updater"));
	}

	// The updater copies the prepared update over a program folder, keeping modes, removes
	// "zupdates" and starts the client of that folder with the options it got.
	void updaterProgram() {
		TestSupport::TempDir dir;
		const auto program = dir.filePath("program/");
		const auto work = _work;
		QVERIFY(QDir().mkpath(program));
		QVERIFY(QFile::copy(qEnvironmentVariable("PEXI_UPDATER_BIN"), program + "Updater"));
		const auto record = dir.filePath("started");
		QVERIFY(writeFile(program + "pexichat",
			"#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record.toUtf8() + ".tmp\"; mv \"" + record.toUtf8() + ".tmp\" \"" + record.toUtf8() + "\"\n"));
		QFile::setPermissions(program + "pexichat", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		QVERIFY(writeFile(program + "lib/data.bin", "old"));

		auto recipe = goodRecipe();
		recipe.records.removeLast();
		const auto path = updates() + "/zupdate-7";
		QVERIFY(writeFile(path, package(recipe)));
		QVERIFY(unpackUpdatePackage(path, work));

		QProcess updater;
		updater.start(program + "Updater", { "-autostart", "-debug", "-workpath", work });
		QVERIFY(updater.waitForFinished(20000));
		QCOMPARE(updater.exitCode(), 0);
		QCOMPARE(readFile(program + "bin/tool"), QByteArray("abc"));
		QCOMPARE(modeOf(program + "bin/tool") & 0111, 0111);
		QCOMPARE(readFile(program + "lib/data.bin"), QByteArray(5000, '\x7f'));
		QVERIFY(!QFileInfo::exists(program + "ready"));
		QVERIFY(!QFileInfo::exists(program + "zdata/version"));
		QVERIFY(!QDir(updates()).exists());
		QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 5000);
		QCOMPARE(QString::fromUtf8(readFile(record)).split('\n', Qt::SkipEmptyParts),
			(QStringList{ "-autostart", "-debug", "-workdir", work }));

		// A restart without update installs nothing.
		QFile::remove(record);
		QVERIFY(writeFile(path, package(goodRecipe())));
		QVERIFY(unpackUpdatePackage(path, work));
		QVERIFY(writeFile(program + "bin/tool", "kept"));
		updater.start(program + "Updater", { "-noupdate", "-tosettings", "-debug", "-workpath", work });
		QVERIFY(updater.waitForFinished(20000));
		QCOMPARE(readFile(program + "bin/tool"), QByteArray("kept"));
		QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 5000);
		QCOMPARE(QString::fromUtf8(readFile(record)).split('\n', Qt::SkipEmptyParts),
			(QStringList{ "-noupdate", "-tosettings", "-debug", "-workdir", work }));

		// In a folder its package marks as the package manager's nothing is installed, and the
		// client starts again.
		QFile::remove(record);
		QVERIFY(writeFile(program + "packaged", "x"));
		updater.start(program + "Updater", { "-debug", "-workpath", work });
		QVERIFY(updater.waitForFinished(20000));
		QCOMPARE(readFile(program + "bin/tool"), QByteArray("kept"));
		QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 5000);
	}

	void packageNames_data() {
		QTest::addColumn<QString>("url");
		QTest::addColumn<QString>("name");
		QTest::newRow("query") << "https://h/d/file-1.2_x.bin?a=b" << "file-12_xbin";
		QTest::newRow("plain") << "https://h/zlinuxupd2020" << "zlinuxupd2020";
	}

	void packageNames() {
		QFETCH(QString, url);
		QFETCH(QString, name);
		QCOMPARE(UpdateDownloader::packageNameFromUrl(url), name);
		QVERIFY(UpdateDownloader::packageNameFromUrl("https://h/d/").startsWith("zupdate-"));
	}

	// The check asks the application server with the token; the announced package comes from the
	// same origin, with the token, and is unpacked: the update is ready.
	void checkAndDownload() {
		QVERIFY(writeFile(_served + "/good.bin", package(goodRecipe())));
		setCheckAnswer(QStringLiteral("{\"result_code\":3,\"info\":{\"firmware_url\":\"%1/pkg/good.bin\",\"release_notes\":\"Fixes\"}}")
			.arg(origin(_port)).toUtf8());
		cSetLastUpdateCheck(0);
		UpdateChecker checker;
		configure(checker);
		QSignalSpy checking(&checker, SIGNAL(checking()));
		QSignalSpy ready(&checker, SIGNAL(ready()));
		QSignalSpy failed(&checker, SIGNAL(failed()));
		QSignalSpy downloading(&checker, SIGNAL(downloading(qint64,qint64)));
		checker.startUpdateCheck();
		QCOMPARE(checking.size(), 1);
		QVERIFY2(ready.wait(20000), qPrintable(gMessages.join('\n')));
		QCOMPARE(failed.size(), 0);
		QVERIFY(!downloading.isEmpty());
		QCOMPARE(checker.updatingState(), 2);
		QCOMPARE(checker.releaseNotes(), QStringLiteral("Fixes"));
		QVERIFY(QFileInfo::exists(updates() + "/temp/ready"));
		QVERIFY(!QFileInfo::exists(updates() + "/goodbin"));
		const auto seen = requests(_server);
		QCOMPARE(seen.size(), 2);
		QCOMPARE(seen[0], QStringLiteral("/app/firmware/upgrade?device_type=Desktop&module=linux&current_version=2.2.18"
			"&serial_number=Release&dev=1 token=tok-secret"));
		QCOMPARE(seen[1], QStringLiteral("/pkg/good.bin token=tok-secret"));
		// A prepared update stops the schedule: no further check starts.
		checker.startUpdateCheck(false, true);
		QCOMPARE(checking.size(), 1);
	}

	// Downloads that go elsewhere, end early or never end.
	void downloads_data() {
		QTest::addColumn<QString>("path");
		QTest::addColumn<bool>("other");
		QTest::addColumn<bool>("expectReady");
		QTest::addColumn<QStringList>("mainRequests");
		QTest::addColumn<QStringList>("otherRequests");
		QTest::newRow("other origin gets no token") << "/pkg/good.bin" << true << true
			<< QStringList() << QStringList{ "/pkg/good.bin token=-" };
		QTest::newRow("redirect to another origin") << "/redirect?to=OTHER/pkg/good.bin" << false << true
			<< QStringList{ "/redirect?to=OTHER/pkg/good.bin token=tok-secret" } << QStringList{ "/pkg/good.bin token=-" };
		QTest::newRow("relative redirect") << "/redirect?to=/pkg/good.bin" << false << true
			<< QStringList{ "/redirect?to=/pkg/good.bin token=tok-secret", "/pkg/good.bin token=tok-secret" } << QStringList();
		QTest::newRow("redirect to plain http refused") << "/redirect?to=http://127.0.0.1:1/pkg/good.bin" << false << false
			<< QStringList{ "/redirect?to=http://127.0.0.1:1/pkg/good.bin token=tok-secret" } << QStringList();
		QTest::newRow("redirect without location") << "/redirect-nolocation" << false << false
			<< QStringList{ "/redirect-nolocation token=tok-secret" } << QStringList();
		QTest::newRow("redirect loop") << "/loop" << false << false
			<< QStringList(QVector<QString>(6, "/loop token=tok-secret").toList()) << QStringList();
		QTest::newRow("not found") << "/missing" << false << false << QStringList{ "/missing token=tok-secret" } << QStringList();
		QTest::newRow("no length") << "/nolength/good.bin" << false << true
			<< QStringList{ "/nolength/good.bin token=tok-secret" } << QStringList();
	}

	void downloads() {
		QFETCH(QString, path);
		QFETCH(bool, other);
		QFETCH(bool, expectReady);
		QFETCH(QStringList, mainRequests);
		QFETCH(QStringList, otherRequests);
		QVERIFY(writeFile(_served + "/good.bin", package(goodRecipe())));
		const auto mainSeen = requests(_server).size();
		const auto otherSeen = requests(_otherServer).size();
		const auto otherOrigin = origin(_otherPort);
		const auto url = (other ? otherOrigin : origin(_port)) + QString(path).replace("OTHER", otherOrigin);

		UpdateChecker checker;
		configure(checker);
		QSignalSpy ready(&checker, SIGNAL(ready()));
		QSignalSpy failed(&checker, SIGNAL(failed()));
		checker.startUpdateFileDownload(url);
		QCOMPARE(checker.updatingState(), 1);
		QVERIFY(AppTest::waitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, 20000));
		QCOMPARE(ready.size(), expectReady ? 1 : 0);
		QCOMPARE(failed.size(), expectReady ? 0 : 1);
		QCOMPARE(checker.updatingState(), expectReady ? 2 : 0);
		const auto fix = [&](QStringList list) {
			for (auto &line : list) {
				line.replace("OTHER", otherOrigin);
			}
			return list;
		};
		QCOMPARE(requests(_server).mid(mainSeen), fix(mainRequests));
		QCOMPARE(requests(_otherServer).mid(otherSeen), otherRequests);
		if (!expectReady) {
			QVERIFY(!QDir(updates() + "/temp").exists());
		}
	}

	// Stopping during a transfer ends it and joins its thread at once.
	void stopDuringDownload() {
		UpdateChecker checker;
		configure(checker);
		QSignalSpy downloading(&checker, SIGNAL(downloading(qint64,qint64)));
		checker.startUpdateFileDownload(origin(_port) + "/slow");
		QVERIFY2(downloading.wait(10000), qPrintable(gMessages.join(QLatin1Char(10)) + requests(_server).join(QLatin1Char(10))));
		QElapsedTimer timer;
		timer.start();
		checker.stopUpdate();
		QVERIFY(timer.elapsed() < 3000);
		QCOMPARE(checker.updatingState(), 0);
		QVERIFY(!QFileInfo::exists(updates() + "/slow"));
	}

	// A server may name any address for the package: what it sends is bounded by the package
	// bound and by the length it declared, goes to the file as it comes (memory holds a piece of
	// it, not the package), is checked as it is written, and a failure leaves no part behind.
	void boundedDownloads_data() {
		QTest::addColumn<QString>("path");
		QTest::addColumn<bool>("expectReady");
		QTest::addColumn<QString>("message");
		QTest::addColumn<int>("peakMb"); // what the transfer may hold at once; 0: not measured
		constexpr auto kMb = 1024 * 1024;
		const auto junk = [](qint64 declare, qint64 send) {
			return QStringLiteral("/junk?declare=%1&send=%2").arg(declare).arg(send);
		};
		QTest::newRow("declared past the bound") << junk(64 * kMb, 64 * kMb) << false
			<< "Update Error: package of 67108864 bytes is larger than 16777216" << 6;
		QTest::newRow("no length, sent past the bound") << junk(-1, 64 * kMb) << false
			<< "Update Error: package larger than 16777216 bytes" << 6;
		// Ended by the server's close, or by the length not reached, as the socket tells it.
		QTest::newRow("cut short of its length") << junk(8 * kMb, 4 * kMb) << false
			<< "Update Error:" << 6;
		QTest::newRow("no length, not a package") << junk(-1, 8 * kMb) << false
			<< "Update Error: bad SHA1 hash of update file!" << 6;
		QTest::newRow("digest of another package") << QStringLiteral("/pkg/bad.bin") << false
			<< "Update Error: bad SHA1 hash of update file!" << 0;
		QTest::newRow("package of many pieces") << QStringLiteral("/pkg/large.bin") << true << QString() << 0;
		QTest::newRow("package of many pieces, no length") << QStringLiteral("/nolength/large.bin") << true << QString() << 0;
	}
	void boundedDownloads() {
		QFETCH(QString, path);
		QFETCH(bool, expectReady);
		QFETCH(QString, message);
		QFETCH(int, peakMb);
		auto bad = goodRecipe();
		bad.badDigest = true;
		QVERIFY(writeFile(_served + "/bad.bin", package(bad)));
		makeLargePackage();
		setMaxUpdatePackageBytes(16 * 1024 * 1024);
		const auto before = qint64(TestSupport::heapInUse());
		auto peak = before;
		{
			UpdateChecker checker;
			configure(checker);
			QSignalSpy ready(&checker, SIGNAL(ready()));
			QSignalSpy failed(&checker, SIGNAL(failed()));
			checker.startUpdateFileDownload(origin(_port) + path);
			QVERIFY(AppTest::waitFor([&] {
				peak = qMax(peak, qint64(TestSupport::heapInUse()));
				return !ready.isEmpty() || !failed.isEmpty();
			}, 60000));
			QCOMPARE(ready.size(), expectReady ? 1 : 0);
			QCOMPARE(failed.size(), expectReady ? 0 : 1);
			checker.stopUpdate();
		}
		setMaxUpdatePackageBytes(256 * 1024 * 1024);
		const auto log = gMessages.join('\n');
		QVERIFY2(message.isEmpty() || log.contains(message), qPrintable(log));
		if (expectReady) {
			QCOMPARE(readFile(updates() + "/temp/lib/noise.bin").size(), 3 * 1024 * 1024);
		} else {
			QVERIFY2(QDir(updates()).entryList(QDir::Files | QDir::Hidden).isEmpty(),
				qPrintable(QDir(updates()).entryList(QDir::Files | QDir::Hidden).join(' ')));
		}
		if (peakMb) {
			QVERIFY2(peak - before < qint64(peakMb) * 1024 * 1024, qPrintable(QString::number(peak - before)));
		}
		const auto held = qint64(TestSupport::heapInUse()) - before;
		QVERIFY2(held < 4 * 1024 * 1024, qPrintable(QString::number(held)));
	}

	// A download that fails for want of disk space, while it is written or unpacked, leaves nothing
	// of itself, is not put off to the next scheduled check, and goes again once the space is back.
	void fullDisk_data() {
		QTest::addColumn<qint64>("leftBeyondPackage"); // free space left beside the package's size
		QTest::addColumn<QString>("message");
		QTest::newRow("no room for the package") << qint64(-2 * 1024 * 1024)
			<< "Update Error: Could not write output file";
		QTest::newRow("no room to unpack it") << qint64(1024 * 1024) << "Update Error: cant write file";
	}
	void fullDisk() {
		QFETCH(qint64, leftBeyondPackage);
		QFETCH(QString, message);
		if (gDisk.path.isEmpty()) {
			QSKIP(qPrintable("no small disk on this machine: " + gDisk.why));
		}
		makeLargePackage();
		const auto packageBytes = QFileInfo(_served + "/large.bin").size();
		const auto work = gDisk.path + "/work/";
		QVERIFY(QDir().mkpath(work));
		cSetWorkingDir(work);
		const auto restore = qScopeGuard([this] { cSetWorkingDir(_work); });
		const auto filler = gDisk.path + "/filler";
		QVERIFY(TestSupport::fillDisk(filler));
		QFile fill(filler);
		QVERIFY(fill.resize(fill.size() - (packageBytes + leftBeyondPackage)));
		setCheckAnswer(QStringLiteral("{\"result_code\":3,\"info\":{\"firmware_url\":\"%1/pkg/large.bin\"}}")
			.arg(origin(_port)).toUtf8());
		cSetLastUpdateCheck(0);

		UpdateChecker checker;
		configure(checker);
		checker.setSpacePollMs(100);
		QSignalSpy checking(&checker, SIGNAL(checking()));
		QSignalSpy ready(&checker, SIGNAL(ready()));
		QSignalSpy failed(&checker, SIGNAL(failed()));
		checker.startUpdateCheck(false, true);
		QVERIFY2(failed.wait(20000), qPrintable(gMessages.join('\n')));
		QVERIFY2(gMessages.join('\n').contains(message), qPrintable(gMessages.join('\n')));
		QVERIFY(checker.waitsForSpace());
		QCOMPARE(checker.updatingState(), 0);
		QVERIFY2(!QDir(work + "zupdates").exists(), qPrintable(QDir(work + "zupdates").entryList().join(' ')));
		// While the disk stays full nothing is fetched again.
		QTest::qWait(600);
		QCOMPARE(checking.size(), 1);
		checker.startUpdateCheck();
		QCOMPARE(checking.size(), 1);

		// The about box's check (it makes the check due) goes at once, and fails again.
		cSetLastUpdateCheck(0);
		checker.startUpdateCheck();
		QCOMPARE(checking.size(), 2);
		QVERIFY2(AppTest::waitFor([&] { return failed.size() == 2; }, 20000), qPrintable(gMessages.join('\n')));
		QVERIFY(checker.waitsForSpace());

		// Space again: the update is fetched at once, not hours later.
		QVERIFY(QFile::remove(filler));
		QVERIFY2(ready.wait(20000), qPrintable(gMessages.join('\n')));
		QCOMPARE(checking.size(), 3);
		QCOMPARE(failed.size(), 2);
		QVERIFY(!checker.waitsForSpace());
		QCOMPARE(readFile(work + "zupdates/temp/lib/noise.bin").size(), 3 * 1024 * 1024);
		checker.stopUpdate();
		QDir(work + "zupdates").removeRecursively();
	}

	void checkAnswers_data() {
		QTest::addColumn<QByteArray>("answer");
		QTest::addColumn<QString>("signal");
		QTest::addColumn<QString>("notes");
		QTest::newRow("up to date") << QByteArray("{\"result_code\":1}") << "latest" << "";
		QTest::newRow("notes without a package") << QByteArray("{\"result_code\":0,\"info\":{\"release_notes\":\"Soon\"}}") << "latest" << "Soon";
		QTest::newRow("not JSON") << QByteArray("<html>") << "failed" << "";
	}

	void checkAnswers() {
		QFETCH(QByteArray, answer);
		QFETCH(QString, signal);
		QFETCH(QString, notes);
		setCheckAnswer(answer);
		cSetLastUpdateCheck(0);
		UpdateChecker checker;
		configure(checker);
		QSignalSpy latest(&checker, SIGNAL(latest()));
		QSignalSpy failed(&checker, SIGNAL(failed()));
		checker.startUpdateCheck();
		QVERIFY(AppTest::waitFor([&] { return !latest.isEmpty() || !failed.isEmpty(); }, 10000));
		QCOMPARE(latest.size(), signal == "latest" ? 1 : 0);
		QCOMPARE(failed.size(), signal == "failed" ? 1 : 0);
		QCOMPARE(checker.releaseNotes(), notes);
		QCOMPARE(checker.updatingState(), 0);
		QVERIFY(qAbs(cLastUpdateCheck() - serverUnixtime()) < 5);
	}

	// Whether the updater may write over a program folder: by its permission bits for this user
	// (root too, who passes every access check), and only a folder.
	void programFolders_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<bool>("writable");
		QTest::newRow("the user's folder") << "0755" << true;
		QTest::newRow("read-only folder") << "0555" << false;
		QTest::newRow("owner may only read") << "0575" << false;
		QTest::newRow("missing folder") << "missing" << false;
		QTest::newRow("a file") << "file" << false;
	}
	void programFolders() {
		QFETCH(QString, kind);
		QFETCH(bool, writable);
		TestSupport::TempDir dir;
		auto folder = dir.filePath("program");
		if (kind == "file") {
			QVERIFY(writeFile(folder, "x"));
		} else if (kind != "missing") {
			QVERIFY(QDir().mkpath(folder));
			QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(kind.toInt(nullptr, 8))), 0);
		}
		QCOMPARE(programFolderWritable(folder), writable);
		QCOMPARE(programFolderWritable(folder + '/'), writable);
		if (kind != "missing" && kind != "file") {
			::chmod(QFile::encodeName(folder).constData(), 0755);
		}
	}

	// Programs in a folder the package manager owns: nothing is asked of the server and nothing
	// is downloaded or unpacked, not even a picked package in test mode; the folder stays as it
	// is. The same checker with a folder it may write takes both.
	void readOnlyProgramFolder() {
		setCheckAnswer(QStringLiteral("{\"result_code\":3,\"info\":{\"firmware_url\":\"%1/pkg/good.bin\"}}")
			.arg(origin(_port)).toUtf8());
		QVERIFY(writeFile(_served + "/good.bin", package(goodRecipe())));
		const auto picked = _dir.filePath("picked/good.bin");
		QVERIFY(writeFile(picked, package(goodRecipe())));
		TestSupport::TempDir dir;
		const auto program = dir.filePath("usr/lib/pexichat/");
		QVERIFY(writeFile(program + "Updater", "installed updater"));
		QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0555), 0);
		const auto restore = qScopeGuard([&] {
			::chmod(QFile::encodeName(program).constData(), 0755);
			cSetExeDir(_exeDir);
			cSetTestMode(false);
		});
		cSetExeDir(program);
		QVERIFY(!updatesInstallable());

		const auto seen = requests(_server).size();
		cSetLastUpdateCheck(0);
		UpdateChecker checker;
		configure(checker);
		QSignalSpy checking(&checker, SIGNAL(checking()));
		QSignalSpy ready(&checker, SIGNAL(ready()));
		QSignalSpy failed(&checker, SIGNAL(failed()));
		checker.startUpdateCheck(false, true);
		checker.startUpdateFileDownload(origin(_port) + "/pkg/good.bin");
		cSetTestMode(true);
		checker.startTestPackage(picked);
		QTest::qWait(500);
		QCOMPARE(checking.size(), 0);
		QCOMPARE(ready.size() + failed.size(), 0);
		QCOMPARE(checker.updatingState(), 0);
		QCOMPARE(requests(_server).size(), seen);
		QVERIFY(!QDir(updates()).exists());
		QCOMPARE(QDir(program).entryList(QDir::Files), QStringList{ "Updater" });
		QVERIFY2(gMessages.join('\n').contains(QStringLiteral("Update Info: the program folder '%1' is not writable, updates come "
			"from the system's package manager").arg(program)), qPrintable(gMessages.join('\n')));

		// Writable again: the same picked package is taken.
		::chmod(QFile::encodeName(program).constData(), 0755);
		QVERIFY(updatesInstallable());
		checker.startTestPackage(picked);
		QVERIFY2(ready.wait(20000), qPrintable(gMessages.join('\n')));
		QCOMPARE(checker.updatingState(), 2);
	}

	// A folder its package marks as the package manager's takes no updates of the client's own, also
	// where this user may write (root, who may write into every package's folder): nothing is asked
	// of the server. Without the mark the same folder takes them.
	void packagedProgramFolder() {
		TestSupport::TempDir dir;
		const auto program = dir.filePath("usr/lib/pexichat/");
		QVERIFY(writeFile(program + "packaged", "kept by the package manager\n"));
		const auto restore = qScopeGuard([&] { cSetExeDir(_exeDir); });
		cSetExeDir(program);
		QVERIFY(programFolderWritable(program));
		QVERIFY(!updatesInstallable());

		setCheckAnswer(QStringLiteral("{\"result_code\":3,\"info\":{\"firmware_url\":\"%1/pkg/good.bin\"}}")
			.arg(origin(_port)).toUtf8());
		const auto seen = requests(_server).size();
		cSetLastUpdateCheck(0);
		UpdateChecker checker;
		configure(checker);
		QSignalSpy checking(&checker, SIGNAL(checking()));
		checker.startUpdateCheck(false, true);
		QTest::qWait(300);
		QCOMPARE(checking.size(), 0);
		QCOMPARE(requests(_server).size(), seen);

		QVERIFY(QFile::remove(program + "packaged"));
		QVERIFY(updatesInstallable());
	}

	// An update an earlier run prepared: offered again when it is complete, newer and installable
	// here (the title bar and the about box then offer the restart that installs it); removed
	// otherwise. A package still downloading (no "zupdates/temp") is left to the next check.
	void preparedUpdateAtStart_data() {
		QTest::addColumn<QString>("kind");
		QTest::addColumn<bool>("offered");
		QTest::addColumn<bool>("kept");
		QTest::newRow("complete and newer") << "newer" << true << true;
		QTest::newRow("of this version") << "same" << false << false;
		QTest::newRow("no ready marker") << "unfinished" << false << false;
		QTest::newRow("no version file") << "noversion" << false << false;
		QTest::newRow("a package's folder") << "packaged" << false << false;
		QTest::newRow("only a package downloading") << "download" << false << true;
	}
	void preparedUpdateAtStart() {
		QFETCH(QString, kind);
		QFETCH(bool, offered);
		QFETCH(bool, kept);
		const auto restore = qScopeGuard([&] { QFile::remove(_exeDir + "packaged"); });
		if (kind == "download") {
			QVERIFY(writeFile(updates() + "/zupdate-7", "partial"));
		} else {
			const auto path = updates() + "/zupdate-1";
			QVERIFY(writeFile(path, package(goodRecipe())));
			QVERIFY(unpackUpdatePackage(path, _work));
			QVERIFY(QFileInfo::exists(updates() + "/temp/ready"));
		}
		if (kind == "same") {
			QVERIFY(writeFile(updates() + "/temp/zdata/version", littleEndian(AppVersion)));
		} else if (kind == "unfinished") {
			QVERIFY(QFile::remove(updates() + "/temp/ready"));
		} else if (kind == "noversion") {
			QVERIFY(QFile::remove(updates() + "/temp/zdata/version"));
		} else if (kind == "packaged") {
			QVERIFY(writeFile(_exeDir + "packaged", "x"));
		}
		UpdateChecker checker;
		QSignalSpy ready(&checker, SIGNAL(ready()));
		checker.takePreparedUpdate();
		QCOMPARE(ready.size(), offered ? 1 : 0);
		QCOMPARE(checker.updatingState(), offered ? 2 : 0);
		QCOMPARE(QDir(updates()).exists(), kept);
		if (offered) {
			QVERIFY(QFileInfo::exists(updates() + "/temp/ready"));
			QVERIFY2(gMessages.join('\n').contains(QStringLiteral("Update Info: the update to %1 an earlier run prepared is ready "
				"to install").arg(updateVersionText(AppVersion + 1))), qPrintable(gMessages.join('\n')));
			// Offered once: a second look changes nothing.
			checker.takePreparedUpdate();
			QCOMPARE(ready.size(), 1);
		}
	}

	// Another version replacing the program under the running client: said once per version, when
	// the folder has settled; a module refused for its version is said the same way, and once said,
	// every refusal says that a restart is needed.
	void installedVersionWatch() {
		TestSupport::TempDir dir;
		const auto folder = dir.filePath("program/");
		const auto program = folder + "pexichat";
		const auto own = readFile(qEnvironmentVariable("PEXI_UPDATER_BIN"));
		const auto other = TestSupport::withVersionNote(own, AppVersionStr, "9.9.9");
		QVERIFY(!other.isEmpty());
		QVERIFY(writeFile(program, own));
		InstalledVersionWatch watch;
		QSignalSpy installed(&watch, SIGNAL(otherVersionInstalled(QString)));
		watch.start(program);
		const auto replace = [&](const QByteArray &data) {
			QVERIFY(writeFile(program + ".new", data));
			QVERIFY(::rename(QFile::encodeName(program + ".new").constData(), QFile::encodeName(program).constData()) == 0);
		};
		// This version again (a reinstall): nothing to say.
		replace(own);
		QVERIFY(!installed.wait(InstalledVersionWatch::kSettleMs * 2));
		QVERIFY(watch.installedVersion().isEmpty());

		replace(other);
		QVERIFY(installed.wait(5000));
		QCOMPARE(installed.takeFirst().front().toString(), QStringLiteral("9.9.9"));
		QCOMPARE(watch.installedVersion(), QStringLiteral("9.9.9"));
		QVERIFY2(gMessages.join('\n').contains(QStringLiteral("App Info: version 9.9.9 is installed in '%1' under this running "
			"%2: a restart takes it").arg(QFileInfo(program).absolutePath(), AppVersionStr)), qPrintable(gMessages.join('\n')));
		replace(other);
		QVERIFY(!installed.wait(InstalledVersionWatch::kSettleMs * 2));

		Modules::reportOtherVersion("9.9.10");
		QVERIFY(installed.wait(5000));
		QCOMPARE(installed.takeFirst().front().toString(), QStringLiteral("9.9.10"));

		// Told once and put off, the version's parts refused again each stop what the user asked:
		// each says that the restart is needed; the folder seen again says nothing.
		QSignalSpy needed(&watch, SIGNAL(restartNeeded(QString)));
		Modules::reportOtherVersion("9.9.9");
		QVERIFY(needed.wait(5000));
		Modules::reportOtherVersion("9.9.9");
		QTRY_COMPARE_WITH_TIMEOUT(needed.size(), 2, 5000);
		QCOMPARE(needed.at(1).front().toString(), QStringLiteral("9.9.9"));
		replace(other);
		QVERIFY(!installed.wait(InstalledVersionWatch::kSettleMs * 2));
		QCOMPARE(needed.size(), 2);
		QVERIFY(installed.isEmpty());
	}

	// A ready update that could not be put in place is dropped: the state is idle again, the views
	// hear of it, and the next check waits for the schedule.
	void droppedPreparedUpdate() {
		const auto picked = _dir.filePath("picked/good.bin");
		QVERIFY(writeFile(picked, package(goodRecipe())));
		cSetTestMode(true);
		const auto restore = qScopeGuard([] { cSetTestMode(false); });
		setCheckAnswer("{\"result_code\":1}");
		UpdateChecker checker;
		configure(checker);
		QSignalSpy ready(&checker, SIGNAL(ready()));
		QSignalSpy failed(&checker, SIGNAL(failed()));
		QSignalSpy checking(&checker, SIGNAL(checking()));
		checker.startTestPackage(picked);
		QVERIFY2(ready.wait(20000), qPrintable(gMessages.join('\n')));
		QCOMPARE(checker.updatingState(), 2);
		checker.dropPreparedUpdate();
		QCOMPARE(checker.updatingState(), 0);
		QCOMPARE(failed.size(), 1);
		QCOMPARE(checking.size(), 0);
		QVERIFY(checker.scheduleDelay() > 0);
		// Dropped once: the next call finds nothing ready.
		checker.dropPreparedUpdate();
		QCOMPARE(failed.size(), 1);
	}

	// A server whose certificate the client does not trust is never asked.
	void untrustedServer() {
		const auto trusted = QSslConfiguration::defaultConfiguration();
		auto plain = trusted;
		plain.setCaCertificates(QSslConfiguration::systemCaCertificates());
		QSslConfiguration::setDefaultConfiguration(plain);
		const auto seen = requests(_server).size();
		cSetLastUpdateCheck(0);
		UpdateChecker checker;
		configure(checker);
		QSignalSpy failed(&checker, SIGNAL(failed()));
		checker.startUpdateCheck();
		const auto gotFailure = failed.wait(10000);
		QSslConfiguration::setDefaultConfiguration(trusted);
		QVERIFY(gotFailure);
		QCOMPARE(requests(_server).size(), seen);
	}

	// The schedule: a check that is not due waits on the timer, unless a leftover package is there.
	void schedule() {
		setCheckAnswer("{\"result_code\":1}");
		cSetLastUpdateCheck(serverUnixtime() - 3600);
		UpdateChecker checker;
		configure(checker);
		QSignalSpy checking(&checker, SIGNAL(checking()));
		const auto delay = checker.scheduleDelay();
		QVERIFY(delay >= 28800 - 3600 - 1 && delay < 57600 - 3600 + 1);
		checker.startUpdateCheck();
		QCOMPARE(checking.size(), 0);

		QVERIFY(writeFile(updates() + "/zupdate-123", "x"));
		checker.startUpdateCheck();
		QCOMPARE(checking.size(), 0);
		QVERIFY(writeFile(updates() + "/ZLinuxUpd123", "x"));
		checker.startUpdateCheck();
		QCOMPARE(checking.size(), 1);

		cSetLastUpdateCheck(serverUnixtime() + 100000);
		QVERIFY(checker.scheduleDelay() > UpdateChecker::kMaxPlausibleDelay);
		cSetAutoUpdate(false);
		UpdateChecker off;
		configure(off);
		QSignalSpy offChecking(&off, SIGNAL(checking()));
		off.startUpdateCheck(false, true);
		QCOMPARE(offChecking.size(), 0);
		cSetAutoUpdate(true);
	}
};

int main(int argc, char *argv[]) {
	// Made while the process has one thread.
	gDisk = TestSupport::makeSmallDisk("pexi-updater", kDiskBytes);
	QCoreApplication app(argc, argv);
	UpdaterTest test;
	const auto result = QTest::qExec(&test, argc, argv);
	gDisk.release();
	return result;
}
#include "tst_updater.moc"
