#pragma once

// Golden vectors written by tests/xmpp/sm2model.py (an independent integer model of the curve).

#include "testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

inline QJsonObject smVectors() {
	QFile file(TestSupport::sourcePath("tests/xmpp/data/sm2_vectors.json"));
	if (!file.open(QIODevice::ReadOnly)) {
		return QJsonObject();
	}
	return QJsonDocument::fromJson(file.readAll()).object();
}

inline QByteArray hexOf(const QJsonValue &value) {
	return QByteArray::fromHex(value.toString().toLatin1());
}
