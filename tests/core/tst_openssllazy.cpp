#include <openssl/evp.h>

#include "core/openssl_lazy.h"
#include "core/types.h"

#include "slowload.h"

#include <QtTest>

#include <dlfcn.h>

// The library does not link libcrypto: it is loaded by the first call into it. Each case runs in a
// fresh process of this program (what is loaded cannot be undone), which prints what it saw.
namespace {

constexpr auto kScenario = "PEXI_OPENSSL_SCENARIO";

bool cryptoMapped() {
	QFile maps(QStringLiteral("/proc/self/maps"));
	return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcrypto.so.3");
}

void print(const QByteArray &line) {
	std::fprintf(stdout, "%s\n", line.constData());
	std::fflush(stdout);
}

QByteArray mappedLine() {
	return cryptoMapped() ? "mapped" : "not mapped";
}

int runScenario(const QByteArray &scenario, int argc, char *argv[]) {
	QCoreApplication app(argc, argv);
	InitOpenSSL openssl;
	if (scenario == "helpers") {
		// Wiping a key and ending threads, what a start does, load nothing.
		char secret[] = "key material";
		OPENSSL_cleanse(secret, sizeof(secret));
		print(QByteArray(secret, sizeof(secret)) == QByteArray(sizeof(secret), '\0') ? "wiped" : "kept");
		QThread thread;
		releaseOpenSSLOnFinish(&thread);
		thread.start();
		thread.quit();
		thread.wait();
		OPENSSL_thread_stop();
		print(OpenSsl::symbolIfLoaded("EVP_sha256") ? "found" : "not found");
	} else if (scenario == "first call") {
		print(mappedLine());
		uchar digest[32];
		sha256Hash("abc", 3, digest);
		print(QByteArray(reinterpret_cast<const char *>(digest), sizeof(digest)).toHex());
		print(OpenSsl::symbolIfLoaded("EVP_sha256") ? "found" : "not found");
	} else if (scenario == "loaded by another") {
		// As Qt's TLS does: its threads' state must be released too.
		print(dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL) ? "opened" : "not opened");
		print(OpenSsl::symbolIfLoaded("OPENSSL_thread_stop") ? "found" : "not found");
		OPENSSL_thread_stop();
	} else if (scenario == "first call while a library loads") {
		uchar digest[32];
		sha256Hash("abc", 3, digest);
		// Another thread's load holds the loader's lock; a function not called before must not
		// wait for it (its caller may hold a lock the window's thread waits for).
		QTemporaryDir folder;
		const auto mark = folder.filePath(QStringLiteral("loading"));
		auto loader = SlowLoad::start(PEXI_SLOW_LOAD, mark);
		QElapsedTimer call;
		call.start();
		EVP_CIPHER_CTX_free(EVP_CIPHER_CTX_new());
		const auto ms = call.elapsed();
		loader.join();
		print(!QFile::exists(mark) ? "not loading" : (ms < 1000) ? "not waited" : "waited");
	} else if (scenario == "missing function") {
		OpenSsl::symbol("PEXI_no_such_function");
		print("returned");
	} else if (scenario == "broken library") {
		uchar digest[32];
		sha256Hash("abc", 3, digest);
		print("returned");
	}
	print(mappedLine());
	return 0;
}

} // namespace

class OpenSslLazyTest : public QObject {
	Q_OBJECT

private slots:
	void scenario_data() {
		QTest::addColumn<QByteArray>("lines");
		QTest::addColumn<bool>("aborts");
		QTest::addColumn<QByteArrayList>("errors");
		const QByteArray failed = "pexichat: libcrypto.so.3 could not be loaded: ";
		QTest::newRow("helpers") << QByteArray("wiped\nnot found\nnot mapped\n") << false << QByteArrayList();
		QTest::newRow("first call") << QByteArray("not mapped\n"
			"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\nfound\nmapped\n")
			<< false << QByteArrayList();
		QTest::newRow("first call while a library loads") << QByteArray("not waited\nmapped\n") << false
			<< QByteArrayList();
		QTest::newRow("loaded by another") << QByteArray("opened\nfound\nmapped\n") << false << QByteArrayList();
		QTest::newRow("missing function") << QByteArray() << true
			<< QByteArrayList{ failed, "PEXI_no_such_function" };
		// A file of that name that is no library, found first (LD_LIBRARY_PATH).
		QTest::newRow("broken library") << QByteArray() << true
			<< QByteArrayList{ failed, "libcrypto.so.3: " };
	}

	void scenario() {
		QFETCH(QByteArray, lines);
		QFETCH(bool, aborts);
		QFETCH(QByteArrayList, errors);

		QProcess child;
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert(kScenario, QString::fromLatin1(QTest::currentDataTag()));
		// The abort is the expected end: no core file, no sanitiser report of it.
		env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":handle_abort=0:disable_coredump=1");
		QTemporaryDir folder;
		QVERIFY(folder.isValid());
		if (QByteArray(QTest::currentDataTag()) == "broken library") {
			QFile broken(folder.filePath("libcrypto.so.3"));
			QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a library\n") > 0);
			broken.close();
			env.insert("LD_LIBRARY_PATH", folder.path());
		}
		child.setProcessEnvironment(env);
		child.start(QCoreApplication::applicationFilePath(), QStringList());
		QVERIFY(child.waitForFinished(30000));
		const auto output = child.readAllStandardError();
		QCOMPARE(child.readAllStandardOutput(), lines);
		if (aborts) {
			QCOMPARE(child.exitStatus(), QProcess::CrashExit);
			for (const auto &error : errors) {
				QVERIFY2(output.contains(error), output.constData());
			}
		} else {
			QCOMPARE(child.exitStatus(), QProcess::NormalExit);
			QCOMPARE(child.exitCode(), 0);
		}
	}
};

int main(int argc, char *argv[]) {
	const auto scenario = qgetenv(kScenario);
	if (!scenario.isEmpty()) {
		return runScenario(scenario, argc, argv);
	}
	QCoreApplication app(argc, argv);
	OpenSslLazyTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_openssllazy.moc"
