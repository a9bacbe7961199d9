/*
 * Fetches, creates and deletes one 48-byte secret per purpose and installation, through the
 * function table that service() loads. dataKey() does the work and blocks; requestDataKey() runs
 * it on a detached thread and returns a PendingKey. The thread passes its result to answered(),
 * which posts to the context's event loop, where deliver() runs the callback. finish() can take
 * the answer earlier and drop() gives it up; _mutex and _finished see to it that the callback runs
 * at most once.
 */
#include "secretkeystore.h"

#include "xmpp/secretmodule.h"

#include "core/logs.h"
#include "core/modules.h"

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include "core/openssl_lazy.h"

namespace Xmpp {
namespace SecretKeyStore {
namespace {

// The key threads run detached; the process's end waits a little for those still running, so
// that they end (and release their OpenSSL thread state) before the exit's destructors run.
struct KeyThreads {
	std::mutex mutex;
	std::condition_variable done;
	int running = 0;
};

KeyThreads &keyThreads() {
	static const auto result = new KeyThreads(); // never destroyed: a late thread may still end
	return *result;
}

// Runs at exit and gives up after two seconds, since a thread may still sit in a prompt that
// nobody answers.
void waitForKeyThreads() {
	auto &threads = keyThreads();
	std::unique_lock<std::mutex> lock(threads.mutex);
	threads.done.wait_for(lock, std::chrono::seconds(2), [&] { return threads.running == 0; });
}

// A stored secret is the key followed by the IV, 32 + 16 = 48 bytes, kept as 64 base64 characters.
// With another size split() would refuse the keys already stored.
constexpr int kKeySize = 32;
constexpr int kIvSize = 16;

void logFailure(const char *what, const QString &reason) {
	PEXI_LOG_WARN(QString("Xmpp Warning: secret service %1 failed: %2").arg(QString::fromLatin1(what), reason));
}

// The module, loaded by the first call; null with the reason when it is missing or of another
// version, which callers take as a Secret Service that does not answer.
const ServiceCalls *service(QString *error) {
	return Modules::entryResult<const ServiceCalls*>(QString::fromLatin1(kSecretModuleFile), kSecretModuleEntry,
		kSecretModuleVersion, error);
}

// Leaves key and iv alone when the length is wrong. left() and mid() copy, so the caller can wipe
// secret afterwards without touching them.
bool split(const QByteArray &secret, QByteArray &key, QByteArray &iv) {
	if (secret.size() != kKeySize + kIvSize) {
		return false;
	}
	key = secret.left(kKeySize);
	iv = secret.mid(kKeySize);
	return true;
}

} // namespace

// Looks up before it stores, because libsecret replaces an item with the same attributes and data
// encrypted with the old key would be lost. For the same reason a failed lookup ends as
// Unavailable and does not go on to create.
Result dataKey(const QString &purpose, const QString &installation, bool create, QByteArray &key, QByteArray &iv) {
	const QByteArray purposeText = purpose.toUtf8();
	const QByteArray installationText = installation.toUtf8();
	QString error;
	const auto secrets = service(&error);
	if (!secrets) {
		logFailure("lookup", error);
		return Result::Unavailable;
	}
	QByteArray found;
	switch (secrets->lookup(purposeText, installationText, &found, &error)) {
	case ServiceCalls::Lookup::Failed:
		logFailure("lookup", error);
		return Result::Unavailable;
	case ServiceCalls::Lookup::Found: {
		QByteArray secret = QByteArray::fromBase64(found);
		OPENSSL_cleanse(found.data(), size_t(found.size()));
		const bool ok = split(secret, key, iv);
		OPENSSL_cleanse(secret.data(), size_t(secret.size()));
		if (!ok) {
			// Not ours to replace: something else may read it.
			PEXI_LOG_WARN(QStringLiteral("Xmpp Warning: the stored data key has an unknown form"));
			return Result::Unavailable;
		}
		return Result::Found;
	}
	case ServiceCalls::Lookup::None:
		break;
	}
	if (!create) {
		return Result::NotFound;
	}
	QByteArray secret(kKeySize + kIvSize, '\0');
	if (RAND_bytes(reinterpret_cast<unsigned char *>(secret.data()), secret.size()) != 1) {
		return Result::Unavailable;
	}
	QByteArray text = secret.toBase64();
	const QByteArray label = "PexiChat " + purposeText;
	const bool stored = secrets->store(purposeText, installationText, label, text, &error);
	OPENSSL_cleanse(text.data(), size_t(text.size()));
	if (!stored) {
		logFailure("store", error);
		OPENSSL_cleanse(secret.data(), size_t(secret.size()));
		return Result::Unavailable;
	}
	// Handed out only after the store succeeded, so nothing gets encrypted with a key that the
	// next start cannot find.
	split(secret, key, iv);
	OPENSSL_cleanse(secret.data(), size_t(secret.size()));
	return Result::Created;
}

// Runs on the key thread. The notify wakes a finish() that is waiting; the posted call serves the
// case where nobody waits, and does nothing if finish() came first.
void PendingKey::answered(Result result, QByteArray key, QByteArray iv) {
	std::unique_lock<std::mutex> lock(_mutex);
	_answered = true;
	_result = result;
	_key = std::move(key);
	_iv = std::move(iv);
	_done.notify_all();
	if (_finished) {
		OPENSSL_cleanse(_key.data(), size_t(_key.size()));
		OPENSSL_cleanse(_iv.data(), size_t(_iv.size()));
		return;
	}
	// Posted under the lock: the context is alive until drop() or finish() took it.
	QMetaObject::invokeMethod(_context, [self = shared_from_this()] {
		std::unique_lock<std::mutex> lock(self->_mutex);
		self->deliver(lock);
	}, Qt::QueuedConnection);
}

// Entered with the lock held. _finished is set and the members are taken out before the unlock, so
// a second call returns at once. The callback runs unlocked because it may release this object or
// call into it.
void PendingKey::deliver(std::unique_lock<std::mutex> &lock) {
	if (_finished || !_answered) {
		return;
	}
	_finished = true;
	auto answer = std::move(_answer);
	const auto result = _result;
	auto key = std::exchange(_key, QByteArray());
	auto iv = std::exchange(_iv, QByteArray());
	lock.unlock();
	answer(result, key, iv);
	OPENSSL_cleanse(key.data(), size_t(key.size()));
	OPENSSL_cleanse(iv.data(), size_t(iv.size()));
}

// The callback runs inside this call, on the calling thread. After a timeout the request stays
// open and its answer still comes through the event loop.
bool PendingKey::finish(int ms) {
	std::unique_lock<std::mutex> lock(_mutex);
	if (_finished) {
		return _answered;
	}
	if (!_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _answered; })) {
		return false;
	}
	deliver(lock);
	return true;
}

void PendingKey::drop() {
	std::unique_lock<std::mutex> lock(_mutex);
	_finished = true;
	_answer = nullptr;
}

std::shared_ptr<PendingKey> requestDataKey(const QString &purpose, const QString &installation, bool create,
		QObject *context, KeyAnswer answer) {
	auto pending = std::make_shared<PendingKey>();
	pending->_answer = std::move(answer);
	pending->_context = context;
	static std::once_flag exitHook;
	std::call_once(exitHook, [] { std::atexit(waitForKeyThreads); });
	{
		// Counted before the thread starts, so an exit right after this call cannot see zero and
		// skip the wait.
		std::lock_guard<std::mutex> lock(keyThreads().mutex);
		++keyThreads().running;
	}
	std::thread([pending, purpose, installation, create] {
		{
			QByteArray key, iv;
			const auto result = dataKey(purpose, installation, create, key, iv);
			pending->answered(result, key, iv);
			OPENSSL_cleanse(key.data(), size_t(key.size()));
			OPENSSL_cleanse(iv.data(), size_t(iv.size()));
		}
		// OpenSSL's state for this thread goes before the count drops, as the exit may proceed
		// once it reads zero.
		OPENSSL_thread_stop();
		auto &threads = keyThreads();
		std::lock_guard<std::mutex> lock(threads.mutex);
		--threads.running;
		threads.done.notify_all();
	}).detach();
	return pending;
}

bool forgetDataKey(const QString &purpose, const QString &installation) {
	QString error;
	const auto secrets = service(&error);
	if (!secrets) {
		logFailure("clear", error);
		return false;
	}
	const bool removed = secrets->clear(purpose.toUtf8(), installation.toUtf8(), &error);
	// False with an empty error means nothing was stored under these attributes, which is not
	// logged as a failure.
	if (!removed && !error.isEmpty()) {
		logFailure("clear", error);
	}
	return removed;
}

} // namespace SecretKeyStore
} // namespace Xmpp
