#pragma once

// What a widget benchmark sets up before it runs: offscreen unless a display is set, warnings to
// stderr, the styles and fonts at scale one, and the animation manager.

#include "app/platform/pspecific_linux.h"

#include "core/settings.h"
#include "gui/animation.h"
#include "style/style.h"

#include <QApplication>

#include <cstdio>

namespace BenchWidgets {

inline void preferOffscreen() {
	if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
		qputenv("QT_QPA_PLATFORM", "offscreen");
	}
}

// After the QApplication exists.
inline void setUp() {
	qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
		if (type >= QtWarningMsg) {
			fprintf(stderr, "%s\n", qPrintable(text));
		}
	});
	psInitResources();
	style::initResources();
	style::registerFonts();
	cSetRealScale(dbisOne);
	style::initStyles();
	anim::createManager();
}

} // namespace BenchWidgets
