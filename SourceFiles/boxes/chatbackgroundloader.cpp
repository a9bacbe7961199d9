#include "boxes/chatbackgroundloader.h"

#include "core/logs.h"
#include "model/appart.h"
#include "storage/imagereader.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <utility>

ChatBackgroundLoader::ChatBackgroundLoader(QObject *parent)
: QObject(parent)
, _manager(new QNetworkAccessManager(this)) {
	_manager->setProxy(QNetworkProxy::NoProxy);
}

ChatBackgroundLoader::~ChatBackgroundLoader() {
	if (_reply) {
		_reply->abort();
	}
}

void ChatBackgroundLoader::start(const WallPaper &paper) {
	if (_reply) {
		// The earlier choice's answer must not land after this one.
		const auto old = _reply.data();
		_reply = nullptr;
		old->abort();
	}
	_paper = paper;
	_picture = QImage();
	_loading = true;
	const auto reply = _manager->get(QNetworkRequest(QUrl(paper.fullUrl)));
	_reply = reply;
	connect(reply, &QNetworkReply::finished, this, [=] { done(reply); });
}

void ChatBackgroundLoader::done(QNetworkReply *reply) {
	reply->deleteLater();
	if (reply != _reply) {
		return;
	}
	_reply = nullptr;
	if (reply->error() == QNetworkReply::NoError) {
		QByteArray format;
		// Through the one reader: a picture declaring more pixels than allowed is never decoded.
		_picture = Images::read(reply->readAll(), &format, true);
	}
	if (_picture.isNull()) {
		PEXI_LOG(LogLevelError, 0, QString(), QStringLiteral("chat background %1 not loaded: %2")
			.arg(_paper.id).arg(int(reply->error())));
		_loading = false;
	}
	emit finished();
}

QImage ChatBackgroundLoader::take() {
	_loading = false;
	return std::exchange(_picture, QImage());
}

namespace ChatBackground {
namespace {

QPointer<ChatBackgroundLoader> &loader() {
	static QPointer<ChatBackgroundLoader> value;
	return value;
}

} // namespace

void apply(const WallPaper &paper) {
	if (paper.id == kBuiltInWallPaperId || paper.fullUrl.isEmpty()) {
		cancel();
		App::loadChatBackground(kBuiltInWallPaperId, QImage(), false);
		emit preview()->changed();
		return;
	}
	if (!loader()) {
		loader() = new ChatBackgroundLoader(QCoreApplication::instance());
		QObject::connect(loader(), &ChatBackgroundLoader::finished, loader(), [] {
			takeArrived();
			emit preview()->changed();
		});
	}
	loader()->start(paper);
	emit preview()->changed();
}

ChatBackgroundPreview *preview() {
	static QPointer<ChatBackgroundPreview> value;
	if (!value) {
		value = new ChatBackgroundPreview(QCoreApplication::instance());
	}
	return value;
}

bool loading() {
	return loader() && loader()->loading();
}

QImage loadingThumb() {
	return loading() ? loader()->thumb() : QImage();
}

void takeArrived() {
	if (loader() && loader()->arrived()) {
		const auto id = loader()->id();
		App::loadChatBackground(id, loader()->take(), false);
	}
}

void cancel() {
	delete loader().data();
}

} // namespace ChatBackground
