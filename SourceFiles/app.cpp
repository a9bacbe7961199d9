#include "app.h"

#include "application.h"
#include "history.h"
#include "structs.h"
#include "window.h"

#include "core/logs.h"
#include "core/session_identity.h"
#include "core/settings.h"
#include "storage/imagereader.h"
#include "style/style.h"
#include "xmpp/xmpputils.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QDir>
#include <QNetworkInterface>

#include <map>
#include <memory>

namespace App {
namespace {

Application *gApplication = nullptr;
Histories gHistories;
QPixmap *gSprite = nullptr;
std::map<QString, std::unique_ptr<AudioData>> gAudioRecords;

} // namespace

Application *application() {
	return gApplication;
}

void setApplication(Application *application) {
	gApplication = application;
}

TWindow *mainWindow() {
	return gApplication ? gApplication->window() : nullptr;
}

MainWidget *mainWidget() {
	const auto window = mainWindow();
	return window ? window->mainWidget() : nullptr;
}

FileUploader *fileUploader() {
	return gApplication ? gApplication->uploader() : nullptr;
}

Histories &allHistories() {
	return gHistories;
}

AudioData *audioRecord(const QString &id) {
	auto &result = gAudioRecords[id];
	if (!result) {
		result = std::make_unique<AudioData>(id);
	}
	return result.get();
}

void initMedia() {
	releaseMedia(true);
	gSprite = new QPixmap(st::spriteFile);
}

void releaseMedia(bool all) {
	gHistories.clear();
	if (all) {
		delete gSprite;
		gSprite = nullptr;
		gAudioRecords.clear();
	}
}

const QPixmap &spriteSheet() {
	static const QPixmap empty;
	return gSprite ? *gSprite : empty;
}

// One mark for the whole program: the stores below read it as Xmpp::quiting().
bool isQuitting() {
	return Xmpp::quiting();
}

void setQuitting() {
	Xmpp::setQuiting();
}

void quitApplication() {
	if (isQuitting()) {
		return;
	}
	setQuitting();
	if (const auto window = mainWindow()) {
		window->close();
	}
	if (const auto app = QCoreApplication::instance()) {
		app->quit();
	}
}

QString platformResourceName() {
	return QStringLiteral("desktop.lnx");
}

QString resource() {
	static QString fallback;
	static QString hardwareAddress;
	if (fallback.isEmpty()) {
		fallback = hashMd5Hex(Xmpp::generateUuid());
	}
	if (hardwareAddress.isEmpty()) {
		for (const auto &interface : QNetworkInterface::allInterfaces()) {
			PEXI_LOG_INFO(QStringLiteral("enum interface %1 address %2").arg(interface.name(), interface.hardwareAddress()));
			const auto flags = interface.flags();
			if ((flags & QNetworkInterface::IsUp) && !(flags & QNetworkInterface::IsLoopBack)) {
				hardwareAddress = interface.hardwareAddress();
				break;
			}
		}
	}
	const auto key = (hardwareAddress.isEmpty() ? fallback : hardwareAddress) + cWorkingDir();
	return platformResourceName() + '.'
		+ QString::fromLatin1(QCryptographicHash::hash(key.toLocal8Bit(), QCryptographicHash::Md5).toHex());
}

QImage readImage(const QByteArray &data, QByteArray *format, bool opaque, bool *animated) {
	return Images::read(data, format, opaque, animated);
}

QImage loadImageFile(const QString &path, QByteArray *format, bool opaque, bool *animated, QByteArray *content) {
	return Images::readFile(path, format, opaque, animated, content);
}

QString hashMd5Hex(const QString &text) {
	return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString base64HexText(const QString &text) {
	return QString::fromLatin1(text.toUtf8().toBase64().toHex());
}

namespace {

QHash<QString, quint64> &cloudStoreMarks() {
	static QHash<QString, quint64> result;
	return result;
}

} // namespace

void storeToPexiCloud(const QString &messageId, quint64 value) {
	if (!messageId.isEmpty()) {
		cloudStoreMarks().insert(messageId, value);
	}
}

bool takeStoreToPexiCloud(const QString &messageId, quint64 *value) {
	const auto i = cloudStoreMarks().constFind(messageId);
	if (i == cloudStoreMarks().cend()) {
		return false;
	}
	if (value) {
		*value = i.value();
	}
	cloudStoreMarks().remove(messageId);
	return true;
}

QString uniqueFileName(const QString &folder, const QString &name) {
	QDir dir(folder);
	if (!dir.exists() || !dir.exists(name)) {
		return name;
	}
	for (auto i = 2;; ++i) {
		const auto candidate = name + QStringLiteral(" (%1)").arg(i);
		if (!dir.exists(candidate)) {
			return candidate;
		}
	}
}

} // namespace App
