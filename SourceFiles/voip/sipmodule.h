#pragma once

// The SIP stack is a module of its own (it links the SIP library and its media framework, well
// over a hundred shared libraries): loaded when the first call stack is made, not at start-up.

#include "voip/sipengine.h"

#include <QImage>
#include <QString>

#include <functional>

namespace Voip {

struct LinphoneEngineSettings {
	// The stack's own files (no call log, no chat database).
	QString folder;
	// File mode, for machines without sound card and camera: sound played from and recorded to
	// WAV files, a still picture as camera. Empty: the system's devices.
	QString playFile;
	QString recordFile;
	QString staticPicture;
	// Told the transport's port on the stack's thread after the stack opened it and before it is
	// guarded (tests reach that moment with it).
	std::function<void(quint16 port)> beforeGuard;
};

// The factory the application installs: the stack with its files in the given folder; file mode
// when the settings name files. The module is loaded by the first engine made; when it cannot be
// loaded the factory makes nothing (logged), so every start fails.
EngineFactory linphoneEngineFactory(const LinphoneEngineSettings &settings);

// The module's side. The version changes with SipEngine, EngineListener and the settings above.
constexpr int kSipModuleVersion = 3;
constexpr char kSipModuleFile[] = "pexichat-sip.so";
constexpr char kSipModuleEntry[] = "pexichat_sip_engine";
// Decoded pictures go to the program's surfaces (deliverVideoFrame).
using DeliverFrame = void (*)(quintptr surface, const QImage &frame);
// Null when the module is of another version.
using SipModuleEntry = SipEngine *(*)(int version, const LinphoneEngineSettings &settings, DeliverFrame deliver);

} // namespace Voip
