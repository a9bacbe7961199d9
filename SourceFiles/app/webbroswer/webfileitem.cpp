#include "app/webbroswer/webfileitem.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>

#include <cmath>

namespace {

qint64 readInteger(const QJsonObject &object, const char *name) {
	return qint64(object.value(QLatin1String(name)).toDouble());
}

} // namespace

WebFileItem::WebFileItem(const QString &key) : _key(key) {
	_createTime = QDateTime::currentMSecsSinceEpoch();
	_updateTime = _createTime;
}

WebFileItem::~WebFileItem() {
	qDebug() << "WebFileItem::~WebFileItem";
}

QByteArray WebFileItem::toStoreJson() const {
	QJsonObject object;
	object.insert(QStringLiteral("name"), _name);
	object.insert(QStringLiteral("createTime"), double(_createTime));
	object.insert(QStringLiteral("updateTime"), double(_updateTime));
	object.insert(QStringLiteral("url"), _url);
	object.insert(QStringLiteral("savedPath"), _savedPath);
	object.insert(QStringLiteral("fileSize"), double(_fileSize));
	object.insert(QStringLiteral("status"), _status);
	return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void WebFileItem::fromStoreJson(const QByteArray &bytes) {
	const auto object = QJsonDocument::fromJson(bytes).object();
	_name = object.value(QLatin1String("name")).toString();
	_url = object.value(QLatin1String("url")).toString();
	_savedPath = object.value(QLatin1String("savedPath")).toString();
	_createTime = readInteger(object, "createTime");
	_updateTime = readInteger(object, "updateTime");
	_fileSize = readInteger(object, "fileSize");
	const auto status = object.value(QLatin1String("status")).toDouble();
	_status = (std::floor(status) == status) ? int(status) : 0;
	_downloadOffset = 0;
}

void WebFileItem::toListJson(QJsonObject &object) const {
	object.insert(QStringLiteral("key"), _key);
	object.insert(QStringLiteral("name"), _name);
	object.insert(QStringLiteral("createTime"), double(_createTime));
	object.insert(QStringLiteral("updateTime"), double(_updateTime));
	object.insert(QStringLiteral("fileSize"), double(_fileSize));
	object.insert(QStringLiteral("status"), _status);
	object.insert(QStringLiteral("downloadOffset"), double(_downloadOffset));
	object.insert(QStringLiteral("fileExists"), fileExists());
}

void WebFileItem::toOffsetJson(QJsonObject &object) const {
	object.insert(QStringLiteral("key"), _key);
	object.insert(QStringLiteral("fileSize"), double(_fileSize));
	object.insert(QStringLiteral("downloadOffset"), double(_downloadOffset));
	object.insert(QStringLiteral("status"), _status);
	object.insert(QStringLiteral("fileExists"), fileExists());
}

bool WebFileItem::fileExists() const {
	return !_savedPath.isEmpty() && QFileInfo::exists(_savedPath);
}
