#include "webviewresources.h"

#include <QtGlobal>

// The registration functions of the resource sets live in the global namespace.
void webViewInitResources() {
	Q_INIT_RESOURCE(pexichatfonts);
	Q_INIT_RESOURCE(icon_resource);
	Q_INIT_RESOURCE(pexichatwebbroswer);
}

void webViewCleanupResources() {
	Q_CLEANUP_RESOURCE(pexichatwebbroswer);
	Q_CLEANUP_RESOURCE(icon_resource);
	Q_CLEANUP_RESOURCE(pexichatfonts);
}

QString webViewTestAddress() {
	const auto configured = qEnvironmentVariable("PEXI_WEBVIEW_TEST_URL");
	return configured.isEmpty() ? QStringLiteral("about:blank") : configured;
}
