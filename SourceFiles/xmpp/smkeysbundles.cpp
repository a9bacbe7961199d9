/*
 * Decodes a base64 key bundle and hands its identity, signed and one-time keys to the shared
 * SMKeysStore under one id.
 */
#include "smkeysbundles.h"

#include "protobuf/channelpayloads.h"
#include "smkeysstore.h"

#include "pexichat.pb.h"

namespace {

// The length is passed along because key bytes may contain zeros, which would end a C string.
QByteArray bytes(const std::string &value) {
	return QByteArray(value.data(), int(value.size()));
}

} // namespace

bool storePublicKeyBundle(const QString &id, const QByteArray &base64Text) {
	const protobuf::E2EKeysPublicBundle bundle = protobuf::KeyBundle::e2eKeysPublicBundleFrom(base64Text);
	// A bundle with none of its parts, such as an empty message, is refused before the store is
	// touched.
	if (!bundle.has_identitykey() && !bundle.has_signedkey() && bundle.onetimeprekeys_size() == 0) {
		return false;
	}
	auto &store = SMKeysStore::instance();
	if (!bundle.identitykey().publickey().empty()) {
		store.setIdentityPublicKey(id, bytes(bundle.identitykey().publickey()));
	}
	if (!bundle.signedkey().publickey().empty()) {
		store.setSignedPublicKey(id, bytes(bundle.signedkey().publickey()));
	}
	// The position in the bundle is the key's index, gaps included: when entry 1 of three is
	// empty, indexes 0 and 2 are set and 1 is not.
	for (int i = 0; i != bundle.onetimeprekeys_size(); ++i) {
		if (!bundle.onetimeprekeys(i).publickey().empty()) {
			store.setOneTimePublicKey(id, i, bytes(bundle.onetimeprekeys(i).publickey()));
		}
	}
	return true;
}

bool storePrivateKeyBundle(const QString &id, const QByteArray &base64Text) {
	const protobuf::E2EKeysPrivateBundle bundle = protobuf::KeyBundle::e2eKeysPrivateBundleFrom(base64Text);
	if (!bundle.has_identitykey() && !bundle.has_signedkey() && bundle.onetimeprekeys_size() == 0) {
		return false;
	}
	auto &store = SMKeysStore::instance();
	// Unlike the public bundle, an absent pair is passed on as empty bytes.
	store.setIdentityKey(id, bytes(bundle.identitykey().privatekey()), bytes(bundle.identitykey().publickey()));
	store.setSignedKey(id, bytes(bundle.signedkey().privatekey()), bytes(bundle.signedkey().publickey()));
	for (int i = 0; i != bundle.onetimeprekeys_size(); ++i) {
		store.setOneTimeKey(id, i, bytes(bundle.onetimeprekeys(i).privatekey()),
			bytes(bundle.onetimeprekeys(i).publickey()));
	}
	return true;
}
