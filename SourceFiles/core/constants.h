#pragma once

#include "core/string_constants.h"

#include <QString>
#include <QStringList>

#include <initializer_list>

// The vocabulary shared by the network layer, the models, the storage and the views. Every value is
// compared and sent exactly, case included, also where a word is spelt unusually.

// Service defaults of a deployment, the upload prefix of the user's own chat and switch words. Hosts, addresses
// and URLs are defaults that server discovery and the deployment replace.
PEXI_STRING_CONSTANT(kWallpaperListUrl, "http://cdn.example.com/wallpaper.json");
PEXI_STRING_CONSTANT(kSelfChatUploadPrefix, "selva_");
PEXI_STRING_CONSTANT(kSwitchOn, "on");
PEXI_STRING_CONSTANT(kSwitchOff, "off");
PEXI_STRING_CONSTANT(kSwitchOpen, "open");
PEXI_STRING_CONSTANT(kSwitchClose, "close");
PEXI_STRING_CONSTANT(kSwitchTrue, "true");
PEXI_STRING_CONSTANT(kSwitchFalse, "false");
PEXI_STRING_CONSTANT(kDefaultServiceHost, "chat.example.com");
PEXI_STRING_CONSTANT(kDefaultAppServerIp, "203.0.113.10");
PEXI_STRING_CONSTANT(kDefaultXmppServerIp, "203.0.113.20");
PEXI_STRING_CONSTANT(kDefaultXmppServerDomain, "203.0.113.20");
PEXI_STRING_CONSTANT(kDefaultSipServerIp, "203.0.113.30");
PEXI_STRING_CONSTANT(kDefaultSipServerDomain, "203.0.113.30");
PEXI_STRING_CONSTANT(kStorageUrlPrefix, "http://cdn.example.com/");
PEXI_STRING_CONSTANT(kStorageBucket, "com-marbelo-mobile-nolt");
PEXI_STRING_CONSTANT(kStorageDumpsBucket, "com-marbelo-mobile-nolt-dumps");

// vCard field names.
PEXI_STRING_CONSTANT(kVCard, "vCard");
PEXI_STRING_CONSTANT(kVCardNickname, "NICKNAME");
PEXI_STRING_CONSTANT(kVCardAddress, "ADR");
PEXI_STRING_CONSTANT(kVCardSex, "sex");
PEXI_STRING_CONSTANT(kVCardRemark, "remark");
PEXI_STRING_CONSTANT(kVCardPublicKey, "public_key");
PEXI_STRING_CONSTANT(kVCardBindingId, "binding_ID");
PEXI_STRING_CONSTANT(kVCardPasscode, "passcode");
PEXI_STRING_CONSTANT(kVCardAppVersion, "app_ver");
PEXI_STRING_CONSTANT(kVCardAppPlatform, "app_plt");
PEXI_STRING_CONSTANT(kVCardPhotoOriginalUrl, "photo_original_url");
PEXI_STRING_CONSTANT(kVCardPhotoThumbUrl, "photo_thumb_url");
PEXI_STRING_CONSTANT(kVCardShowPhoneSwitch, "show_phone_switch");
PEXI_STRING_CONSTANT(kVCardScreenshotPunish, "screenshot_punish");

// User types, genders in both spellings and the user switch values.
PEXI_STRING_CONSTANT(kUserTypeFriend, "Friend");
PEXI_STRING_CONSTANT(kUserTypeStranger, "Stranger");
PEXI_STRING_CONSTANT(kGenderMale, "male");
PEXI_STRING_CONSTANT(kGenderFemale, "female");
PEXI_STRING_CONSTANT(kGenderMaleCapital, "Male");
PEXI_STRING_CONSTANT(kGenderFemaleCapital, "Female");
PEXI_STRING_CONSTANT(kUserSwitchOn, "on");
PEXI_STRING_CONSTANT(kUserSwitchOff, "off");

// Platform names of a contact.
PEXI_STRING_CONSTANT(kPlatformIos, "iOS");
PEXI_STRING_CONSTANT(kPlatformAndroid, "Android");
PEXI_STRING_CONSTANT(kPlatformWp, "WP");
PEXI_STRING_CONSTANT(kPlatformWindows, "Windows");
PEXI_STRING_CONSTANT(kPlatformOsx, "OSX");
PEXI_STRING_CONSTANT(kPlatformLinux, "Linux");

// User-setting keys.
PEXI_STRING_CONSTANT(kSettingSendRecvReadReceipts, "sendRecvReadReceipts");
PEXI_STRING_CONSTANT(kSettingSendDestroyReceipts, "sendDestroyReceipts");
PEXI_STRING_CONSTANT(kSettingShowReceiptsLabel, "showReceiptsLabel");
PEXI_STRING_CONSTANT(kSettingAppLock, "appLock");
PEXI_STRING_CONSTANT(kSettingAppLockPattern, "appLockPattern");
PEXI_STRING_CONSTANT(kSettingPasscodeAuthTouchId, "passcodeAuthTouchID");
PEXI_STRING_CONSTANT(kSettingSecurityModeAutoClose, "securityModeAutoClose");
PEXI_STRING_CONSTANT(kSettingSecModeSwitchHidden, "secModeSwitchHidden");
PEXI_STRING_CONSTANT(kSettingPublicSwitch, "publicSwitch");
PEXI_STRING_CONSTANT(kSettingAlias, "alias");
PEXI_STRING_CONSTANT(kSettingFocusList, "focusList");

// App-lock kinds: 0 none, 2 bluetooth security key, 1 fingerprint, 3 pattern.
PEXI_STRING_CONSTANT(kAppLockClose, "close");
PEXI_STRING_CONSTANT(kAppLockHesper, "hesper");
PEXI_STRING_CONSTANT(kAppLockTouchId, "touchid");
PEXI_STRING_CONSTANT(kAppLockPattern, "pattern");

// Identity and group record keys.
PEXI_STRING_CONSTANT(kGroupKeyPexiIdSearchSwitch, "pexiidsearchswitch");
PEXI_STRING_CONSTANT(kGroupKeyPexiId, "pexiid");
PEXI_STRING_CONSTANT(kGroupKeySubject, "subject");
PEXI_STRING_CONSTANT(kGroupKeyOnlyAudio, "only_audio");
PEXI_STRING_CONSTANT(kGroupKeyOnlyOwnerVoice, "only_owner_voice");
PEXI_STRING_CONSTANT(kGroupKeyNews, "news");
PEXI_STRING_CONSTANT(kGroupKeyAvatarUrl, "avatarUrl");
PEXI_STRING_CONSTANT(kGroupKeySecurity, "security");
PEXI_STRING_CONSTANT(kGroupKeyPushStatus, "pushstatus");
PEXI_STRING_CONSTANT(kGroupKeyScreenshotPunish, "screenshot_punish");
PEXI_STRING_CONSTANT(kGroupKeyRemoteDestroySwitch, "remoteDestorySwitch");
PEXI_STRING_CONSTANT(kGroupKeyOwner, "owner");
PEXI_STRING_CONSTANT(kGroupKeyJid, "jid");
PEXI_STRING_CONSTANT(kGroupKeyMemList, "memlist");
PEXI_STRING_CONSTANT(kGroupKeyMemberInfoList, "memberinfolist");
PEXI_STRING_CONSTANT(kGroupKeyUsername, "username");
PEXI_STRING_CONSTANT(kGroupKeyNickname, "nickname");
PEXI_STRING_CONSTANT(kGroupKeyIsPublic, "ispublic");
PEXI_STRING_CONSTANT(kGroupKeyManagerList, "managerlist");
PEXI_STRING_CONSTANT(kGroupKeySecurityGroup, "security_group");
PEXI_STRING_CONSTANT(kGroupKeyNormalGroup, "normal_group");

// Values of "message.prop.attention" and "message.prop.encryptVer" on outgoing messages.
PEXI_STRING_CONSTANT(kMsgAttentionValue, "attention");
PEXI_STRING_CONSTANT(kMsgEncryptVersion, "1");

// Property names of a chat-message stanza.
PEXI_STRING_CONSTANT(kMsgPropType, "message.prop.type");
PEXI_STRING_CONSTANT(kMsgPropDestroy, "message.prop.destroy");
PEXI_STRING_CONSTANT(kMsgPropTime, "message.prop.time");
PEXI_STRING_CONSTANT(kMsgPropChatType, "message.prop.chattype");
PEXI_STRING_CONSTANT(kMsgPropId, "message.prop.id");
PEXI_STRING_CONSTANT(kMsgPropSecurity, "message.prop.security");
PEXI_STRING_CONSTANT(kMsgPropWith, "message.prop.with");
PEXI_STRING_CONSTANT(kMsgPropPexi, "message.prop.pexi");
PEXI_STRING_CONSTANT(kMsgPropCtrlMsgType, "message.prop.ctrl.msgtype");
PEXI_STRING_CONSTANT(kMsgPropSysMsgType, "message.prop.sys.msgtype");
PEXI_STRING_CONSTANT(kMsgPropImMsgType, "message.prop.im.msgtype");
PEXI_STRING_CONSTANT(kMsgPropTimestamp, "message.prop.timestamp");
PEXI_STRING_CONSTANT(kMsgPropAttention, "message.prop.attention");
PEXI_STRING_CONSTANT(kMsgPropAttentionSender, "message.prop.attentionsender");
PEXI_STRING_CONSTANT(kMsgPropAt, "message.prop.at");
PEXI_STRING_CONSTANT(kMsgPropSourceDevice, "message.prop.source_device");
PEXI_STRING_CONSTANT(kMsgPropWithDevice, "message.prop.with_divice");
PEXI_STRING_CONSTANT(kMsgPropReceived, "message.prop.received");
PEXI_STRING_CONSTANT(kMsgPropSeqNo, "message.prop.seqNo");
PEXI_STRING_CONSTANT(kMsgPropStorage, "message.prop.storage");

// Keys of the uploaded-file record.
PEXI_STRING_CONSTANT(kUploadKeys, "keys");
PEXI_STRING_CONSTANT(kUploadSize, "size");
PEXI_STRING_CONSTANT(kUploadFiles, "files");

// Reference properties (reply or quote) and the encryption version.
PEXI_STRING_CONSTANT(kMsgPropRefUid, "message.prop.ref_uid");
PEXI_STRING_CONSTANT(kMsgPropRefBody, "message.prop.ref_body");
PEXI_STRING_CONSTANT(kMsgPropRefSrc, "message.prop.ref_src");
PEXI_STRING_CONSTANT(kMsgPropRefOriginalMsgType, "message.prop.ref_original_msg_type");
PEXI_STRING_CONSTANT(kMsgPropRefOriginalMsgHead, "message.prop.ref_original_msg_head");
PEXI_STRING_CONSTANT(kMsgPropEncryptVer, "message.prop.encryptVer");

// Message classes: values of "message.prop.type".
PEXI_STRING_CONSTANT(kMsgTypeChat, "message.prop.type.chat");
PEXI_STRING_CONSTANT(kMsgTypeCtrl, "message.prop.type.ctrl");
PEXI_STRING_CONSTANT(kMsgTypeSys, "message.prop.type.sys");

// Burn types: values of "message.prop.destroy".
PEXI_STRING_CONSTANT(kBurnNever, "never_burn");
PEXI_STRING_CONSTANT(kBurnAfterRead, "burn_after_read");

// Chat types: values of "message.prop.chattype".
PEXI_STRING_CONSTANT(kChatTypeSingle, "single");
PEXI_STRING_CONSTANT(kChatTypeGroup, "group");
PEXI_STRING_CONSTANT(kChatTypeChannel, "channel");
PEXI_STRING_CONSTANT(kChatTypeBot, "bot");

// Security values: values of "message.prop.security".
PEXI_STRING_CONSTANT(kSecurityEncryption, "encryption");
PEXI_STRING_CONSTANT(kSecurityPlain, "plain");

// Security-device kinds, the front of a binding identifier (key types 1 to 4).
PEXI_STRING_CONSTANT(kSecurityKeySoftware, "pexi.sw");
PEXI_STRING_CONSTANT(kSecurityKeyBluetooth, "pexi.bt");
PEXI_STRING_CONSTANT(kSecurityKeyUsb, "pexi.usb");
PEXI_STRING_CONSTANT(kSecurityKeyTf, "pexi.tf");

// Message kinds.
PEXI_STRING_CONSTANT(kMsgKindText, "text");
PEXI_STRING_CONSTANT(kMsgKindImage, "image");
PEXI_STRING_CONSTANT(kMsgKindAudio, "audio");
PEXI_STRING_CONSTANT(kMsgKindVideo, "video");
PEXI_STRING_CONSTANT(kMsgKindFile, "file");
PEXI_STRING_CONSTANT(kMsgKindCard, "card");
PEXI_STRING_CONSTANT(kMsgKindVote, "muc_vote");
PEXI_STRING_CONSTANT(kMsgKindReview, "muc_review");
PEXI_STRING_CONSTANT(kMsgKindArticles, "articles");
PEXI_STRING_CONSTANT(kMsgKindWebPage, "webpage");

// Control kinds: values of "message.prop.ctrl.msgtype" on control messages.
PEXI_STRING_CONSTANT(kCtrlReadReceipts, "read_receipts");
PEXI_STRING_CONSTANT(kCtrlRecvReceipts, "recv_receipts");
PEXI_STRING_CONSTANT(kCtrlDestroyReceipts, "destroy_receipts");
PEXI_STRING_CONSTANT(kCtrlMucReadReceipts, "muc_read_receipts");
PEXI_STRING_CONSTANT(kCtrlMucRecvReceipts, "muc_recv_receipts");
PEXI_STRING_CONSTANT(kCtrlMucDestroyReceipts, "muc_destroy_receipts");
PEXI_STRING_CONSTANT(kCtrlMucSomeoneReadReceipts, "muc_someone_read_receipts");
PEXI_STRING_CONSTANT(kCtrlMucAllReadReceipts, "muc_all_read_receipts");
PEXI_STRING_CONSTANT(kCtrlMucSomeoneDestroyReceipts, "muc_someone_destroy_receipts");
PEXI_STRING_CONSTANT(kCtrlMucAllDestroyReceipts, "muc_all_destroy_receipts");
PEXI_STRING_CONSTANT(kCtrlRemoteDestroy, "remote_destroy");
PEXI_STRING_CONSTANT(kCtrlBulkRemoteDestroy, "bulk_remote_destroy");
PEXI_STRING_CONSTANT(kCtrlRoomRemoteDestroy, "room_remote_destroy");
PEXI_STRING_CONSTANT(kCtrlJidRemoteDestroy, "jid_remote_destroy");
PEXI_STRING_CONSTANT(kCtrlJidDestroyAllReceipts, "jid_destroy_all_receipts");
PEXI_STRING_CONSTANT(kCtrlRemoteDestroyReceipts, "remote_destroy_receipts");
PEXI_STRING_CONSTANT(kCtrlBulkRemoteDestroyReceipts, "bulk_remote_destroy_receipts");
PEXI_STRING_CONSTANT(kCtrlMucRemoteDestroyReceipts, "muc_remote_destroy_receipts");
PEXI_STRING_CONSTANT(kCtrlRoomRemoteDestroyReceipts, "room_remote_destroy_receipts");
PEXI_STRING_CONSTANT(kCtrlScreenshot, "screenshot");
PEXI_STRING_CONSTANT(kCtrlMucroomReply, "mucroom_reply");
PEXI_STRING_CONSTANT(kCtrlCiphertextDestroy, "ciphertext_destroy");
PEXI_STRING_CONSTANT(kCtrlCiphertextDestroyReceipts, "ciphertext_destroy_receipts");
PEXI_STRING_CONSTANT(kCtrlCollectLog, "collect_log");
PEXI_STRING_CONSTANT(kCtrlVoipCall, "voip_call");
PEXI_STRING_CONSTANT(kCtrlVoipKick, "voip_kick");
PEXI_STRING_CONSTANT(kCtrlVoipAudioControl, "voip_audio_control");
PEXI_STRING_CONSTANT(kCtrlVoipVideoControl, "voip_video_control");
PEXI_STRING_CONSTANT(kCtrlMeetingJoin, "meeting_join");
PEXI_STRING_CONSTANT(kCtrlMeetingPlace, "meeting_place");
// The most members a call or meeting holds: its caller and 31 others (a meeting room's places).
constexpr int kCallMembersMost = 32;
PEXI_STRING_CONSTANT(kCtrlTranslateAttenMsg, "translate_atten_msg");

// Keys of the attachment JSON record.
PEXI_STRING_CONSTANT(kAttachSrcUri, "srcUri");
PEXI_STRING_CONSTANT(kAttachThumbUri, "thumbUri");
PEXI_STRING_CONSTANT(kAttachOriginUri, "originUri");
PEXI_STRING_CONSTANT(kAttachKey, "key");
PEXI_STRING_CONSTANT(kAttachThumbKey, "thumbKey");
PEXI_STRING_CONSTANT(kAttachHash, "hash");
PEXI_STRING_CONSTANT(kAttachThumbHash, "thumbHash");
PEXI_STRING_CONSTANT(kAttachOriginKey, "originKey");
PEXI_STRING_CONSTANT(kAttachWidth, "width");
PEXI_STRING_CONSTANT(kAttachHeight, "height");
PEXI_STRING_CONSTANT(kAttachAudioLength, "audioLength");
PEXI_STRING_CONSTANT(kAttachSize, "size");
PEXI_STRING_CONSTANT(kAttachThumbSize, "thumbSize");
PEXI_STRING_CONSTANT(kAttachOriginSize, "originSize");
PEXI_STRING_CONSTANT(kAttachAntiShot, "antiShot");
PEXI_STRING_CONSTANT(kAttachOriginTextLen, "originTextLen");
PEXI_STRING_CONSTANT(kAttachNoshotEffect, "noshotEffect");
PEXI_STRING_CONSTANT(kAttachMimeType, "mimeType");
PEXI_STRING_CONSTANT(kAttachArticleTitle, "aTitle");
PEXI_STRING_CONSTANT(kAttachArticleUrl, "aUrl");
PEXI_STRING_CONSTANT(kAttachArticleDesc, "aDesc");
PEXI_STRING_CONSTANT(kAttachArticleImgUrl, "aImgUrl");
PEXI_STRING_CONSTANT(kAttachRefMsgContent, "rMsgContent");
PEXI_STRING_CONSTANT(kAttachRefMsgType, "rMsgType");
PEXI_STRING_CONSTANT(kAttachRefMsgSrc, "rMsgSrc");
PEXI_STRING_CONSTANT(kAttachRefMsgUid, "rMsgUid");
PEXI_STRING_CONSTANT(kAttachRefMsgEncryptHead, "rMsgEncryptHead");
PEXI_STRING_CONSTANT(kAttachEncryptHead, "encryptHead");

// Two further words.
PEXI_STRING_CONSTANT(kWordDefault, "default");
PEXI_STRING_CONSTANT(kWordGesture, "gesture");

// The service's two SASL mechanisms.
PEXI_STRING_CONSTANT(kSaslMechanismDesktop, "NOLT-DESKTOP");
PEXI_STRING_CONSTANT(kSaslMechanismSignaturePwd, "NOLT-DESKTOP-SIGNATURE-PWD");

// Photo id of a peer without a photo.
PEXI_STRING_CONSTANT(kUnknownPeerPhotoId, "_UnknownPeerPhotoId");

// Keys of the local key-value databases. Build keys with the functions below, never with chained
// QString::arg: an id holding "%1" or "%2" must not change another part of the key.

// Written directly into the key-value store, outside the encrypted value layer.
PEXI_STRING_CONSTANT(kDbVersionKey, "pexi:db:version");
PEXI_STRING_CONSTANT(kDbVersionValue, "2");
PEXI_STRING_CONSTANT(kUpgradeSyncFlagKey, "upgrade:sync:flag");

// Peer lists and order (info database).
PEXI_STRING_CONSTANT(kContactsKey, "contacts");
PEXI_STRING_CONSTANT(kGroupsKey, "groups");
PEXI_STRING_CONSTANT(kChannelsKey, "channels");
PEXI_STRING_CONSTANT(kBotsKey, "bots");

// One property of a record: %1 the record's id, %2 the property name.
PEXI_STRING_CONSTANT(kUserPropertyKeyFormat, "user:%1:%2");
PEXI_STRING_CONSTANT(kGroupPropertyKeyFormat, "group:%1:%2");
PEXI_STRING_CONSTANT(kGroupMemberLastMessageKeyFormat, "group:%1:member:%2:last_message");
PEXI_STRING_CONSTANT(kChannelPropertyKeyFormat, "channel:%1:%2");
PEXI_STRING_CONSTANT(kBotPropertyKeyFormat, "bot:%1:%2");
PEXI_STRING_CONSTANT(kMessagePropertyKeyFormat, "message:%1:%2");

// Message database index: %1 peer id, %2 server sequence number; the value is the message's unique id.
PEXI_STRING_CONSTANT(kMessagePeerSeqKeyFormat, "message:peer:%1:%2");

// Chat-list order (info database).
PEXI_STRING_CONSTANT(kPeerSortedKey, "peer:sorted");

// Chats read here whose unread count the server has not cleared yet (info database): peer id ->
// the chat's newest number when it was read.
PEXI_STRING_CONSTANT(kUnreadClearsKey, "session:unread:clears");

// Configuration sync of an account (%1 user name, "@", server domain); versions are read only when
// the format version reads kSyncDbVersion.
PEXI_STRING_CONSTANT(kSyncVersionKeyFormat, "sync:version:%1");
PEXI_STRING_CONSTANT(kSyncDbVersionKeyFormat, "sync:db:version:%1");

// Topics (message database).
PEXI_STRING_CONSTANT(kTopicListOwnerKeyFormat, "topic:list:owner:%1");
PEXI_STRING_CONSTANT(kTopicPropertyKeyFormat, "topic:%1:%2");
PEXI_STRING_CONSTANT(kTopicWithKeyFormat, "topic:%1:with:%2:%3");
PEXI_STRING_CONSTANT(kTopicMsgKeyFormat, "topic:%1:msg:%2:%3");

// Group top message and user settings (info database).
PEXI_STRING_CONSTANT(kGroupLastTopMsgKeyFormat, "group:lasttop:msg:%1");
PEXI_STRING_CONSTANT(kUserSettingsKeyFormat, "user:settings:%1");

// Chats read whose unread chain was still being walked into read receipts, or whose receipts were
// not all answered (info database): peer id -> the time the chat was read up to.
PEXI_STRING_CONSTANT(kReadWalksKey, "session:read:walks");
// Read receipts that had left the program and were not answered yet (info database): the index,
// a list of record numbers, and each record under the key with its number, the chat's peer id
// followed by the message ids.
PEXI_STRING_CONSTANT(kReadSentKey, "session:read:sent");
PEXI_STRING_CONSTANT(kReadSentRecordKeyFormat, "session:read:sent:%1");
// Delivery receipts of received messages that had not left the program (info database): the
// numbers in use, [first, end) as a list of two, and each receipt under the key with its number,
// the chat's peer id, the message id and the message's device.
PEXI_STRING_CONSTANT(kRecvOwedKey, "session:recv:owed");
PEXI_STRING_CONSTANT(kRecvOwedRecordKeyFormat, "session:recv:owed:%1");

// Format version of the stored configuration-sync versions.
constexpr int kSyncDbVersion = 20218;

// Fills %1..%9 of a key format in one pass: the parts are inserted as they are and never scanned
// again. A placeholder without a part stays as it is.
QString storageKey(const QString &format, std::initializer_list<QString> parts);

// The extensions of picture files the file choosers offer: ".jpg", ".jpeg", ".png", ".gif".
const QStringList &cImgExtensions();

QString userPropertyKey(const QString &userId, const QString &property);
QString groupPropertyKey(const QString &groupId, const QString &property);
QString groupMemberLastMessageKey(const QString &groupId, const QString &memberId);
QString channelPropertyKey(const QString &channelId, const QString &property);
QString botPropertyKey(const QString &botId, const QString &property);
QString messagePropertyKey(const QString &messageUid, const QString &property);
// The sequence number in decimal without padding.
QString messagePeerSeqKey(const QString &peerId, qint64 seqNo);
QString syncVersionKey(const QString &account);
QString syncDbVersionKey(const QString &account);
QString topicListOwnerKey(const QString &owner);
QString topicPropertyKey(const QString &topicId, const QString &property);
QString topicWithKey(const QString &topicId, const QString &with, const QString &third);
QString topicMsgKey(const QString &topicId, const QString &msg, const QString &third);
QString groupLastTopMsgKey(const QString &groupId);
QString userSettingsKey(const QString &account);
