#pragma once

// Fills the key store from the model's bundles the way the server hands them out: the own bundle
// (or a room's) whole, a contact's with public halves only.

#include "smkeysstore.h"
#include "smvectors.h"

#include <QJsonObject>

inline QJsonObject modelBundle(const QJsonObject &vectors, const QString &id) {
	return vectors["bundles"].toObject()[id].toObject();
}

inline void storeBundle(SMKeysStore &store, const QString &id, const QJsonObject &bundle, bool withPrivate) {
	for (auto it = bundle.begin(); it != bundle.end(); ++it) {
		const auto pair = it.value().toObject();
		const QByteArray privateKey = withPrivate ? hexOf(pair["private"]) : QByteArray();
		const QByteArray publicKey = hexOf(pair["public"]);
		if (it.key() == "identity") {
			withPrivate ? store.setIdentityKey(id, privateKey, publicKey) : store.setIdentityPublicKey(id, publicKey);
		} else if (it.key() == "signed") {
			withPrivate ? store.setSignedKey(id, privateKey, publicKey) : store.setSignedPublicKey(id, publicKey);
		} else {
			const int index = it.key().mid(3).toInt();
			withPrivate ? store.setOneTimeKey(id, index, privateKey, publicKey)
				: store.setOneTimePublicKey(id, index, publicKey);
		}
	}
}

// One side's store: its own bundle whole, the other's public halves.
inline void becomeUser(const QJsonObject &vectors, const QString &self, const QString &other) {
	auto &store = SMKeysStore::instance();
	store.reset();
	storeBundle(store, self, modelBundle(vectors, self), true);
	storeBundle(store, other, modelBundle(vectors, other), false);
}
