#include "core/types.h"

#include <QtTest>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <thread>
#include <cstdlib>

// OpenSSL keeps state per thread (error queue, random generators). A worker thread must leave none of
// it behind once QThread::wait() has returned: what is freed later, by the thread library, races with
// process exit and shows up as leaks. Every OpenSSL allocation is counted to see it.
namespace {

std::atomic<long> liveBlocks{ 0 };

void *countedMalloc(size_t size, const char *, int) {
	void *result = std::malloc(size ? size : 1);
	if (result) {
		++liveBlocks;
	}
	return result;
}

void *countedRealloc(void *pointer, size_t size, const char *file, int line) {
	if (!pointer) {
		return countedMalloc(size, file, line);
	}
	return std::realloc(pointer, size ? size : 1);
}

void countedFree(void *pointer, const char *, int) {
	if (pointer) {
		--liveBlocks;
		std::free(pointer);
	}
}

void useOpenSSL(const QString &kind) {
	if (kind == "random") {
		uchar buffer[64];
		RAND_bytes(buffer, sizeof(buffer));
	} else if (kind == "error queue") {
		ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
	} else if (kind == "cipher") {
		const uchar key[16] = {}, iv[16] = {}, input[32] = {};
		uchar output[64];
		int written = 0;
		EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
		EVP_EncryptInit_ex(context, EVP_sm4_cbc(), nullptr, key, iv);
		EVP_EncryptUpdate(context, output, &written, input, sizeof(input));
		EVP_CIPHER_CTX_free(context);
	}
}

} // namespace

class OpenSslThreadsTest : public QObject {
	Q_OBJECT

private slots:
	void initTestCase() {
		// The process-wide parts are made once, here, so that only per-thread state is counted below.
		useOpenSSL("random");
		useOpenSSL("cipher");
		useOpenSSL("error queue");
		ERR_clear_error();
	}

	void threadStateGoneAfterWait_data() {
		QTest::addColumn<QString>("kind");
		QTest::newRow("random") << "random";
		QTest::newRow("error queue") << "error queue";
		QTest::newRow("cipher") << "cipher";
	}
	void threadStateGoneAfterWait() {
		QFETCH(QString, kind);
		const long before = liveBlocks.load();
		long during = 0;
		QThread *thread = QThread::create([&] {
			useOpenSSL(kind);
			useOpenSSL("error queue");
			during = liveBlocks.load();
		});
		releaseOpenSSLOnFinish(thread);
		thread->start();
		QVERIFY(thread->wait(10000));
		QVERIFY2(during > before, "the thread made no state of its own: the case shows nothing");
		QCOMPARE(liveBlocks.load(), before);
		delete thread;
	}

	// A thread that Qt starts itself (the network access manager's HTTP thread) runs an event loop
	// and none of our code is told when it ends: whatever ran on it through an event is enough.
	void eventThreadStateGoneAfterWait_data() {
		threadStateGoneAfterWait_data();
	}
	void eventThreadStateGoneAfterWait() {
		QFETCH(QString, kind);
		const long before = liveBlocks.load();
		long during = 0;
		QThread thread;
		QObject onThread;
		onThread.moveToThread(&thread);
		thread.start();
		QMetaObject::invokeMethod(&onThread, [&] {
			useOpenSSL(kind);
			useOpenSSL("error queue");
			during = liveBlocks.load();
		}, Qt::BlockingQueuedConnection);
		thread.quit();
		QVERIFY(thread.wait(10000));
		QVERIFY2(during > before, "the thread made no state of its own: the case shows nothing");
		QCOMPARE(liveBlocks.load(), before);
	}

	// A thread that Qt did not start gets a thread object of its own once it sends an event (a
	// QObject given a parent is enough); that object and its state go when the thread ends.
	void plainThreadLeavesNoQtState() {
		QPointer<QThread> adopted;
		std::thread([&] {
			QObject parent;
			QObject child(&parent);
			adopted = QThread::currentThread();
		}).join();
		QTRY_VERIFY_WITH_TIMEOUT(adopted.isNull(), 2000);
	}
};

int main(int argc, char *argv[]) {
	// Before OpenSSL allocates anything.
	if (!CRYPTO_set_mem_functions(countedMalloc, countedRealloc, countedFree)) {
		return 2;
	}
	InitOpenSSL openssl;
	QCoreApplication app(argc, argv);
	OpenSslThreadsTest test;
	return QTest::qExec(&test, argc, argv);
}
#include "tst_opensslthreads.moc"
