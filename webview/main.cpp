#include "linux/pexiplatform.h"
#include "pexichatwbconfigure.h"
#include "pexichatwebbroswer.h"
#include "pexichatwebkitview.h"
#include "pwprotoc.h"
#include "transport/transport.h"
#include "webviewresources.h"

#include <QApplication>
#include <QDir>

// Started by the main program without arguments: connects back to it and opens its window when
// told what to show. "test [address]" opens a window on its own, without the link.
int main(int argc, char *argv[]) {
	webViewInitResources();
	QApplication app(argc, argv);
	PexiChatWBConfigure::init();
	loadDeploymentAuthorities(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../deployment.json")));

	const auto name = pexi_web_protoc::socketName(psServerPrefix(), QCoreApplication::applicationDirPath());
	const auto arguments = app.arguments();
	if ((arguments.size() == 2 || arguments.size() == 3) && arguments.at(1) == QLatin1String("test")) {
		const auto address = (arguments.size() == 3) ? arguments.at(2) : webViewTestAddress();
		PexiChatWebBroswer::newPexiChatWebBroswer(address, nullptr);
	} else {
		transport::shareInstance()->connectToPexi(name);
	}
	const auto result = app.exec();
	webViewCleanupResources();
	return result;
}
