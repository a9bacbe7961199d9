#pragma once

// The process-wide holder of end-to-end key material: one bundle of SM2 key pairs per peer id
// (identity, signed and 100 one-time keys) and the secrets derived from them on demand.
//
// Keys are raw bytes: private 32, public 64 (little-endian x || y). The server hands out the user's
// own and the group rooms' private halves, so this layer is not end-to-end against the server.
//
// Lock order (never otherwise): chain -> root -> store; secret -> store; counter alone; store alone.
// A public bundle's source is called with the root or the secret lock held, never the store lock.
// The Pexi module's own locks are never held while calling in here.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

using SMKeyPair = QPair<QByteArray, QByteArray>; // private, public

class SMKeys {
public:
	explicit SMKeys(const QString &id) : _id(id) {}
	virtual ~SMKeys() = default;

	QString id() const { return _id; }

	virtual SMKeyPair identityKey() const = 0;
	virtual void setIdentityKey(const SMKeyPair &pair) = 0;
	virtual void setIdentityPublicKey(const QByteArray &publicKey) = 0;
	virtual SMKeyPair signedKey() const = 0;
	virtual void setSignedKey(const SMKeyPair &pair) = 0;
	virtual void setSignedPublicKey(const QByteArray &publicKey) = 0;
	// Indexes outside 0..99 read an empty pair and write nothing.
	virtual SMKeyPair oneTimeKey(int index) const = 0;
	virtual void setOneTimeKey(int index, const SMKeyPair &pair) = 0;
	virtual void setOneTimePublicKey(int index, const QByteArray &publicKey) = 0;

private:
	QString _id;
};

class SMKeysBundle final : public SMKeys {
public:
	static constexpr int kOneTimeKeys = 100;

	explicit SMKeysBundle(const QString &id);
	~SMKeysBundle() override;

	SMKeyPair identityKey() const override { return _identity; }
	void setIdentityKey(const SMKeyPair &pair) override { _identity = pair; }
	void setIdentityPublicKey(const QByteArray &publicKey) override { _identity.second = publicKey; }
	SMKeyPair signedKey() const override { return _signed; }
	void setSignedKey(const SMKeyPair &pair) override { _signed = pair; }
	void setSignedPublicKey(const QByteArray &publicKey) override { _signed.second = publicKey; }
	SMKeyPair oneTimeKey(int index) const override;
	void setOneTimeKey(int index, const SMKeyPair &pair) override;
	void setOneTimePublicKey(int index, const QByteArray &publicKey) override;

private:
	SMKeyPair _identity;
	SMKeyPair _signed;
	QList<SMKeyPair> _oneTime;
};

class SMKeysStore {
public:
	static SMKeysStore &instance();

	// Forgets every bundle, cache, query mark and counter (sign-out).
	void reset();

	// Filling. A changed key drops every secret derived from the old one.
	bool setIdentityKey(const QString &id, const QByteArray &privateKey, const QByteArray &publicKey);
	bool setSignedKey(const QString &id, const QByteArray &privateKey, const QByteArray &publicKey);
	bool setOneTimeKey(const QString &id, int index, const QByteArray &privateKey, const QByteArray &publicKey);
	bool setIdentityPublicKey(const QString &id, const QByteArray &publicKey);
	bool setSignedPublicKey(const QString &id, const QByteArray &publicKey);
	bool setOneTimePublicKey(const QString &id, int index, const QByteArray &publicKey);

	QByteArray identityPrivateKey(const QString &id) const;
	QByteArray identityPublicKey(const QString &id) const;
	QByteArray signedPrivateKey(const QString &id) const;
	QByteArray signedPublicKey(const QString &id) const;
	QByteArray oneTimePrivateKey(const QString &id, int index) const;
	QByteArray oneTimePublicKey(const QString &id, int index) const;

	// A peer's public bundle as its record now keeps it (base64 of the protocol's public bundle),
	// read again through source (the record's stored text by id) whenever it is needed. A whole
	// bundle of a peer whose keys are not held is not held here either: only that it is whole is
	// kept, and its keys are read when first needed and kept among the kPublicKept used last, so
	// that thousands of contacts do not keep some twenty kilobytes each. Keys held already (the
	// user's own, or set one by one) take the bundle's public halves at once, as do a bundle that
	// lacks keys and the peer's earlier ones (a missing key keeps its old value). Either way the
	// keys derived from the old ones go.
	using PublicBundleSource = QByteArray (*)(const QString &id);
	static constexpr int kPublicKept = 64;
	void takePublicBundle(const QString &id, const QByteArray &base64Text, PublicBundleSource source);
	// Public bundles parsed and kept now, of peers whose keys are otherwise not held.
	int publicBundlesKept() const;

	// Every public half (resp. every half) of the 102 keys present; once true, true until reset.
	bool hasPublicBundle(const QString &id);
	bool hasPrivateBundle(const QString &id);

	void addPendingQuery(const QString &id);
	void removePendingQuery(const QString &id);
	bool isQueryPending(const QString &id) const;
	void clearPendingQueries();
	void addFailedQuery(const QString &id);
	bool isQueryFailed(const QString &id) const;
	void clearFailedQueries();

	// 32 bytes or empty. The receiving key of (B, A) equals the sending key of (A, B) on A's side.
	QByteArray sendingChainKey(const QString &selfId, const QString &otherId, int otkIndex, int ratchetCount);
	QByteArray receivingChainKey(const QString &selfId, const QString &otherId, int otkIndex, int ratchetCount);
	// SM2 agreement of first's identity private key with second's identity public key.
	QByteArray sharedSecret(const QString &firstId, const QString &secondId);
	// 1..1000, then 1 again; per ordered pair, in memory only.
	int nextRatchetCount(const QString &selfId, const QString &otherId);

	static constexpr int kMaxRatchetCount = 1000;

private:
	using IdPair = QPair<QString, QString>;
	using RootKey = QPair<IdPair, int>;

	SMKeysStore() = default;

	QSharedPointer<SMKeys> bundleLocked(const QString &id);
	// The held keys of id, else its kept public bundle; loaded, when given, is what readPublic()
	// read for it before the lock was taken.
	QSharedPointer<SMKeys> findLocked(const QString &id, const QSharedPointer<SMKeys> &loaded = {}) const;
	// The public bundle of a peer whose keys are not held, read through its source and kept, when
	// it is not kept already. Takes the store lock itself, never while reading.
	QSharedPointer<SMKeys> readPublic(const QString &id);
	void keepPublicLocked(const QString &id, const QSharedPointer<SMKeys> &keys);
	template <typename Change>
	bool change(const QString &id, Change &&apply);
	void forgetDerived(const QString &id);
	bool computeRootKeys(const QString &selfId, const QString &otherId, int otkIndex,
		QByteArray &sending, QByteArray &receiving);
	QByteArray chainKey(bool sending, const QString &selfId, const QString &otherId, int otkIndex,
		int ratchetCount);

	mutable QMutex _storeLock;
	QHash<QString, QSharedPointer<SMKeys>> _bundles;
	// Peers whose public bundle their records keep, and those parsed lately, the latest last.
	QSet<QString> _publicStored;
	QHash<QString, QSharedPointer<SMKeys>> _publicKept;
	QStringList _publicOrder;
	PublicBundleSource _publicSource = nullptr;
	// Sets, as the queries below: every received message asks for its sender, with thousands
	// of friends complete after a sync.
	QSet<QString> _publicComplete;
	QSet<QString> _privateComplete;
	// A set: a sync asks for thousands of friends' keys at once.
	QSet<QString> _pendingQueries;
	QStringList _failedQueries;

	QMutex _rootLock;
	QHash<RootKey, QPair<QByteArray, QByteArray>> _rootKeys;

	QMutex _chainLock;
	QHash<QByteArray, QHash<int, QByteArray>> _chainKeys;

	QMutex _secretLock;
	QHash<IdPair, QByteArray> _sharedSecrets;

	QMutex _counterLock;
	QHash<IdPair, int> _ratchetCounters;
};
