/*
 * Keeps key bundles by id and derives root keys, chain keys and shared secrets from them on
 * demand, caching each result. A bundle is either held in _bundles or, for a peer known by a whole
 * public bundle, parsed from its source text and kept among a limited number; findLocked looks in
 * that order. Single-key writes go through change, which hands over to forgetDerived when a key
 * really differs. A chain key request runs from chainKey through computeRootKeys to repeated SM3,
 * each stage under its own lock, so nesting must follow the order given in the header. Methods
 * ending in Locked expect the caller to hold _storeLock.
 */
#include "smkeysstore.h"

#include "smbytearray.h"
#include "smcrypto.h"

#include "pexichat.pb.h"
#include "protobuf/channelpayloads.h"

#include <QMutexLocker>

namespace {

// Signed copies of the sizes, so comparing them with QByteArray::size() does not mix signed and
// unsigned.
constexpr int kPrivateSize = int(Sm::kPrivateKeySize);
constexpr int kPublicSize = int(Sm::kPublicKeySize);

// Borrows the array's own bytes: the pointer carries no length and holds only while the array
// lives unchanged, so callers check the size first.
const uint8_t *raw(const QByteArray &bytes) {
	return reinterpret_cast<const uint8_t *>(bytes.constData());
}

bool validIndex(int index) {
	return index >= 0 && index < SMKeysBundle::kOneTimeKeys;
}

void wipeAll(QList<QByteArray> values) {
	for (auto &value : values) {
		wipeBytes(value);
	}
}

} // namespace

// Fills all 100 slots with empty pairs up front, so any index that passes validIndex can be read
// or written directly and an empty half means "not set".
SMKeysBundle::SMKeysBundle(const QString &id) : SMKeys(id) {
	_oneTime.reserve(kOneTimeKeys);
	for (int i = 0; i != kOneTimeKeys; ++i) {
		_oneTime.append(SMKeyPair());
	}
}

// Only the private halves are wiped; the public ones are no secret.
SMKeysBundle::~SMKeysBundle() {
	wipeBytes(_identity.first);
	wipeBytes(_signed.first);
	for (auto &pair : _oneTime) {
		wipeBytes(pair.first);
	}
}

SMKeyPair SMKeysBundle::oneTimeKey(int index) const {
	return validIndex(index) ? _oneTime.at(index) : SMKeyPair();
}

void SMKeysBundle::setOneTimeKey(int index, const SMKeyPair &pair) {
	if (validIndex(index)) {
		_oneTime[index] = pair;
	}
}

void SMKeysBundle::setOneTimePublicKey(int index, const QByteArray &publicKey) {
	if (validIndex(index)) {
		_oneTime[index].second = publicKey;
	}
}

SMKeysStore &SMKeysStore::instance() {
	static SMKeysStore *store = new SMKeysStore(); // never destroyed: used until the process ends
	return *store;
}

// Each group of maps is cleared under its own lock, released before the next is taken, so no two
// locks nest here. _publicSource stays set, but readPublic uses it only for ids in _publicStored,
// which is now empty.
void SMKeysStore::reset() {
	{
		QMutexLocker lock(&_storeLock);
		_bundles.clear();
		_publicStored.clear();
		_publicKept.clear();
		_publicOrder.clear();
		_publicComplete.clear();
		_privateComplete.clear();
		_pendingQueries.clear();
		_failedQueries.clear();
	}
	{
		QMutexLocker lock(&_rootLock);
		// Both halves of a root entry are secret: first is the sending root, second the receiving
		// one.
		for (auto &pair : _rootKeys) {
			wipeBytes(pair.first);
			wipeBytes(pair.second);
		}
		_rootKeys.clear();
	}
	{
		QMutexLocker lock(&_chainLock);
		for (auto &perRoot : _chainKeys) {
			wipeAll(perRoot.values());
		}
		_chainKeys.clear();
	}
	{
		QMutexLocker lock(&_secretLock);
		for (auto &secret : _sharedSecrets) {
			wipeBytes(secret);
		}
		_sharedSecrets.clear();
	}
	{
		QMutexLocker lock(&_counterLock);
		_ratchetCounters.clear();
	}
}

// Gives the held bundle for writing, creating it when there is none. The caller holds _storeLock
// for as long as it writes to the result.
QSharedPointer<SMKeys> SMKeysStore::bundleLocked(const QString &id) {
	auto &bundle = _bundles[id];
	if (!bundle) {
		// Held from now on: it starts from the public bundle kept of the peer, if any.
		const auto kept = _publicKept.take(id);
		// The id leaves both the map and the order list; an id left in the list would take up one
		// of the kPublicKept places.
		_publicOrder.removeOne(id);
		bundle = kept ? kept : QSharedPointer<SMKeys>(new SMKeysBundle(id));
	}
	return bundle;
}

// Held keys win over kept ones, since they may carry private halves or newer public ones. The
// loaded bundle is the last resort: other threads may have pushed the id out of _publicKept
// between readPublic and this lock.
QSharedPointer<SMKeys> SMKeysStore::findLocked(const QString &id, const QSharedPointer<SMKeys> &loaded) const {
	if (const auto held = _bundles.value(id)) {
		return held;
	}
	const auto kept = _publicKept.value(id);
	return kept ? kept : loaded;
}

namespace {

// Copies by length, not up to a terminator, because raw key bytes may contain zeros.
QByteArray bytesOf(const std::string &bytes) {
	return QByteArray(bytes.data(), int(bytes.size()));
}

// The public halves the bundle text holds; a key it lacks stays empty.
QSharedPointer<SMKeys> parsePublic(const QString &id, const QByteArray &base64Text) {
	const auto keys = protobuf::KeyBundle::e2eKeysPublicBundleFrom(base64Text);
	const auto result = QSharedPointer<SMKeys>(new SMKeysBundle(id));
	result->setIdentityPublicKey(bytesOf(keys.identitykey().publickey()));
	result->setSignedPublicKey(bytesOf(keys.signedkey().publickey()));
	for (int i = 0; i != keys.onetimeprekeys_size(); ++i) {
		// An entry past the hundredth has an index outside 0..99 and is ignored by the setter.
		result->setOneTimePublicKey(i, bytesOf(keys.onetimeprekeys(i).publickey()));
	}
	return result;
}

// Checks presence only. Key lengths are checked later, where computeRootKeys and sharedSecret hand
// the bytes to SM2.
bool wholePublic(const SMKeys &keys) {
	if (keys.identityKey().second.isEmpty() || keys.signedKey().second.isEmpty()) {
		return false;
	}
	for (int i = 0; i != SMKeysBundle::kOneTimeKeys; ++i) {
		if (keys.oneTimeKey(i).second.isEmpty()) {
			return false;
		}
	}
	return true;
}

} // namespace

void SMKeysStore::keepPublicLocked(const QString &id, const QSharedPointer<SMKeys> &keys) {
	// Removing before appending keeps each id once in the list and moves a newly stored bundle to
	// the end. With 64 ids kept, a 65th drops the first in the list. A later hit in readPublic
	// does not move its id.
	_publicOrder.removeOne(id);
	_publicOrder.append(id);
	_publicKept.insert(id, keys);
	while (_publicOrder.size() > kPublicKept) {
		_publicKept.remove(_publicOrder.takeFirst());
	}
}

// Returns null for a held id as well, which is no failure: findLocked then finds the held bundle.
// The result is shared with _publicKept and may become the held bundle through bundleLocked, so
// its keys are to be read under _storeLock only.
QSharedPointer<SMKeys> SMKeysStore::readPublic(const QString &id) {
	PublicBundleSource source = nullptr;
	{
		QMutexLocker lock(&_storeLock);
		if (_bundles.contains(id) || !_publicStored.contains(id) || !_publicSource) {
			return nullptr;
		}
		if (const auto kept = _publicKept.value(id)) {
			return kept;
		}
		// Copied while locked, so the call below uses one consistent pointer although
		// takePublicBundle may replace it.
		source = _publicSource;
	}
	// Read without the lock: the source reads the account's database.
	const auto text = source(id);
	if (text.isEmpty()) {
		return nullptr; // not readable now (no database): nothing kept, asked again next time
	}
	const auto keys = parsePublic(id, text);
	QMutexLocker lock(&_storeLock);
	// The state is checked anew, as another thread may have set keys or taken a new bundle during
	// the read; storing this one blindly could hide the newer keys.
	if (_bundles.contains(id) || !_publicStored.contains(id)) {
		return nullptr; // held or changed meanwhile: the caller finds it held
	}
	if (const auto kept = _publicKept.value(id)) {
		return kept; // read by another thread meanwhile
	}
	keepPublicLocked(id, keys);
	return keys;
}

int SMKeysStore::publicBundlesKept() const {
	QMutexLocker lock(&_storeLock);
	return _publicKept.size();
}

void SMKeysStore::takePublicBundle(const QString &id, const QByteArray &base64Text, PublicBundleSource source) {
	// Parsed before locking, so decoding a large bundle does not hold up other users of the store.
	const auto keys = parsePublic(id, base64Text);
	const auto whole = wholePublic(*keys);
	bool held = false;
	{
		QMutexLocker lock(&_storeLock);
		_publicSource = source;
		held = _bundles.contains(id);
		if (!held && whole) {
			_publicStored.insert(id);
			_publicComplete.insert(id);
			// Likely asked for soon (its message waits for it): kept parsed from the start.
			keepPublicLocked(id, keys);
		}
	}
	// Runs after the store lock is released: forgetDerived takes the chain and root locks, which
	// come before the store lock in the order.
	if (!held && whole) {
		forgetDerived(id);
		return;
	}
	// Held keys, or a bundle that lacks some: its keys join the peer's earlier ones, held.
	const auto earlier = readPublic(id);
	{
		QMutexLocker lock(&_storeLock);
		// From here on the peer's keys live in _bundles, so the record is no longer a source for
		// them and the parsed copy must not be kept beside them.
		_publicStored.remove(id);
		if (earlier && !_bundles.contains(id)) {
			_bundles.insert(id, earlier);
		}
		_publicKept.remove(id);
		_publicOrder.removeOne(id);
	}
	// Empty keys are skipped, so what the bundle lacks keeps its earlier value. The setters lock
	// the store themselves, hence the block above has to end first.
	if (!keys->identityKey().second.isEmpty()) {
		setIdentityPublicKey(id, keys->identityKey().second);
	}
	if (!keys->signedKey().second.isEmpty()) {
		setSignedPublicKey(id, keys->signedKey().second);
	}
	for (int i = 0; i != SMKeysBundle::kOneTimeKeys; ++i) {
		const auto oneTime = keys->oneTimeKey(i).second;
		if (!oneTime.isEmpty()) {
			setOneTimePublicKey(id, i, oneTime);
		}
	}
}

// The common path of the single-key setters. apply runs under the store lock on the held bundle,
// created if needed, and tells whether a value really changed; only then are derived secrets
// dropped. The result is true in either case.
template <typename Change>
bool SMKeysStore::change(const QString &id, Change &&apply) {
	bool changed = false;
	{
		QMutexLocker lock(&_storeLock);
		changed = apply(*bundleLocked(id));
	}
	// Outside the store lock on purpose: chainKey holds the root lock while it waits for the store
	// lock, so asking for the root lock with the store lock held could deadlock.
	if (changed) {
		forgetDerived(id);
	}
	return true;
}

// A peer's new keys must not keep feeding secrets made from its old ones.
void SMKeysStore::forgetDerived(const QString &id) {
	// Chain keys are filed under the root's bytes, not under ids, so the roots that involve this
	// id are gathered first and then used to find their chains.
	QList<QByteArray> oldRoots;
	{
		QMutexLocker chain(&_chainLock);
		{
			QMutexLocker root(&_rootLock);
			for (auto i = _rootKeys.begin(); i != _rootKeys.end();) {
				// The id may stand on either side of the pair, as self or as other. erase returns
				// the next entry, so the iterator advances by hand only when nothing was removed.
				if (i.key().first.first == id || i.key().first.second == id) {
					oldRoots << i.value().first << i.value().second;
					i = _rootKeys.erase(i);
				} else {
					++i;
				}
			}
		}
		for (const auto &root : oldRoots) {
			auto perRoot = _chainKeys.take(root);
			wipeAll(perRoot.values());
		}
	}
	wipeAll(oldRoots);
	// Taken once the chain lock is free, since the secret lock is not nested with the chain or
	// root lock.
	QMutexLocker secret(&_secretLock);
	for (auto i = _sharedSecrets.begin(); i != _sharedSecrets.end();) {
		if (i.key().first == id || i.key().second == id) {
			wipeBytes(i.value());
			i = _sharedSecrets.erase(i);
		} else {
			++i;
		}
	}
}

bool SMKeysStore::setIdentityKey(const QString &id, const QByteArray &privateKey, const QByteArray &publicKey) {
	return change(id, [&](SMKeys &keys) {
		const SMKeyPair pair(privateKey, publicKey);
		// Compared before writing: storing the same pair again must not throw away roots and
		// chains that are still valid.
		const bool changed = keys.identityKey() != pair;
		keys.setIdentityKey(pair);
		return changed;
	});
}

bool SMKeysStore::setSignedKey(const QString &id, const QByteArray &privateKey, const QByteArray &publicKey) {
	return change(id, [&](SMKeys &keys) {
		const SMKeyPair pair(privateKey, publicKey);
		const bool changed = keys.signedKey() != pair;
		keys.setSignedKey(pair);
		return changed;
	});
}

bool SMKeysStore::setOneTimeKey(const QString &id, int index, const QByteArray &privateKey,
		const QByteArray &publicKey) {
	return change(id, [&](SMKeys &keys) {
		const SMKeyPair pair(privateKey, publicKey);
		// The index check matters here: for an index such as 100 oneTimeKey returns an empty pair,
		// which would differ from the new one and drop derived secrets although nothing gets
		// written.
		const bool changed = validIndex(index) && keys.oneTimeKey(index) != pair;
		keys.setOneTimeKey(index, pair);
		return changed;
	});
}

bool SMKeysStore::setIdentityPublicKey(const QString &id, const QByteArray &publicKey) {
	return change(id, [&](SMKeys &keys) {
		// Only the public half is compared and replaced; a private half already held stays.
		const bool changed = keys.identityKey().second != publicKey;
		keys.setIdentityPublicKey(publicKey);
		return changed;
	});
}

bool SMKeysStore::setSignedPublicKey(const QString &id, const QByteArray &publicKey) {
	return change(id, [&](SMKeys &keys) {
		const bool changed = keys.signedKey().second != publicKey;
		keys.setSignedPublicKey(publicKey);
		return changed;
	});
}

bool SMKeysStore::setOneTimePublicKey(const QString &id, int index, const QByteArray &publicKey) {
	return change(id, [&](SMKeys &keys) {
		const bool changed = validIndex(index) && keys.oneTimeKey(index).second != publicKey;
		keys.setOneTimePublicKey(index, publicKey);
		return changed;
	});
}

QByteArray SMKeysStore::identityPrivateKey(const QString &id) const {
	QMutexLocker lock(&_storeLock);
	// No readPublic here: a bundle parsed from a public text has empty private halves, so reading
	// it could add nothing.
	const auto keys = findLocked(id);
	return keys ? keys->identityKey().first : QByteArray();
}

QByteArray SMKeysStore::identityPublicKey(const QString &id) const {
	// Comes before the lock, because readPublic takes the same non-recursive mutex. The const_cast
	// is needed since reading may add the bundle to the kept ones.
	const auto loaded = const_cast<SMKeysStore *>(this)->readPublic(id);
	QMutexLocker lock(&_storeLock);
	const auto keys = findLocked(id, loaded);
	return keys ? keys->identityKey().second : QByteArray();
}

QByteArray SMKeysStore::signedPrivateKey(const QString &id) const {
	QMutexLocker lock(&_storeLock);
	const auto keys = findLocked(id);
	return keys ? keys->signedKey().first : QByteArray();
}

QByteArray SMKeysStore::signedPublicKey(const QString &id) const {
	const auto loaded = const_cast<SMKeysStore *>(this)->readPublic(id);
	QMutexLocker lock(&_storeLock);
	const auto keys = findLocked(id, loaded);
	return keys ? keys->signedKey().second : QByteArray();
}

QByteArray SMKeysStore::oneTimePrivateKey(const QString &id, int index) const {
	QMutexLocker lock(&_storeLock);
	const auto keys = findLocked(id);
	return keys ? keys->oneTimeKey(index).first : QByteArray();
}

QByteArray SMKeysStore::oneTimePublicKey(const QString &id, int index) const {
	const auto loaded = const_cast<SMKeysStore *>(this)->readPublic(id);
	QMutexLocker lock(&_storeLock);
	const auto keys = findLocked(id, loaded);
	return keys ? keys->oneTimeKey(index).second : QByteArray();
}

bool SMKeysStore::hasPublicBundle(const QString &id) {
	{
		QMutexLocker lock(&_storeLock);
		// The quick answer for a peer known to be complete: no text is read or parsed. The mark
		// counts only while the keys are held or can be read from the record.
		if (_publicComplete.contains(id) && (_bundles.contains(id) || _publicStored.contains(id))) {
			return true;
		}
	}
	const auto loaded = readPublic(id);
	QMutexLocker lock(&_storeLock);
	const auto keys = findLocked(id, loaded);
	if (!keys) {
		return false;
	}
	if (_publicComplete.contains(id)) {
		return true;
	}
	if (!wholePublic(*keys)) {
		return false;
	}
	_publicComplete.insert(id);
	return true;
}

bool SMKeysStore::hasPrivateBundle(const QString &id) {
	QMutexLocker lock(&_storeLock);
	// Kept public bundles are found here too, but fail the check below for want of private halves.
	const auto keys = findLocked(id);
	if (!keys) {
		return false;
	}
	if (_privateComplete.contains(id)) {
		return true;
	}
	const auto complete = [](const SMKeyPair &pair) {
		return !pair.first.isEmpty() && !pair.second.isEmpty();
	};
	if (!complete(keys->identityKey()) || !complete(keys->signedKey())) {
		return false;
	}
	for (int i = 0; i != SMKeysBundle::kOneTimeKeys; ++i) {
		if (!complete(keys->oneTimeKey(i))) {
			return false;
		}
	}
	_privateComplete.insert(id);
	return true;
}

// A set holds one mark per id however often it is added, so a single removal clears it.
void SMKeysStore::addPendingQuery(const QString &id) {
	QMutexLocker lock(&_storeLock);
	_pendingQueries.insert(id);
}

void SMKeysStore::removePendingQuery(const QString &id) {
	QMutexLocker lock(&_storeLock);
	_pendingQueries.remove(id);
}

bool SMKeysStore::isQueryPending(const QString &id) const {
	QMutexLocker lock(&_storeLock);
	return _pendingQueries.contains(id);
}

void SMKeysStore::clearPendingQueries() {
	QMutexLocker lock(&_storeLock);
	_pendingQueries.clear();
}

void SMKeysStore::addFailedQuery(const QString &id) {
	QMutexLocker lock(&_storeLock);
	// The list keeps each id once. The mark is independent of the pending one and stays until
	// clearFailedQueries or reset.
	if (!_failedQueries.contains(id)) {
		_failedQueries.append(id);
	}
}

bool SMKeysStore::isQueryFailed(const QString &id) const {
	QMutexLocker lock(&_storeLock);
	return _failedQueries.contains(id);
}

void SMKeysStore::clearFailedQueries() {
	QMutexLocker lock(&_storeLock);
	_failedQueries.clear();
}

// Called with the root lock held; takes the store lock only to copy keys out.
bool SMKeysStore::computeRootKeys(const QString &selfId, const QString &otherId, int otkIndex,
		QByteArray &sending, QByteArray &receiving) {
	QByteArray ownIdentity, ownSigned, ownOneTime, otherIdentity, otherSigned, otherOneTime;
	// Called before the store lock below, which readPublic takes itself. Only the other side needs
	// it: of the own bundle just private halves are used.
	const auto otherLoaded = readPublic(otherId);
	{
		QMutexLocker lock(&_storeLock);
		const auto own = findLocked(selfId);
		const auto other = findLocked(otherId, otherLoaded);
		if (!own || !other) {
			return false;
		}
		// Copies are taken so that the slow SM2 work runs without the store lock. Both sides use
		// the same one-time index: own private half, other public half.
		ownIdentity = own->identityKey().first;
		ownSigned = own->signedKey().first;
		ownOneTime = own->oneTimeKey(otkIndex).first;
		otherIdentity = other->identityKey().second;
		otherSigned = other->signedKey().second;
		otherOneTime = other->oneTimeKey(otkIndex).second;
	}
	// The SM2 functions get bare pointers and read fixed lengths, so a missing or short key has to
	// stop here.
	if (ownIdentity.size() != kPrivateSize || ownSigned.size() != kPrivateSize
		|| ownOneTime.size() != kPrivateSize || otherIdentity.size() != kPublicSize
		|| otherSigned.size() != kPublicSize || otherOneTime.size() != kPublicSize) {
		return false;
	}
	QByteArray send(32, '\0'), receive(32, '\0');
	// The argument orders mirror each other. Our sender's first term joins own identity with the
	// other's signed key; the other side, as receiver, computes it from its signed private key and
	// our identity public key. The remaining three terms pair up likewise, so our sending root
	// equals its receiving root. Swapping two arguments would make the sides disagree.
	const bool ok = sm2RootKeyAsSender(raw(ownIdentity), raw(ownOneTime),
			raw(otherSigned), raw(otherIdentity), raw(otherOneTime),
			reinterpret_cast<uint8_t *>(send.data()))
		&& sm2RootKeyAsReceiver(raw(otherIdentity), raw(otherOneTime),
			raw(ownSigned), raw(ownIdentity), raw(ownOneTime),
			reinterpret_cast<uint8_t *>(receive.data()));
	if (!ok) {
		wipeBytes(send);
		wipeBytes(receive);
		return false;
	}
	// The outputs are set only once both roots exist, so a failure leaves the caller's arrays as
	// they were.
	sending = send;
	receiving = receive;
	return true;
}

QByteArray SMKeysStore::chainKey(bool sending, const QString &selfId, const QString &otherId,
		int otkIndex, int ratchetCount) {
	// A count below 1 is not refused: sm3HashRepeated hashes once for it, giving the same bytes as
	// count 1.
	if (ratchetCount > kMaxRatchetCount || !validIndex(otkIndex)) {
		return QByteArray();
	}
	QByteArray root;
	{
		QMutexLocker lock(&_rootLock);
		const RootKey key(IdPair(selfId, otherId), otkIndex);
		auto it = _rootKeys.constFind(key);
		if (it == _rootKeys.constEnd()) {
			QByteArray send, receive;
			// A failure is not cached, so the next request tries again, perhaps with keys that
			// have arrived since.
			if (!computeRootKeys(selfId, otherId, otkIndex, send, receive)) {
				return QByteArray();
			}
			// Both directions are computed and stored together, so asking for the other one later
			// costs no SM2 work.
			it = _rootKeys.insert(key, qMakePair(send, receive));
		}
		// Copied out so the root lock can go before the chain lock is taken; the order is chain
		// before root, never the reverse.
		root = sending ? it->first : it->second;
	}
	QMutexLocker lock(&_chainLock);
	auto &perRoot = _chainKeys[root];
	const auto cached = perRoot.constFind(ratchetCount);
	if (cached != perRoot.constEnd()) {
		return *cached;
	}
	// Counts are handed out in order, so the previous count's key is usually cached: one SM3 from
	// there instead of up to a thousand from the root.
	const auto previous = ratchetCount > 1 ? perRoot.constFind(ratchetCount - 1) : perRoot.constEnd();
	const bool fromPrevious = previous != perRoot.constEnd() && ratchetCount - 1 >= 1;
	const QByteArray start = fromPrevious ? *previous : root;
	QByteArray chain(32, '\0');
	// The key of count n is SM3 applied n times to the root. For count 7 with 6 cached, one hash
	// of that key is enough; without it the root is hashed seven times. Both ways give the same
	// bytes, so the order of requests does not matter.
	if (!sm3HashRepeated(raw(start), fromPrevious ? 1 : ratchetCount, reinterpret_cast<uint8_t *>(chain.data()))) {
		// The lookup above created an entry for this root; if it is still empty it is removed
		// again. perRoot refers into that entry and must not be used afterwards.
		if (perRoot.isEmpty()) {
			_chainKeys.remove(root);
		}
		return QByteArray();
	}
	perRoot.insert(ratchetCount, chain);
	return chain;
}

QByteArray SMKeysStore::sendingChainKey(const QString &selfId, const QString &otherId, int otkIndex,
		int ratchetCount) {
	return chainKey(true, selfId, otherId, otkIndex, ratchetCount);
}

QByteArray SMKeysStore::receivingChainKey(const QString &selfId, const QString &otherId, int otkIndex,
		int ratchetCount) {
	return chainKey(false, selfId, otherId, otkIndex, ratchetCount);
}

QByteArray SMKeysStore::sharedSecret(const QString &firstId, const QString &secondId) {
	QMutexLocker lock(&_secretLock);
	// The pair is ordered, as the first id supplies the private key and the second the public one;
	// (A, B) and (B, A) are separate entries.
	const IdPair key(firstId, secondId);
	const auto cached = _sharedSecrets.constFind(key);
	if (cached != _sharedSecrets.constEnd()) {
		return *cached;
	}
	QByteArray privateKey, publicKey;
	// Done with the secret lock held and the store lock free, as the lock order demands.
	const auto secondLoaded = readPublic(secondId);
	{
		QMutexLocker store(&_storeLock);
		const auto first = findLocked(firstId);
		const auto second = findLocked(secondId, secondLoaded);
		if (!first || !second) {
			return QByteArray();
		}
		privateKey = first->identityKey().first;
		publicKey = second->identityKey().second;
	}
	if (privateKey.size() != kPrivateSize || publicKey.size() != kPublicSize) {
		return QByteArray();
	}
	QByteArray secret(32, '\0');
	if (!sm2SharedSecret(raw(privateKey), raw(publicKey), reinterpret_cast<uint8_t *>(secret.data()))) {
		return QByteArray();
	}
	_sharedSecrets.insert(key, secret);
	return secret;
}

int SMKeysStore::nextRatchetCount(const QString &selfId, const QString &otherId) {
	QMutexLocker lock(&_counterLock);
	// A new pair starts at 0, so its first count is 1. After 999 comes 1000; at 1000 the counter
	// falls back to 0 and 1 is returned, so the result never exceeds what chainKey accepts.
	int &count = _ratchetCounters[IdPair(selfId, otherId)];
	if (count > kMaxRatchetCount - 1) {
		count = 0;
	}
	return ++count;
}
