#include "xmpppeer.h"

#include "pinyin.h"
#include "storage/localdb.h"
#include "xmppkeybundlewrites.h"
#include "xmpppeerfields.h"
#include "core/session_identity.h"
#include "xmpputils.h"

#include <QCoreApplication>

#include <atomic>

namespace Xmpp {
namespace {

std::atomic<quint64> searchedFields { 1 };

} // namespace

quint64 searchedFieldsGeneration() {
	return searchedFields.load(std::memory_order_acquire);
}

void searchedFieldChanged() {
	searchedFields.fetch_add(1, std::memory_order_acq_rel);
}

bool isUserPeerName(const QString &id) {
	return isUserId(id);
}

bool isGroupPeerName(const QString &id) {
	return isGroupRoomId(id);
}

bool isBotPeerName(const QString &id) {
	return id.startsWith(QLatin1String("bot_"));
}

bool isChannelPeerName(const QString &id) {
	return !isUserPeerName(id) && !isGroupPeerName(id) && !isBotPeerName(id) && id != customerServerName();
}

void PeerLink::onClick(Qt::MouseButton button) const {
	if (button == Qt::LeftButton && peerSignals()->listening(QMetaMethod::fromSignal(&PeerSignals::showPeerProfileSignal))) {
		emit peerSignals()->showPeerProfileSignal(_peer);
	}
}

Peer::Peer(const QString &id, PeerLink *link, const QString &keyFormat)
: PersistentObject(keyFormat)
, _name(id)
, _photo(blankPeerImage())
, _link(link) {
}

void Peer::setPexiId(const QString &pexiId) {
	// The local search reads the ids of users, groups and channels; bots are not searched.
	if (!isBot()) {
		searchedFieldChanged();
	}
	assign(_pexiId, "pexiId", pexiId);
}

void Peer::setPushState(bool pushState) {
	assign(_pushState, "pushState", pushState);
}

void Peer::setLastMessage(const QString &uniqueId) {
	assign(_lastMessage, "lastMessage", uniqueId);
}

void Peer::setFirstUnreadMessage(const QString &uniqueId) {
	assign(_firstUnreadMessage, "firstUnreadMessage", uniqueId);
}

void Peer::setFirstSeqNo(int seqNo) {
	assign(_firstSeqNo, "firstSeqNo", seqNo);
}

bool Peer::isSelf() const {
	return _name == self();
}

bool Peer::isCustomerService() const {
	return _name == customerServerName();
}

PeerImagePtr Peer::photo() {
	if (_photo->isNull() || !_photoComplete) {
		updatePhoto(avatar());
	}
	return _photo;
}

void Peer::setPhoto(const PeerImagePtr &image) {
	_photo = image ? image : blankPeerImage();
}

void Peer::resetPhoto() {
	_photo = blankPeerImage();
	_photoComplete = false;
	_photoPeers.clear();
}

void Peer::updateKeyedPhoto(const QString &previousKey, const QString &key,
		const std::function<PeerImagePtr()> &fallback) {
	const auto build = [&] { return key.isEmpty() ? fallback() : cloudPeerImage(_name, key); };
	if (previousKey != key) {
		_photo = build();
		notifyPhotoChanged();
	}
	if (_photo->isNull()) {
		_photo = build();
	}
}

bool Peer::setTransliterated(QString &member, QString &chars, const char *property, const QString &value) {
	const QString old = member;
	member = value;
	persist(property, member);
	if (value == old) {
		return false;
	}
	searchedFieldChanged();
	const QString pinyin = Pinyin::toPinyin(value);
	if (!pinyin.isEmpty()) {
		chars = pinyin.toLower();
	}
	return true;
}

void Peer::updatePinyinName(const QString &text, QString &chars) {
	const QString pinyin = Pinyin::toPinyin(text);
	const QString old = chars;
	chars = (pinyin.isEmpty() ? text : pinyin).toLower();
	notifyNameChanged(old);
}

void Peer::setUnreadNumber(int number) {
	if (_unreadNumber.fetchAndStoreOrdered(number) != number) {
		persist("unreadNumber", number);
	}
}

void Peer::increaseUnreadNumber() {
	persist("unreadNumber", _unreadNumber.fetchAndAddOrdered(1) + 1);
}

void Peer::decreaseUnreadNumber() {
	int current = _unreadNumber.loadAcquire();
	while (current > 0 && !_unreadNumber.testAndSetOrdered(current, current - 1)) {
		current = _unreadNumber.loadAcquire();
	}
	if (current > 0) {
		persist("unreadNumber", current - 1);
	}
}

QString Peer::switchStringByEnum(int value) {
	switch (value) {
	case On: return QStringLiteral("on");
	case Off: return QStringLiteral("off");
	default: return QString();
	}
}

Peer::Switch Peer::switchEnumByString(const QString &text) {
	if (text == QLatin1String("on")) {
		return On;
	} else if (text == QLatin1String("off")) {
		return Off;
	}
	return NoSet;
}

Peer::Switch Peer::switchEnumByBoolean(bool value) {
	return value ? On : Off;
}

// A key bundle waiting for its write is read from there, and a write made here replaces it.
QVariant Peer::readProperty(const QString &key) {
	if (KeyBundleWrites::handles(key)) {
		if (auto bundle = KeyBundleWrites::pending(key)) {
			return *bundle;
		}
	}
	return Local::DB::getInfoValue(key, false);
}

QVector<QVariant> Peer::readProperties(const QString &head, const QVector<QString> &names) {
	auto values = Local::DB::getInfoValues(head, names);
	const auto bundle = names.indexOf(QStringLiteral("keyBundle"));
	if (bundle >= 0 && bundle < values.size()) {
		if (auto waiting = KeyBundleWrites::pending(head + names.at(bundle))) {
			values[bundle] = *waiting;
		}
	}
	return values;
}

bool Peer::writeProperty(const QString &key, const QVariant &value) {
	if (KeyBundleWrites::handles(key)) {
		KeyBundleWrites::supersede(key);
	}
	return Local::DB::putInfoValue(key, value);
}

bool Peer::removeProperty(const QString &key) {
	if (KeyBundleWrites::handles(key)) {
		KeyBundleWrites::supersede(key);
	}
	return Local::DB::deleteInfoValue(key);
}

void Peer::notifyNameChanged(const QString &oldDisplayNameChars) {
	if (peerSignals()->listening(QMetaMethod::fromSignal(&PeerSignals::peerNameChanged))) {
		emit peerSignals()->peerNameChanged(this, QString(), oldDisplayNameChars);
	}
}

void Peer::notifyPhotoChanged() {
	if (peerSignals()->listening(QMetaMethod::fromSignal(&PeerSignals::peerPhotoChanged))) {
		emit peerSignals()->peerPhotoChanged(this);
	}
}

PeerSignals::PeerSignals() {
	qRegisterMetaType<Xmpp::Peer *>();
}

PeerSignals *peerSignals() {
	static PeerSignals *hub = [] {
		auto result = new PeerSignals();
		if (const auto app = QCoreApplication::instance(); app && result->thread() != app->thread()) {
			result->moveToThread(app->thread());
		}
		return result;
	}();
	return hub;
}

} // namespace Xmpp
