#include "model/peerpictures.h"

#include "model/images.h"

#include "http/cloudsession.h"
#include "gui/programart.h"
#include "storage/imagereader.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <memory>

namespace App {
namespace {

// Avatars are drawn small: a copy this size at most is kept for the records, whatever a peer
// uploaded.
constexpr int kMaxKeptSide = 320;

bool onGuiThread() {
	const auto app = QCoreApplication::instance();
	return app && QThread::currentThread() == app->thread();
}

// Looks the registry's image up by its key on every use: the registry deletes it at sign-out
// while records may keep the picture.
class CloudPeerPicture final : public Xmpp::PeerImage {
public:
	CloudPeerPicture(const QString &owner, const QString &key) : _owner(owner), _key(key) {
	}

	bool isLoaded() const override {
		take();
		QMutexLocker lock(&_state->mutex);
		return _state->loaded;
	}
	void load() override {
		if (onGuiThread()) {
			start();
			return;
		}
		const auto owner = _owner;
		const auto key = _key;
		QMetaObject::invokeMethod(QCoreApplication::instance(), [owner, key] {
			peerCloudImage(owner, key)->load();
		}, Qt::QueuedConnection);
	}
	QImage circleImage(int width, int height) const override {
		take();
		QImage kept;
		{
			QMutexLocker lock(&_state->mutex);
			kept = _state->image;
		}
		return kept.isNull()
			? Xmpp::blankPeerImage()->circleImage(width, height)
			: Xmpp::circleCut(kept, width, height);
	}
	QString cloudKey() const override {
		return _key;
	}

private:
	void start() {
		peerCloudImage(_owner, _key)->load();
		take();
	}
	// On the GUI thread a finished download is decoded, on a pool thread and at the size an
	// avatar is drawn (the picture a peer uploaded may be thousands of pixels a side); elsewhere
	// what was decoded is answered.
	void take() const {
		if (!onGuiThread()) {
			return;
		}
		{
			QMutexLocker lock(&_state->mutex);
			if (_state->loaded || _state->decoding) {
				return;
			}
		}
		const auto image = peerCloudImage(_owner, _key);
		if (!image->isLoaded()) {
			return;
		}
		const auto bytes = image->savedData();
		{
			QMutexLocker lock(&_state->mutex);
			_state->decoding = true;
		}
		const auto state = _state;
		QThreadPool::globalInstance()->start([state, bytes] {
			const auto picture = Images::readScaled(bytes, QSize(kMaxKeptSide, kMaxKeptSide), Qt::KeepAspectRatio);
			{
				QMutexLocker lock(&state->mutex);
				state->image = picture;
				state->loaded = true;
				state->decoding = false;
			}
			// Drawn again with it.
			QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
				emit cloudFile::cloudEvents()->imageLoaded();
			}, Qt::QueuedConnection);
		});
	}

	struct State {
		QMutex mutex;
		QImage image;
		bool loaded = false;
		bool decoding = false;
	};

	const QString _owner;
	const QString _key;
	// Shared with a decode that may end after the picture is gone.
	const std::shared_ptr<State> _state = std::make_shared<State>();
};

Xmpp::PeerImagePtr artPicture(const QString &path) {
	initProgramArt();
	return Xmpp::PeerImagePtr(new Xmpp::LocalPeerImage(QImage(path), "PNG"));
}

} // namespace

Xmpp::PeerImagePtr peerCloudPicture(const QString &owner, const QString &key) {
	return Xmpp::PeerImagePtr(new CloudPeerPicture(owner, key));
}

Xmpp::PeerImagePtr peerDefaultUserAvatar(int index) {
	static const Xmpp::PeerImagePtr avatars[2] = {
		artPicture(QStringLiteral(":/ava/art/avatar_male_150.png")),
		artPicture(QStringLiteral(":/ava/art/avatar_female_150.png")),
	};
	return avatars[(index == 1) ? 1 : 0];
}

Xmpp::PeerImagePtr peerDefaultGroupAvatar() {
	static const auto result = artPicture(QStringLiteral(":/ava/art/avatar_group_150.png"));
	return result;
}

Xmpp::PeerImagePtr peerDefaultChannelAvatar() {
	static const auto result = artPicture(QStringLiteral(":/ava/art/channel_def_avatar.png"));
	return result;
}

Xmpp::PeerImagePtr peerDefaultBotAvatar() {
	static const auto result = artPicture(QStringLiteral(":/ava/art/bot_def_avatar.png"));
	return result;
}

} // namespace App
