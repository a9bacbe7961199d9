/*
 * Writes storage files with the application's own code and has a Python script decode them, then
 * lets the script write files that the application reads. Each slot goes through check(), which
 * runs the script once and hands back its JSON answer to compare with known values. The storage
 * code keeps global state, so init() and cleanup() give each run its own folder, and the settings
 * and map tests also reset that state before they start.
 */
#include "framedfile.h"
#include "framedtestutil.h"
#include "filelocation.h"
#include "localdb.h"
#include "localstorage.h"
#include "localstorage_p.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace Local;

// Checks the stored formats against an independent implementation in Python, both directions.
class FramedInteropTest : public QObject {
	Q_OBJECT

private:
	// Built with the test object, so it exists before the first slot derives a key.
	InitOpenSSL _openssl;
	std::unique_ptr<TestSupport::TempDir> _dir;

	// The first argument picks the script's command. A timeout, a nonzero exit or unreadable
	// output all give an empty object, whose missing values read as 0, "" or false, so a failed
	// run shows up in the caller's comparisons.
	QJsonObject check(const QStringList &arguments) {
		QProcess python;
		// Debian's interpreter and its python3-cryptography, whatever else is first on the PATH.
		python.start(QStringLiteral("/usr/bin/python3"),
			QStringList{ TestSupport::sourcePath("tests/storage/framed_check.py") } + arguments);
		if (!python.waitForFinished(30000) || python.exitCode() != 0) {
			qWarning() << python.readAllStandardError();
			return QJsonObject();
		}
		return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
	}

private slots:
	// Runs before each data row too, so both passcode rows start in an empty folder. The base path
	// must exist before the script or a writer creates files in it.
	void init() {
		_dir = std::make_unique<TestSupport::TempDir>();
		StorageTest::useStorageFolders(_dir->path());
		QDir().mkpath(Local::internal::basePath());
	}

	// Storage is finished while its folder still exists; the directory goes last.
	void cleanup() {
		Local::finish();
		Local::internal::resetState();
		StorageTest::resetStorageFolders();
		_dir.reset();
	}

	void ourFilesReadThere_data() {
		QTest::addColumn<QByteArray>("passcode");
		QTest::newRow("empty passcode") << QByteArray();
		QTest::newRow("passcode") << QByteArray("secret");
	}

	void ourFilesReadThere() {
		QFETCH(QByteArray, passcode);
		QByteArray salt(32, Qt::Uninitialized);
		memset_rand(salt.data(), 32);
		LocalAuthKey key;
		deriveLocalKey(passcode, salt, key);
		const QString text = QString::fromUtf8("caf\xc3\xa9 \xe4\xbd\xa0\xe5\xa5\xbd");
		{
			// The enclosing block destroys the writer before the script opens the file.
			FramedFileWriter writer("interop", SafeCopies);
			writer.writeRecord(salt);
			for (int i = 0; i < 2; ++i) {
				// Sizes on both sides of a block boundary.
				EncryptedDescriptor data(64);
				// The text is 7 UTF-16 units, streamed as 4 + 14 bytes; with 4 for the number and
				// 4 + 5 or 4 + 16 for the byte array, the records carry 31 and 42 bytes.
				data.stream << text << quint32(1000 + i) << QByteArray(5 + i * 11, char('a' + i));
				QVERIFY(writer.writeEncryptedRecord(data, key));
			}
		}
		const QJsonObject result = check({ "read", Local::internal::basePath() + "interop0", QString::fromUtf8(passcode) });
		QCOMPARE(result.value("version").toInt(), 20218);
		QCOMPARE(result.value("salt").toString(), QString::fromLatin1(salt.toHex()));
		const QJsonArray blocks = result.value("blocks").toArray();
		QCOMPARE(blocks.size(), 2);
		for (int i = 0; i < 2; ++i) {
			const QJsonObject block = blocks.at(i).toObject();
			QCOMPARE(block.value("text").toString(), text);
			QCOMPARE(block.value("number").toInt(), 1000 + i);
			QCOMPARE(block.value("bytes").toString(), QString::fromLatin1(QByteArray(5 + i * 11, char('a' + i)).toHex()));
			QVERIFY(block.value("end").toBool());
		}
	}

	void theirFilesReadHere() {
		const QString bytesHex = "00ff10203040506070";
		const QJsonObject written = check({ "write", Local::internal::basePath() + "theirs0", "pass", "from python", "77", bytesHex });
		// Stops here if the script failed, rather than at a less telling read error below.
		QVERIFY(!written.isEmpty());
		FileReadDescriptor file;
		QVERIFY(readFile(file, "theirs", SafeCopies));
		QByteArray salt, block;
		file.stream >> salt >> block;
		QVERIFY(_checkStreamStatus(file.stream));
		// The script chooses the salt and reports it, so the plain record is checked before a key
		// is derived from it.
		QCOMPARE(salt.toHex(), written.value("salt").toString().toLatin1());
		LocalAuthKey key;
		deriveLocalKey("pass", salt, key);
		EncryptedDescriptor data;
		QVERIFY(decryptLocal(data, block, key));
		QString text;
		quint32 number = 0;
		QByteArray bytes;
		data.stream >> text >> number >> bytes;
		QVERIFY(_checkStreamStatus(data.stream));
		// Nothing may be left after the last field: the decrypted length must match the content
		// exactly.
		QVERIFY(data.stream.atEnd());
		QCOMPARE(text, QString("from python"));
		QCOMPARE(number, 77u);
		QCOMPARE(bytes, QByteArray::fromHex(bytesHex.toLatin1()));
	}

	void settingsReadThere() {
		Local::internal::resetState();
		Local::internal::started() = false;
		Local::readSettings();
		cSetAutoStart(true);
		cSetLang(1);
		WindowGeometry workspace;
		workspace.saved = true;
		workspace.x = -20;
		workspace.w = 640;
		cSetWorkspaceWindowPos(workspace);
		Local::writeSettings();
		Local::waitForSettingsWrite(); // written on a thread of its own
		const QString base = Local::internal::basePath();
		// The settings may be in either of the two names, so the script is given the one that
		// exists.
		const QString path = QFileInfo::exists(base + "settings0") ? base + "settings0" : base + "settings1";
		const QJsonObject result = check({ "settings", path });
		const QJsonObject blocks = result.value("blocks").toObject();
		QCOMPARE(blocks.value("6").toInt(), 1);
		QCOMPARE(blocks.value("31").toInt(), 1);
		QCOMPARE(blocks.value("67").toString(), QString("Release"));
		// -20 shows that a negative coordinate keeps its sign; 640 is the width set above, and the
		// zeros are fields this test left alone.
		QCOMPARE(blocks.value("80").toArray(), (QJsonArray{ -20, 0, 640, 0, 1, 0 }));
		QJsonArray order;
		// A JSON object does not keep the order of its keys, so the script lists the block order
		// separately. Adding, dropping or moving a written block means changing this list.
		for (int id : { 6, 29, 10, 12, 13, 22, 31, 68, 32, 67, 14, 70, 71, 72, 73, 80 }) order.append(id);
		QCOMPARE(result.value("order").toArray(), order);
	}

	void mapReadThere() {
		Local::internal::resetState();
		Local::internal::started() = false;
		Local::readSettings();
		Local::loadMap(QByteArray());
		Local::writeDraft("p1", Local::DraftRecord{ QString(), "text", false });
		Local::writeBackground(21, QImage());
		Local::setServerConfig("cfg");
		Local::setEnterpriseName("ent", true);
		Local::writeCloudImage(CloudFileKey("b", "f"), Local::StorageImageSaved(0, "img"));
		// This refers to the live map, so everything needed from it is copied out before finish().
		const auto &m = Local::internal::map();
		const QString localKey = QByteArray(reinterpret_cast<const char*>(m.storageKey.data()), 256).toHex();
		// Sixteen lowercase digits padded with zeros: 0x99 becomes "0000000000000099".
		const auto hex = [](quint64 key) { return QString("%1").arg(key, 16, 16, QChar('0')); };
		const QString draftKey = hex(m.drafts.value("p1"));
		const QString backgroundKey = hex(m.backgroundKey);
		const QString cloudKey = hex(m.cloudImages.value(CloudFileKey("b", "f")).key);
		const int cloudSize = m.cloudImages.value(CloudFileKey("b", "f")).size;
		Local::finish();
		const QString user = Local::internal::userBasePath();
		const QString path = QFileInfo::exists(user + "map0") ? user + "map0" : user + "map1";
		const QJsonObject result = check({ "map", path, "" });
		QCOMPARE(result.value("localkey").toString(), localKey);
		const QJsonObject blocks = result.value("blocks").toObject();
		// Without the QJsonValue, braces around a single QJsonArray can copy it instead of nesting
		// it.
		QCOMPARE(blocks.value("drafts").toArray(), (QJsonArray{ QJsonValue(QJsonArray{ draftKey, "p1" }) }));
		QCOMPARE(blocks.value("key8").toString(), backgroundKey);
		QCOMPARE(blocks.value("server").toString(), QString("cfg"));
		QCOMPARE(blocks.value("enterprise").toString(), QString("ent"));
		QCOMPARE(blocks.value("cloud").toArray(), (QJsonArray{ QJsonValue(QJsonArray{ cloudKey, "b", "f", cloudSize }) }));
		QVERIFY(!blocks.contains("login"));
	}

	void theirMapReadHere() {
		Local::internal::resetState();
		Local::internal::started() = false;
		Local::readSettings();
		Local::loadMap(QByteArray()); // settles the user folder
		const QString user = Local::internal::userBasePath();
		// Both names are removed so that the map loaded below can only be the script's.
		QFile::remove(user + "map0");
		QFile::remove(user + "map1");
		const QJsonObject written = check({ "writemap", user + "map0" });
		Local::finish();
		Local::internal::resetState();
		Local::readSettings();
		QCOMPARE(Local::loadMap(QByteArray()), Local::MapReadOk);
		const auto &m = Local::internal::map();
		QCOMPARE(QByteArray(reinterpret_cast<const char*>(m.storageKey.data()), 256).toHex(),
			written.value("localkey").toString().toLatin1());
		// Only a path was passed to the script, so these expected values repeat constants it
		// holds; change them together.
		QCOMPARE(m.drafts.value("p1"), Local::LocalFileKey(0x1122334455667788ULL));
		QCOMPARE(m.backgroundKey, Local::LocalFileKey(0x99));
		QCOMPARE(m.cloudImages.value(CloudFileKey("b", "f")).key, Local::LocalFileKey(0x77));
		QCOMPARE(m.cloudImagesSize, qint64(123));
		QCOMPARE(Local::serverConfig(), QString("cfg"));
		QCOMPARE(Local::enterpriseName(), QString("ent"));
	}

	void databaseValuesBothWays() {
		const QByteArray key = StorageTest::testKey(3);
		const QString text = QString::fromUtf8("h\xc3\xa9llo");
		const QByteArray ours = DB::encryptValue(DB::serializeValue(text), key);
		// Key and cipher travel as hex because raw bytes, zeros among them, cannot be passed as
		// command line text.
		QJsonObject read = check({ "dbdecrypt", key.toHex(), ours.toHex() });
		QCOMPARE(read.value("type").toString(), QString("string"));
		QCOMPARE(read.value("value").toString(), text);

		const QJsonObject theirs = check({ "dbencrypt", key.toHex(), "int", "-42" });
		QByteArray plain;
		QVERIFY(DB::decryptValue(QByteArray::fromHex(theirs.value("cipher").toString().toLatin1()), key, plain));
		QCOMPARE(DB::deserializeValue(plain), QVariant(-42));

		// The leading zero byte would cut the value short if either side treated it as a
		// terminated string.
		const QJsonObject bytes = check({ "dbencrypt", key.toHex(), "bytes", "0001020304050607080910" });
		QVERIFY(DB::decryptValue(QByteArray::fromHex(bytes.value("cipher").toString().toLatin1()), key, plain));
		QCOMPARE(DB::deserializeValue(plain), QVariant(QByteArray::fromHex("0001020304050607080910")));
	}
};

// No GUI application is created; the null QImage used above needs none.
QTEST_GUILESS_MAIN(FramedInteropTest)
#include "tst_framedinterop.moc"
