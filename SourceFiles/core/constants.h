#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

// The vocabulary shared by the network layer, the models, the storage and the views. Every value is
// compared and sent exactly, case included, also where a word is spelt unusually.

// Service defaults of a deployment, the upload prefix of the user's own chat and switch words. Hosts, addresses
// and URLs are defaults that server discovery and the deployment replace.
inline const QString kWallpaperListUrl = QStringLiteral("http://cdn.example.com/wallpaper.json");
inline const QString kSelfChatUploadPrefix = QStringLiteral("selva_");
inline const QString kSwitchOn = QStringLiteral("on");
inline const QString kSwitchOff = QStringLiteral("off");
inline const QString kSwitchOpen = QStringLiteral("open");
inline const QString kSwitchClose = QStringLiteral("close");
inline const QString kSwitchTrue = QStringLiteral("true");
inline const QString kSwitchFalse = QStringLiteral("false");
inline const QString kDefaultServiceHost = QStringLiteral("chat.example.com");
inline const QString kDefaultAppServerIp = QStringLiteral("203.0.113.10");
inline const QString kDefaultXmppServerIp = QStringLiteral("203.0.113.20");
inline const QString kDefaultXmppServerDomain = QStringLiteral("203.0.113.20");
inline const QString kDefaultSipServerIp = QStringLiteral("203.0.113.30");
inline const QString kDefaultSipServerDomain = QStringLiteral("203.0.113.30");
inline const QString kStorageUrlPrefix = QStringLiteral("http://cdn.example.com/");
inline const QString kStorageBucket = QStringLiteral("com-marbelo-mobile-nolt");
inline const QString kStorageDumpsBucket = QStringLiteral("com-marbelo-mobile-nolt-dumps");

// vCard field names.
inline const QString kVCard = QStringLiteral("vCard");
inline const QString kVCardNickname = QStringLiteral("NICKNAME");
inline const QString kVCardAddress = QStringLiteral("ADR");
inline const QString kVCardSex = QStringLiteral("sex");
inline const QString kVCardRemark = QStringLiteral("remark");
inline const QString kVCardPublicKey = QStringLiteral("public_key");
inline const QString kVCardBindingId = QStringLiteral("binding_ID");
inline const QString kVCardPasscode = QStringLiteral("passcode");
inline const QString kVCardAppVersion = QStringLiteral("app_ver");
inline const QString kVCardAppPlatform = QStringLiteral("app_plt");
inline const QString kVCardPhotoOriginalUrl = QStringLiteral("photo_original_url");
inline const QString kVCardPhotoThumbUrl = QStringLiteral("photo_thumb_url");
inline const QString kVCardShowPhoneSwitch = QStringLiteral("show_phone_switch");
inline const QString kVCardScreenshotPunish = QStringLiteral("screenshot_punish");

// User types, genders in both spellings and the user switch values.
inline const QString kUserTypeFriend = QStringLiteral("Friend");
inline const QString kUserTypeStranger = QStringLiteral("Stranger");
inline const QString kGenderMale = QStringLiteral("male");
inline const QString kGenderFemale = QStringLiteral("female");
inline const QString kGenderMaleCapital = QStringLiteral("Male");
inline const QString kGenderFemaleCapital = QStringLiteral("Female");
inline const QString kUserSwitchOn = QStringLiteral("on");
inline const QString kUserSwitchOff = QStringLiteral("off");

// Platform names of a contact.
inline const QString kPlatformIos = QStringLiteral("iOS");
inline const QString kPlatformAndroid = QStringLiteral("Android");
inline const QString kPlatformWp = QStringLiteral("WP");
inline const QString kPlatformWindows = QStringLiteral("Windows");
inline const QString kPlatformOsx = QStringLiteral("OSX");
inline const QString kPlatformLinux = QStringLiteral("Linux");

// User-setting keys.
inline const QString kSettingSendRecvReadReceipts = QStringLiteral("sendRecvReadReceipts");
inline const QString kSettingSendDestroyReceipts = QStringLiteral("sendDestroyReceipts");
inline const QString kSettingShowReceiptsLabel = QStringLiteral("showReceiptsLabel");
inline const QString kSettingAppLock = QStringLiteral("appLock");
inline const QString kSettingAppLockPattern = QStringLiteral("appLockPattern");
inline const QString kSettingPasscodeAuthTouchId = QStringLiteral("passcodeAuthTouchID");
inline const QString kSettingSecurityModeAutoClose = QStringLiteral("securityModeAutoClose");
inline const QString kSettingSecModeSwitchHidden = QStringLiteral("secModeSwitchHidden");
inline const QString kSettingPublicSwitch = QStringLiteral("publicSwitch");
inline const QString kSettingAlias = QStringLiteral("alias");
inline const QString kSettingFocusList = QStringLiteral("focusList");

// App-lock kinds: 0 none, 2 bluetooth security key, 1 fingerprint, 3 pattern.
inline const QString kAppLockClose = QStringLiteral("close");
inline const QString kAppLockHesper = QStringLiteral("hesper");
inline const QString kAppLockTouchId = QStringLiteral("touchid");
inline const QString kAppLockPattern = QStringLiteral("pattern");

// Identity and group record keys.
inline const QString kGroupKeyPexiIdSearchSwitch = QStringLiteral("pexiidsearchswitch");
inline const QString kGroupKeyPexiId = QStringLiteral("pexiid");
inline const QString kGroupKeySubject = QStringLiteral("subject");
inline const QString kGroupKeyOnlyAudio = QStringLiteral("only_audio");
inline const QString kGroupKeyOnlyOwnerVoice = QStringLiteral("only_owner_voice");
inline const QString kGroupKeyNews = QStringLiteral("news");
inline const QString kGroupKeyAvatarUrl = QStringLiteral("avatarUrl");
inline const QString kGroupKeySecurity = QStringLiteral("security");
inline const QString kGroupKeyPushStatus = QStringLiteral("pushstatus");
inline const QString kGroupKeyScreenshotPunish = QStringLiteral("screenshot_punish");
inline const QString kGroupKeyRemoteDestroySwitch = QStringLiteral("remoteDestorySwitch");
inline const QString kGroupKeyOwner = QStringLiteral("owner");
inline const QString kGroupKeyJid = QStringLiteral("jid");
inline const QString kGroupKeyMemList = QStringLiteral("memlist");
inline const QString kGroupKeyMemberInfoList = QStringLiteral("memberinfolist");
inline const QString kGroupKeyUsername = QStringLiteral("username");
inline const QString kGroupKeyNickname = QStringLiteral("nickname");
inline const QString kGroupKeyIsPublic = QStringLiteral("ispublic");
inline const QString kGroupKeyManagerList = QStringLiteral("managerlist");
inline const QString kGroupKeySecurityGroup = QStringLiteral("security_group");
inline const QString kGroupKeyNormalGroup = QStringLiteral("normal_group");

// Values of "message.prop.attention" and "message.prop.encryptVer" on outgoing messages.
inline const QString kMsgAttentionValue = QStringLiteral("attention");
inline const QString kMsgEncryptVersion = QStringLiteral("1");

// Property names of a chat-message stanza.
inline const QString kMsgPropType = QStringLiteral("message.prop.type");
inline const QString kMsgPropDestroy = QStringLiteral("message.prop.destroy");
inline const QString kMsgPropTime = QStringLiteral("message.prop.time");
inline const QString kMsgPropChatType = QStringLiteral("message.prop.chattype");
inline const QString kMsgPropId = QStringLiteral("message.prop.id");
inline const QString kMsgPropSecurity = QStringLiteral("message.prop.security");
inline const QString kMsgPropWith = QStringLiteral("message.prop.with");
inline const QString kMsgPropPexi = QStringLiteral("message.prop.pexi");
inline const QString kMsgPropCtrlMsgType = QStringLiteral("message.prop.ctrl.msgtype");
inline const QString kMsgPropSysMsgType = QStringLiteral("message.prop.sys.msgtype");
inline const QString kMsgPropImMsgType = QStringLiteral("message.prop.im.msgtype");
inline const QString kMsgPropTimestamp = QStringLiteral("message.prop.timestamp");
inline const QString kMsgPropAttention = QStringLiteral("message.prop.attention");
inline const QString kMsgPropAttentionSender = QStringLiteral("message.prop.attentionsender");
inline const QString kMsgPropAt = QStringLiteral("message.prop.at");
inline const QString kMsgPropSourceDevice = QStringLiteral("message.prop.source_device");
inline const QString kMsgPropWithDevice = QStringLiteral("message.prop.with_divice");
inline const QString kMsgPropReceived = QStringLiteral("message.prop.received");
inline const QString kMsgPropSeqNo = QStringLiteral("message.prop.seqNo");
inline const QString kMsgPropStorage = QStringLiteral("message.prop.storage");

// Keys of the uploaded-file record.
inline const QString kUploadKeys = QStringLiteral("keys");
inline const QString kUploadSize = QStringLiteral("size");
inline const QString kUploadFiles = QStringLiteral("files");

// Reference properties (reply or quote) and the encryption version.
inline const QString kMsgPropRefUid = QStringLiteral("message.prop.ref_uid");
inline const QString kMsgPropRefBody = QStringLiteral("message.prop.ref_body");
inline const QString kMsgPropRefSrc = QStringLiteral("message.prop.ref_src");
inline const QString kMsgPropRefOriginalMsgType = QStringLiteral("message.prop.ref_original_msg_type");
inline const QString kMsgPropRefOriginalMsgHead = QStringLiteral("message.prop.ref_original_msg_head");
inline const QString kMsgPropEncryptVer = QStringLiteral("message.prop.encryptVer");

// Message classes: values of "message.prop.type".
inline const QString kMsgTypeChat = QStringLiteral("message.prop.type.chat");
inline const QString kMsgTypeCtrl = QStringLiteral("message.prop.type.ctrl");
inline const QString kMsgTypeSys = QStringLiteral("message.prop.type.sys");

// Burn types: values of "message.prop.destroy".
inline const QString kBurnNever = QStringLiteral("never_burn");
inline const QString kBurnAfterRead = QStringLiteral("burn_after_read");

// Chat types: values of "message.prop.chattype".
inline const QString kChatTypeSingle = QStringLiteral("single");
inline const QString kChatTypeGroup = QStringLiteral("group");
inline const QString kChatTypeChannel = QStringLiteral("channel");
inline const QString kChatTypeBot = QStringLiteral("bot");

// Security values: values of "message.prop.security".
inline const QString kSecurityEncryption = QStringLiteral("encryption");
inline const QString kSecurityPlain = QStringLiteral("plain");

// Security-device kinds, the front of a binding identifier (key types 1 to 4).
inline const QString kSecurityKeySoftware = QStringLiteral("pexi.sw");
inline const QString kSecurityKeyBluetooth = QStringLiteral("pexi.bt");
inline const QString kSecurityKeyUsb = QStringLiteral("pexi.usb");
inline const QString kSecurityKeyTf = QStringLiteral("pexi.tf");

// Message kinds.
inline const QString kMsgKindText = QStringLiteral("text");
inline const QString kMsgKindImage = QStringLiteral("image");
inline const QString kMsgKindAudio = QStringLiteral("audio");
inline const QString kMsgKindVideo = QStringLiteral("video");
inline const QString kMsgKindFile = QStringLiteral("file");
inline const QString kMsgKindCard = QStringLiteral("card");
inline const QString kMsgKindVote = QStringLiteral("muc_vote");
inline const QString kMsgKindReview = QStringLiteral("muc_review");
inline const QString kMsgKindArticles = QStringLiteral("articles");
inline const QString kMsgKindWebPage = QStringLiteral("webpage");

// Control kinds: values of "message.prop.ctrl.msgtype" on control messages.
inline const QString kCtrlReadReceipts = QStringLiteral("read_receipts");
inline const QString kCtrlRecvReceipts = QStringLiteral("recv_receipts");
inline const QString kCtrlDestroyReceipts = QStringLiteral("destroy_receipts");
inline const QString kCtrlMucReadReceipts = QStringLiteral("muc_read_receipts");
inline const QString kCtrlMucRecvReceipts = QStringLiteral("muc_recv_receipts");
inline const QString kCtrlMucDestroyReceipts = QStringLiteral("muc_destroy_receipts");
inline const QString kCtrlMucSomeoneReadReceipts = QStringLiteral("muc_someone_read_receipts");
inline const QString kCtrlMucAllReadReceipts = QStringLiteral("muc_all_read_receipts");
inline const QString kCtrlMucSomeoneDestroyReceipts = QStringLiteral("muc_someone_destroy_receipts");
inline const QString kCtrlMucAllDestroyReceipts = QStringLiteral("muc_all_destroy_receipts");
inline const QString kCtrlRemoteDestroy = QStringLiteral("remote_destroy");
inline const QString kCtrlBulkRemoteDestroy = QStringLiteral("bulk_remote_destroy");
inline const QString kCtrlRoomRemoteDestroy = QStringLiteral("room_remote_destroy");
inline const QString kCtrlJidRemoteDestroy = QStringLiteral("jid_remote_destroy");
inline const QString kCtrlJidDestroyAllReceipts = QStringLiteral("jid_destroy_all_receipts");
inline const QString kCtrlRemoteDestroyReceipts = QStringLiteral("remote_destroy_receipts");
inline const QString kCtrlBulkRemoteDestroyReceipts = QStringLiteral("bulk_remote_destroy_receipts");
inline const QString kCtrlMucRemoteDestroyReceipts = QStringLiteral("muc_remote_destroy_receipts");
inline const QString kCtrlRoomRemoteDestroyReceipts = QStringLiteral("room_remote_destroy_receipts");
inline const QString kCtrlScreenshot = QStringLiteral("screenshot");
inline const QString kCtrlMucroomReply = QStringLiteral("mucroom_reply");
inline const QString kCtrlCiphertextDestroy = QStringLiteral("ciphertext_destroy");
inline const QString kCtrlCiphertextDestroyReceipts = QStringLiteral("ciphertext_destroy_receipts");
inline const QString kCtrlCollectLog = QStringLiteral("collect_log");
inline const QString kCtrlVoipCall = QStringLiteral("voip_call");
inline const QString kCtrlVoipKick = QStringLiteral("voip_kick");
inline const QString kCtrlVoipAudioControl = QStringLiteral("voip_audio_control");
inline const QString kCtrlVoipVideoControl = QStringLiteral("voip_video_control");
inline const QString kCtrlTranslateAttenMsg = QStringLiteral("translate_atten_msg");

// Keys of the attachment JSON record.
inline const QString kAttachSrcUri = QStringLiteral("srcUri");
inline const QString kAttachThumbUri = QStringLiteral("thumbUri");
inline const QString kAttachOriginUri = QStringLiteral("originUri");
inline const QString kAttachKey = QStringLiteral("key");
inline const QString kAttachThumbKey = QStringLiteral("thumbKey");
inline const QString kAttachHash = QStringLiteral("hash");
inline const QString kAttachThumbHash = QStringLiteral("thumbHash");
inline const QString kAttachOriginKey = QStringLiteral("originKey");
inline const QString kAttachWidth = QStringLiteral("width");
inline const QString kAttachHeight = QStringLiteral("height");
inline const QString kAttachAudioLength = QStringLiteral("audioLength");
inline const QString kAttachSize = QStringLiteral("size");
inline const QString kAttachThumbSize = QStringLiteral("thumbSize");
inline const QString kAttachOriginSize = QStringLiteral("originSize");
inline const QString kAttachAntiShot = QStringLiteral("antiShot");
inline const QString kAttachOriginTextLen = QStringLiteral("originTextLen");
inline const QString kAttachNoshotEffect = QStringLiteral("noshotEffect");
inline const QString kAttachMimeType = QStringLiteral("mimeType");
inline const QString kAttachArticleTitle = QStringLiteral("aTitle");
inline const QString kAttachArticleUrl = QStringLiteral("aUrl");
inline const QString kAttachArticleDesc = QStringLiteral("aDesc");
inline const QString kAttachArticleImgUrl = QStringLiteral("aImgUrl");
inline const QString kAttachRefMsgContent = QStringLiteral("rMsgContent");
inline const QString kAttachRefMsgType = QStringLiteral("rMsgType");
inline const QString kAttachRefMsgSrc = QStringLiteral("rMsgSrc");
inline const QString kAttachRefMsgUid = QStringLiteral("rMsgUid");
inline const QString kAttachRefMsgEncryptHead = QStringLiteral("rMsgEncryptHead");
inline const QString kAttachEncryptHead = QStringLiteral("encryptHead");

// Two further words.
inline const QString kWordDefault = QStringLiteral("default");
inline const QString kWordGesture = QStringLiteral("gesture");

// The service's two SASL mechanisms.
inline const QString kSaslMechanismDesktop = QStringLiteral("NOLT-DESKTOP");
inline const QString kSaslMechanismSignaturePwd = QStringLiteral("NOLT-DESKTOP-SIGNATURE-PWD");

// Photo id of a peer without a photo.
inline const QString kUnknownPeerPhotoId = QStringLiteral("_UnknownPeerPhotoId");

// Keys of the local key-value databases. Build keys with the functions below, never with chained
// QString::arg: an id holding "%1" or "%2" must not change another part of the key.

// Written directly into the key-value store, outside the encrypted value layer.
inline const QString kDbVersionKey = QStringLiteral("pexi:db:version");
inline const QString kDbVersionValue = QStringLiteral("2");
inline const QString kUpgradeSyncFlagKey = QStringLiteral("upgrade:sync:flag");

// Peer lists and order (info database).
inline const QString kContactsKey = QStringLiteral("contacts");
inline const QString kGroupsKey = QStringLiteral("groups");
inline const QString kChannelsKey = QStringLiteral("channels");
inline const QString kBotsKey = QStringLiteral("bots");

// One property of a record: %1 the record's id, %2 the property name.
inline const QString kUserPropertyKeyFormat = QStringLiteral("user:%1:%2");
inline const QString kGroupPropertyKeyFormat = QStringLiteral("group:%1:%2");
inline const QString kGroupMemberLastMessageKeyFormat = QStringLiteral("group:%1:member:%2:last_message");
inline const QString kChannelPropertyKeyFormat = QStringLiteral("channel:%1:%2");
inline const QString kBotPropertyKeyFormat = QStringLiteral("bot:%1:%2");
inline const QString kMessagePropertyKeyFormat = QStringLiteral("message:%1:%2");

// Message database index: %1 peer id, %2 server sequence number; the value is the message's unique id.
inline const QString kMessagePeerSeqKeyFormat = QStringLiteral("message:peer:%1:%2");

// Chat-list order (info database).
inline const QString kPeerSortedKey = QStringLiteral("peer:sorted");

// Configuration sync of an account (%1 user name, "@", server domain); versions are read only when
// the format version reads kSyncDbVersion.
inline const QString kSyncVersionKeyFormat = QStringLiteral("sync:version:%1");
inline const QString kSyncDbVersionKeyFormat = QStringLiteral("sync:db:version:%1");

// Topics (message database).
inline const QString kTopicListOwnerKeyFormat = QStringLiteral("topic:list:owner:%1");
inline const QString kTopicPropertyKeyFormat = QStringLiteral("topic:%1:%2");
inline const QString kTopicWithKeyFormat = QStringLiteral("topic:%1:with:%2:%3");
inline const QString kTopicMsgKeyFormat = QStringLiteral("topic:%1:msg:%2:%3");

// Group top message and user settings (info database).
inline const QString kGroupLastTopMsgKeyFormat = QStringLiteral("group:lasttop:msg:%1");
inline const QString kUserSettingsKeyFormat = QStringLiteral("user:settings:%1");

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
