#include "xmppuser.h"

#include "core/constants.h"
#include "core/logs.h"
#include "core/text_utilities.h"
#include "pexichat.pb.h"
#include "protobuf/channelpayloads.h"
#include "protobuf/payloadcodec.h"
#include "smkeysstore.h"
#include "storage/localdb.h"
#include "xmppkeybundlewrites.h"
#include "core/session_identity.h"
#include "xmpphost.h"
#include "xmpppeerfields.h"
#include "xmppusersettings.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace Xmpp {
namespace {

QString fromUtf8(const std::string &text) {
	return QString::fromUtf8(text.data(), int(text.size()));
}

User::Gender genderFromSex(int sex) {
	switch (sex) {
	case protobuf::Male: return User::Male;
	case protobuf::Female: return User::Female;
	default: return User::Unknown;
	}
}

User::Platform platformFromAppPlt(int platform) {
	switch (platform) {
	case protobuf::Android: return User::Android;
	case protobuf::iOS: return User::iOS;
	case protobuf::WP: return User::WP;
	case protobuf::Windows: return User::Windows;
	case protobuf::OSX: return User::OSX;
	default: return User::Linux;
	}
}

// Parts joined by " - ", empty parts left out.
QString joinParts(const QStringList &parts) {
	QStringList kept;
	for (const QString &part : parts) {
		if (!part.isEmpty()) {
			kept.append(part);
		}
	}
	return kept.join(QStringLiteral(" - "));
}

} // namespace

User::User(const QString &id) : Peer(id, new PeerLink(id), kUserPropertyKeyFormat) {
}

void User::setNickname(const QString &nickname) {
	if (setTransliterated(_nickname, _nickNameChars, "nickname", nickname)) {
		setPinyinName(displayName());
	}
}

void User::setAlias(const QString &alias) {
	if (setTransliterated(_alias, _aliasChars, "alias", alias)) {
		setPinyinName(displayName());
	}
}

void User::setRemark(const QString &remark) {
	setTransliterated(_remark, _remarkChars, "remark", remark);
}

void User::setLocation(const QString &location) {
	setTransliterated(_location, _locationChars, "location", location);
}

void User::setDepartment(const QString &department) {
	setTransliterated(_department, _departmentChars, "department", department);
}

void User::setDepartmentGroup(const QString &group) {
	setTransliterated(_departmentGroup, _departmentGroupChars, "departmentGroup", group);
}

void User::setPinyinName(const QString &text) {
	updatePinyinName(text, _displayNameChars);
}

void User::setType(UserType type) {
	_type = type;
	persist("type", int(type));
}

void User::setGender(Gender gender) {
	_gender = gender;
	persist("gender", int(gender));
}

void User::setAvatarThumb(const QString &key) {
	assign(_avatarThumb, "avatarThumb", key);
}

void User::setAvatarSrc(const QString &key) {
	assign(_avatarSrc, "avatarSrc", key);
}

void User::setPublicKey(const QString &publicKey) {
	assign(_publicKey, "publicKey", publicKey);
}

void User::setBindingId(const QString &bindingId) {
	const QString trimmed = bindingId.trimmed();
	if (trimmed == _bindingId) {
		return;
	}
	_bindingId = trimmed;
	if (autoSave) {
		PEXI_LOG_INFO(QString("user binding id changed:%1").arg(trimmed));
		persist("bindingId", _bindingId);
	}
}

void User::setPasscode(bool passcode) {
	assign(_passcode, "passcode", passcode);
}

void User::setAppVer(const QString &appVer) {
	assign(_appVer, "appVer", appVer);
}

void User::setAppPlt(Platform platform) {
	_appPlt = platform;
	persist("appPlt", int(platform));
}

void User::setShowPhone(Switch value) {
	searchedFieldChanged();
	_showPhone = value;
	persist("showPhone", int(value));
}

void User::setScreenshotPunish(Switch value) {
	_screenshotPunish = value;
	persist("screenshotPunish", int(value));
}

void User::setPublicSwitch(bool value) {
	assign(_publicSwitch, "publicSwitch", value);
}

void User::setDepartmentID(qulonglong id) {
	searchedFieldChanged();
	assign(_departmentID, "departmentID", id);
}

void User::setSortNumber(float number) {
	assign(_sortNumber, "sortNumber", number);
}

void User::setKeyBundle(const QByteArray &bundle) {
	quint64 digest[2] = { 0, 0 };
	if (!bundle.isEmpty()) {
		const auto hash = QCryptographicHash::hash(bundle, QCryptographicHash::Sha256);
		memcpy(digest, hash.constData(), sizeof(digest));
	}
	if (memcmp(digest, _keyBundleDigest, sizeof(digest)) != 0) {
		memcpy(_keyBundleDigest, digest, sizeof(digest));
		// Before the new text is stored: a bundle that lacks keys keeps the earlier ones.
		SMKeysStore::instance().takePublicBundle(_name, bundle, &User::storedKeyBundle);
	}
	persist("keyBundle", bundle);
	_keyBundleStored = autoSave || loading();
	_keyBundle = _keyBundleStored ? QByteArray() : bundle;
}

void User::keyBundleStoredElsewhere() {
	_keyBundle = QByteArray();
	_keyBundleStored = true;
}

QByteArray User::keyBundle() const {
	return _keyBundleStored ? storedKeyBundle(_name) : _keyBundle;
}

QByteArray User::storedKeyBundle(const QString &id) {
	const auto key = userPropertyKey(id, QStringLiteral("keyBundle"));
	if (const auto waiting = KeyBundleWrites::pending(key)) {
		return waiting->toByteArray();
	}
	return Local::DB::getInfoValue(key, false).toByteArray();
}

void User::setDuty(const QString &duty) {
	assign(_duty, "duty", duty);
}

void User::setLabels(const QStringList &labels) {
	assign(_labels, "labels", labels);
}

QString User::departmentPrefix() const {
	QString result;
	if (_departmentID) {
		const QString name = departmentName(_departmentID);
		if (!name.isEmpty()) {
			result += name + QStringLiteral(" - ");
		}
	}
	if (!_departmentGroup.isEmpty()) {
		result += _departmentGroup + QStringLiteral(" - ");
	}
	return result;
}

QString User::aliasOrNickname() const {
	// Shown inside other text (a notification, a call's tray tip): see withoutDirectionControls.
	return withoutDirectionControls(_alias.isEmpty() ? _nickname : _alias);
}

QString User::displayName() const {
	return withoutDirectionControls(departmentPrefix() + aliasOrNickname());
}

QString User::nicknameWithDepartment() const {
	return withoutDirectionControls(departmentPrefix() + _nickname);
}

QString User::organizationText() const {
	return joinParts({ _departmentID ? departmentName(_departmentID) : QString(), _duty, _departmentGroup });
}

QString User::departmentAndGroupText() const {
	return joinParts({ _departmentID ? departmentName(_departmentID) : QString(), _departmentGroup });
}

QString User::dutyAndGroupText() const {
	return joinParts({ _duty, _departmentGroup });
}

QString User::nicknameWithOrganization() const {
	const QString organization = organizationText();
	return organization.isEmpty() ? _nickname : organization + QStringLiteral(" - ") + _nickname;
}

User::PexiType User::pexiType() const {
	if (_bindingId.isEmpty()) {
		return None;
	}
	const QString kind = _bindingId.section('_', 0, 0);
	if (kind == kSecurityKeyBluetooth) {
		return Hesper;
	} else if (kind == kSecurityKeyTf) {
		return Kaldor;
	} else if (kind == kSecurityKeyUsb) {
		return Lunet;
	}
	return Vorin; // software keys, an empty kind and every unknown kind
}

void User::resetToStranger() {
	setType(Stranger);
	setAlias(QString());
	setPushState(true);
}

void User::updatePhoto(const QString &previousKey) {
	updateKeyedPhoto(previousKey, _avatarSrc, [&] { return defaultUserAvatar(_gender == Female ? 1 : 0); });
}

bool User::parse(User *other) {
	if (!other) {
		return true;
	}
	const QString previousKey = _avatarSrc;
	if (!other->nickname().isEmpty()) {
		setNickname(other->nickname());
	}
	setGender(other->gender());
	if (!other->remark().isNull()) {
		setRemark(other->remark());
	}
	if (!other->location().isNull()) {
		setLocation(other->location());
	}
	if (!other->avatarThumb().isNull()) {
		setAvatarThumb(other->avatarThumb());
	}
	if (!other->avatarSrc().isNull()) {
		setAvatarSrc(other->avatarSrc());
	}
	if (!other->publicKey().isNull()) {
		setPublicKey(other->publicKey());
	}
	if (!other->bindingId().isNull()) {
		PEXI_LOG_INFO(QStringLiteral("user parse by user update binding id"));
		setBindingId(other->bindingId());
	}
	if (!other->pexiId().isEmpty()) {
		setPexiId(other->pexiId());
	}
	setPasscode(other->passcode());
	if (!other->appVer().isNull()) {
		setAppVer(other->appVer());
	}
	setAppPlt(other->appPlt());
	setShowPhone(other->showPhone());
	setScreenshotPunish(other->screenshotPunishSwitch());
	setPublicSwitch(other->publicSwitch());
	if (!other->department().isEmpty()) {
		setDepartment(other->department());
	}
	if (!other->departmentGroup().isEmpty()) {
		setDepartmentGroup(other->departmentGroup());
	}
	if (other->departmentID()) {
		setDepartmentID(other->departmentID());
	}
	if (!other->lastMessage().isEmpty()) {
		setLastMessage(other->lastMessage());
	}
	if (!other->firstUnreadMessage().isEmpty()) {
		setFirstUnreadMessage(other->firstUnreadMessage());
	}
	setSortNumber(other->sortNumber());
	if (other->firstSeqNo() > 0) {
		setFirstSeqNo(other->firstSeqNo());
	}
	setDuty(other->duty());
	setLabels(other->labels());
	updatePhoto(previousKey);
	return true;
}

bool User::parse(const protobuf::StrangerInfo &info) {
	const QString previousKey = _avatarSrc;
	if (info.has_nickname()) {
		setNickname(fromUtf8(info.nickname()));
	}
	if (info.has_sex()) {
		setGender(genderFromSex(info.sex()));
	}
	if (info.has_region()) {
		setLocation(fromUtf8(info.region()));
	}
	if (info.has_remark()) {
		setRemark(fromUtf8(info.remark()));
	}
	if (info.has_photo_thumb_url()) {
		setAvatarThumb(fromUtf8(info.photo_thumb_url()));
	}
	if (info.has_photo_original_url()) {
		setAvatarSrc(fromUtf8(info.photo_original_url()));
	}
	if (info.has_pexiid()) {
		setPexiId(fromUtf8(info.pexiid()));
	}
	if (info.has_departmentid()) {
		setDepartmentID(info.departmentid());
	}
	if (info.has_group()) {
		setDepartmentGroup(fromUtf8(info.group()));
	}
	if (info.has_sortnumber()) {
		setSortNumber(info.sortnumber());
	}
	if (info.has_publickeybundle()) {
		setKeyBundle(protobuf::serializeToBase64(info.publickeybundle()));
	}
	if (info.has_duty()) {
		setDuty(fromUtf8(info.duty()));
	}
	updatePhoto(previousKey);
	return true;
}

bool User::parse(const protobuf::UserPublicSyncResponse *info) {
	if (!info) {
		return true;
	}
	const QString previousKey = _avatarSrc;
	if (info->has_nickname()) {
		setNickname(fromUtf8(info->nickname()));
	}
	if (info->has_sex()) {
		setGender(genderFromSex(info->sex()));
	}
	if (info->has_remark()) {
		setRemark(fromUtf8(info->remark()));
	}
	if (info->has_region()) {
		setLocation(fromUtf8(info->region()));
	}
	if (info->has_photo_thumb_url()) {
		// The two keys travel as a pair: a thumbnail without an original clears the original.
		setAvatarThumb(fromUtf8(info->photo_thumb_url()));
		setAvatarSrc(fromUtf8(info->photo_original_url()));
	}
	if (info->has_binding_id()) {
		PEXI_LOG_INFO(QStringLiteral("user parse by UserPublicSyncResponse update binding id"));
		setBindingId(fromUtf8(info->binding_id()));
	}
	if (info->has_public_key()) {
		setPublicKey(fromUtf8(info->public_key()));
	}
	if (info->has_app_plt()) {
		setAppPlt(platformFromAppPlt(info->app_plt()));
	}
	if (info->has_app_ver()) {
		setAppVer(fromUtf8(info->app_ver()));
	}
	if (info->has_show_phone_switch()) {
		if (isSelf()) {
			userSettings(selfJid(), false)->showPhoneToContacts = info->show_phone_switch();
		}
		setShowPhone(switchEnumByBoolean(info->show_phone_switch()));
	}
	if (info->has_pexiid()) {
		setPexiId(fromUtf8(info->pexiid()));
	}
	if (info->has_passcode()) {
		setPasscode(info->passcode());
	}
	if (info->has_screenshot_punish()) {
		if (isSelf()) {
			userSettings(selfJid(), false)->screenshotPunish = info->screenshot_punish();
		}
		setScreenshotPunish(switchEnumByBoolean(info->screenshot_punish()));
	}
	if (info->has_departmentid()) {
		setDepartmentID(info->departmentid());
	}
	if (info->has_group()) {
		setDepartmentGroup(fromUtf8(info->group()));
	}
	if (info->has_sortnumber()) {
		setSortNumber(info->sortnumber());
	}
	if (info->has_publickeybundle()) {
		setKeyBundle(protobuf::serializeToBase64(info->publickeybundle()));
	}
	if (info->has_duty()) {
		setDuty(fromUtf8(info->duty()));
	}
	if (info->has_label()) {
		setLabels(jsonStringList(fromUtf8(info->label())));
	}
	updatePhoto(previousKey);
	return true;
}

QString User::userTypeStringByEnum(UserType type) const {
	return type == Friend ? kUserTypeFriend : kUserTypeStranger;
}

User::UserType User::userTypeEnumByString(const QString &text) const {
	return text == kUserTypeFriend ? Friend : Stranger;
}

bool User::switchBooleanByString(const QString &text) const {
	return text == kUserSwitchOn;
}

QString User::switchStringByBoolean(bool value) const {
	return value ? kUserSwitchOn : kUserSwitchOff;
}

User::Gender User::genderEnumByVCardString(const QString &text) const {
	if (text == kGenderMale) {
		return Male;
	} else if (text == kGenderFemale) {
		return Female;
	}
	return Unknown;
}

QString User::genderVCardStringByEnum(Gender gender) const {
	switch (gender) {
	case Male: return kGenderMale;
	case Female: return kGenderFemale;
	default: return QString(QLatin1String(""));
	}
}

User::Platform User::platformEnumByString(const QString &text) const {
	if (text == kPlatformIos) {
		return iOS;
	} else if (text == kPlatformLinux) {
		return Linux;
	} else if (text == kPlatformOsx) {
		return OSX;
	} else if (text == kPlatformWindows) {
		return Windows;
	} else if (text == kPlatformWp) {
		return WP;
	}
	return Android;
}

QString User::platformStringByEnum(Platform platform) const {
	switch (platform) {
	case iOS: return kPlatformIos;
	case WP: return kPlatformWp;
	case Windows: return kPlatformWindows;
	case OSX: return kPlatformOsx;
	case Linux: return kPlatformLinux;
	default: return kPlatformAndroid;
	}
}

QString User::genderText(Gender gender) {
	switch (gender) {
	case Male: return kGenderMaleCapital;
	case Female: return kGenderFemaleCapital;
	default: return QString(QLatin1String(""));
	}
}

QString User::vCardValue(const QString &key) const {
	if (key == kVCardNickname) {
		return _nickname;
	} else if (key == kVCardAddress) {
		return _location;
	} else if (key == kVCardSex) {
		return genderVCardStringByEnum(_gender);
	} else if (key == kVCardRemark) {
		return _remark;
	} else if (key == kVCardPhotoThumbUrl) {
		return _avatarThumb;
	} else if (key == kVCardPhotoOriginalUrl) {
		return _avatarSrc;
	} else if (key == kVCardPublicKey) {
		return _publicKey;
	} else if (key == kVCardBindingId) {
		return _bindingId;
	} else if (key == kVCardPasscode) {
		return switchStringByBoolean(_passcode);
	} else if (key == kVCardAppPlatform) {
		return platformStringByEnum(_appPlt);
	} else if (key == kVCardAppVersion) {
		return _appVer;
	} else if (key == kVCardShowPhoneSwitch) {
		return switchStringByEnum(_showPhone);
	} else if (key == kVCardScreenshotPunish) {
		return switchStringByEnum(_screenshotPunish);
	}
	return QString(QLatin1String(""));
}

QString User::toString() const {
	return QStringLiteral("User: name ") + _name
		+ QStringLiteral(", type ") + userTypeStringByEnum(_type)
		+ QStringLiteral(", pexiId ") + pexiId()
		+ QStringLiteral(", alias ") + _alias
		+ QStringLiteral(", pushState ") + switchStringByBoolean(pushState())
		+ QStringLiteral(", nickname ") + _nickname
		+ QStringLiteral(", gender ") + genderText(_gender)
		+ QStringLiteral(", remark ") + _remark
		+ QStringLiteral(", location ") + _location
		+ QStringLiteral(", avatarThumb ") + _avatarThumb
		+ QStringLiteral(", avatarSrc ") + _avatarSrc
		+ QStringLiteral(", publicKey ") + _publicKey
		+ QStringLiteral(", bindingId ") + _bindingId
		+ QStringLiteral(", passcode ") + switchStringByBoolean(_passcode)
		+ QStringLiteral(", appVer ") + _appVer
		+ QStringLiteral(", appPlt ") + platformStringByEnum(_appPlt)
		+ QStringLiteral(", showPhone ") + switchStringByEnum(_showPhone)
		+ QStringLiteral(", screenshotPunish ") + switchStringByEnum(_screenshotPunish)
		+ QStringLiteral(", lastMessage ") + lastMessage()
		+ QStringLiteral(", firstUnreadMessage ") + firstUnreadMessage()
		+ QStringLiteral(", publicSwitch ") + switchStringByBoolean(_publicSwitch)
		+ QStringLiteral(", unreadNumber ") + QString::number(unreadNumber())
		+ QStringLiteral(", sortNumber:") + QString::asprintf("%g", double(_sortNumber))
		+ QStringLiteral(", _firstSeqNo:") + QString::number(firstSeqNo());
}

bool switchIsOn(const QString &text) {
	return text == kSwitchOn;
}

bool switchIsOpen(const QString &text) {
	return text == kSwitchOpen;
}

QString onOffText(bool value) {
	return value ? kSwitchOn : kSwitchOff;
}

QString openCloseText(bool value) {
	return value ? kSwitchOpen : kSwitchClose;
}

QString trueFalseText(bool value) {
	return value ? kSwitchTrue : kSwitchFalse;
}

QString variantMapText(const QVariantMap &map) {
	QStringList entries;
	for (auto i = map.cbegin(); i != map.cend(); ++i) {
		entries.append(i.key() + QStringLiteral(": ") + i.value().toString());
	}
	return '{' + entries.join(QStringLiteral(", ")) + '}';
}

QStringList jsonStringList(const QString &text) {
	const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
	QStringList result;
	if (!document.isArray()) {
		return result;
	}
	for (const QJsonValue &value : document.array()) {
		result.append(value.isString() ? value.toString() : QString(QLatin1String("")));
	}
	return result;
}

QStringList focusListFromJson(const QString &text) {
	QStringList result;
	for (const QJsonValue &value : QJsonDocument::fromJson(text.toUtf8()).array()) {
		if (value.isString()) {
			result.append(value.toString());
		}
	}
	return result;
}

} // namespace Xmpp
