#pragma once

// What lies under the pointer on a file row of the download view: the remove icon or a text link.
// A left click names its action and the row's file key to the view's callback.

#include <QObject>
#include <QString>

#include <functional>

using LinkCallback = std::function<void(QString action, QString fileKey)>;

class ILink : public QObject {
	Q_OBJECT

public:
	using QObject::QObject;
	~ILink() override = default;

	virtual void onClick(Qt::MouseButton button, LinkCallback callback) = 0;
};

class RemoveLink : public ILink {
	Q_OBJECT

public:
	RemoveLink(const QString &key, QObject *parent = nullptr) : ILink(parent), _key(key) {
	}
	void onClick(Qt::MouseButton button, LinkCallback callback) override;

private:
	const QString _key;
};

class RedownloadLink : public ILink {
	Q_OBJECT

public:
	RedownloadLink(const QString &key, QObject *parent = nullptr) : ILink(parent), _key(key) {
	}
	void onClick(Qt::MouseButton button, LinkCallback callback) override;

private:
	const QString _key;
};

class OpenInFolderLink : public ILink {
	Q_OBJECT

public:
	OpenInFolderLink(const QString &key, QObject *parent = nullptr) : ILink(parent), _key(key) {
	}
	void onClick(Qt::MouseButton button, LinkCallback callback) override;

private:
	const QString _key;
};
