#include "core/modules.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>

namespace Modules {
namespace {

QString executableFolder() {
	if (QCoreApplication::instance()) {
		return QCoreApplication::applicationDirPath();
	}
	return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

} // namespace

QString path(const QString &fileName) {
	return executableFolder() + '/' + fileName;
}

void *resolve(const QString &fileName, const char *symbol, QString *error) {
	static QMutex mutex;
	// Kept for the life of the process, table included: code of a module may run until exit, and
	// the table is never destroyed, so the libraries stay reachable rather than leaked.
	static auto &loaded = *new QHash<QString, QLibrary*>();
	QMutexLocker lock(&mutex);
	auto library = loaded.value(fileName);
	if (!library) {
		const auto file = path(fileName);
		if (!QFileInfo::exists(file)) {
			if (error) {
				*error = QStringLiteral("%1 is missing").arg(file);
			}
			return nullptr;
		}
		library = new QLibrary(file);
		// Every symbol bound now: a missing one is an error here, not a crash at a later call.
		library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
		if (!library->load()) {
			if (error) {
				*error = library->errorString();
			}
			delete library;
			return nullptr;
		}
		loaded.insert(fileName, library);
	}
	const auto result = reinterpret_cast<void*>(library->resolve(symbol));
	if (!result && error) {
		*error = QStringLiteral("no %1 in %2").arg(QString::fromLatin1(symbol), library->fileName());
	}
	return result;
}

} // namespace Modules
