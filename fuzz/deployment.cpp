// The deployment file beside the program: JSON whose values reach the crypto and session layers.
#include "fuzzsupport.h"

#include "xmppdeployment.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const auto path = Fuzz::privateFolder() + QStringLiteral("deployment.json");
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
		|| file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
		Fuzz::fail("cannot write the deployment file");
	}
	file.close();
	Xmpp::loadDeploymentConfig(path);
	return 0;
}
