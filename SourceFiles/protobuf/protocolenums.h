#pragma once

// The protocol's enum numbers never go into the client's own enumerations as they are: the peer
// model, the message model and the settings number the same meanings differently. These helpers
// carry a protocol value over by its meaning and return the client's number.
namespace protobuf {

enum Sex : int;
enum AppPlt : int;
enum AppLockType : int;
enum TaskStatus : int;

class BotMenuItem;
class E2EMessage;
class ExternalApplication;

// The user record's gender: Male 0, Female 1 (Unknown 2 is never the protocol's).
int userGenderFrom(Sex sex);
// The user record's platform: iOS 0, Android 1, WP 2, Windows 3, OSX 4, Linux 5.
int userPlatformFrom(AppPlt platform);
// The settings' application lock: 0 none, 1 touch ID, 2 security key, 3 pattern.
int appLockSettingFrom(AppLockType lock);
// The "type" a bot menu item gets in the stored menu JSON: 1 text, 0 a link or no type.
int botMenuItemJsonType(const BotMenuItem &item);
// A vote or review counts as closed for every status but Running.
bool isTaskClosed(TaskStatus status);
// The workspace shows every application not marked as mobile-only, those without a platform included.
bool isOfferedOnDesktop(const ExternalApplication &application);
// Only the client's own scheme is decrypted; a message without a type is taken to use it.
bool usesOwnE2EScheme(const E2EMessage &message);

} // namespace protobuf
