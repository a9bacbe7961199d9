#pragma once

// The desktop's protected key storage (the Secret Service of the session bus) for the keys this
// installation must not keep beside its data. Reached through a module (secretmodule.h) loaded by
// the first call; without the module the service counts as not answering.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace Xmpp {
namespace SecretKeyStore {

enum class Result {
	Found,
	Created,
	NotFound, // the service answered, nothing is stored (only without create)
	Unavailable, // no Secret Service answers, it refused, or its module cannot be loaded
};

// The key (32 bytes) and IV (16 bytes) stored for a purpose and an installation; with create,
// new random ones are stored when there are none yet. Never logs the secret.
Result dataKey(const QString &purpose, const QString &installation, bool create, QByteArray &key, QByteArray &iv);

// The answer of requestDataKey: what dataKey gives, with the key and IV when found or created.
using KeyAnswer = std::function<void(Result result, QByteArray key, QByteArray iv)>;

// A dataKey call running off the calling thread. The service may take as long as the user takes to
// answer its prompt; meanwhile the caller's event loop keeps running.
class PendingKey : public std::enable_shared_from_this<PendingKey> {
public:
	// Takes the answer now if it comes within ms (it is then not delivered again); false when it
	// did not come.
	bool finish(int ms);
	// The answer, whenever it comes, is not delivered.
	void drop();

private:
	friend std::shared_ptr<PendingKey> requestDataKey(const QString &, const QString &, bool, QObject *, KeyAnswer);
	void answered(Result result, QByteArray key, QByteArray iv);
	void deliver(std::unique_lock<std::mutex> &lock);

	std::mutex _mutex;
	std::condition_variable _done;
	bool _answered = false;
	bool _finished = false; // delivered or dropped
	Result _result = Result::Unavailable;
	QByteArray _key;
	QByteArray _iv;
	KeyAnswer _answer;
	QObject *_context = nullptr;
};

// dataKey on a thread of its own; answer runs on context's thread through its event loop. The
// caller drops (or finishes) the request before context goes.
std::shared_ptr<PendingKey> requestDataKey(const QString &purpose, const QString &installation, bool create,
	QObject *context, KeyAnswer answer);

// Deletes the stored key of a purpose and an installation; true when something was deleted.
bool forgetDataKey(const QString &purpose, const QString &installation);

} // namespace SecretKeyStore
} // namespace Xmpp
