/*
 * Finds shared objects beside the executable, checks that their version equals the program's, and
 * loads them on demand. resolve() drives this: it builds the path, has sameVersion() read the
 * version note through fileVersion(), and only then loads the library and looks up the symbol. A
 * refused version goes to the handler set by setOtherVersionHandler(). The table of loaded
 * libraries and the handler are process-wide, each guarded by its own mutex.
 */
#include "core/modules.h"

#include "core/logs.h"
#include "core/version.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>

#include <cstring>

namespace Modules {
namespace {

// Gives zero when the number would not lie wholly inside the bytes. Copying with memcpy allows
// unaligned offsets; the bytes are taken in the processor's own order.
template <typename Number>
Number readNumber(const QByteArray &bytes, qint64 at) {
	Number result = 0;
	if (at >= 0 && at + qint64(sizeof(Number)) <= bytes.size()) {
		std::memcpy(&result, bytes.constData() + at, sizeof(Number));
	}
	return result;
}

QMutex &handlerMutex() {
	static QMutex mutex;
	return mutex;
}

// Allocated once and never destroyed, so a thread that reports during exit still finds it. Callers
// hold handlerMutex().
std::function<void(const QString &)> &otherVersionHandler() {
	static auto &handler = *new std::function<void(const QString &)>();
	return handler;
}

QString executableFolder() {
	if (QCoreApplication::instance()) {
		return QCoreApplication::applicationDirPath();
	}
	// Before the application object exists, the folder comes from the resolved link to the running
	// executable.
	return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

} // namespace

QString path(const QString &fileName) {
	return executableFolder() + '/' + fileName;
}

QString fileVersion(const QString &path) {
	// 64-bit little-endian ELF, as every processor the client is built for: its section headers,
	// and in its note sections the note named "PexiChat" of type 1.
	constexpr auto kHeaderBytes = 64;
	constexpr auto kSectionBytes = 64;
	constexpr quint32 kNoteSection = 7;
	constexpr qint64 kMaxNotesBytes = 65536;
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		return QString();
	}
	const auto header = file.read(kHeaderBytes);
	// The literal is split after \x7f because the E of "ELF" would otherwise be read as another
	// hex digit. The bytes 2 and 1 that follow mean 64-bit and little-endian.
	if (header.size() != kHeaderBytes || !header.startsWith("\x7f" "ELF\x02\x01")) {
		return QString();
	}
	const auto sections = readNumber<quint64>(header, 0x28);
	const auto sectionSize = readNumber<quint16>(header, 0x3a);
	const auto sectionCount = readNumber<quint16>(header, 0x3c);
	if (sectionSize != kSectionBytes || !file.seek(qint64(sections))) {
		return QString();
	}
	const auto table = file.read(qint64(sectionCount) * kSectionBytes);
	// A truncated file gives a shorter table, of which only whole entries are visited.
	for (qint64 i = 0; i + kSectionBytes <= table.size(); i += kSectionBytes) {
		if (readNumber<quint32>(table, i + 4) != kNoteSection) {
			continue;
		}
		const auto offset = readNumber<quint64>(table, i + 0x18);
		const auto size = readNumber<quint64>(table, i + 0x20);
		if (size > quint64(kMaxNotesBytes) || !file.seek(qint64(offset))) {
			continue;
		}
		const auto notes = file.read(qint64(size));
		for (qint64 at = 0; at + 12 <= notes.size();) {
			const auto nameSize = readNumber<quint32>(notes, at);
			const auto descriptionSize = readNumber<quint32>(notes, at + 4);
			const auto type = readNumber<quint32>(notes, at + 8);
			const auto name = at + 12;
			// Name and description are each padded to a multiple of 4: a name of 9 bytes takes 12,
			// so its description starts 24 bytes after the note does. The sums are 64-bit, so
			// large sizes in the file cannot wrap them.
			const auto description = name + ((qint64(nameSize) + 3) & ~qint64(3));
			const auto next = description + ((qint64(descriptionSize) + 3) & ~qint64(3));
			// A note that runs past its section ends the walk of that section only; later sections
			// are still searched.
			if (nameSize > quint32(size) || descriptionSize > quint32(size) || next > notes.size()) {
				break;
			}
			// The 9 counts the terminating zero, which is compared as well.
			if (type == 1 && nameSize == 9 && !std::memcmp(notes.constData() + name, "PexiChat", 9)) {
				const auto text = notes.mid(description, descriptionSize);
				return QString::fromLatin1(text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0')));
			}
			at = next;
		}
	}
	return QString();
}

bool sameVersion(const QString &path, QString *error) {
	const auto own = QString::fromLatin1(AppVersionStr);
	const auto version = fileVersion(path);
	if (version == own) {
		return true;
	}
	if (error) {
		*error = QStringLiteral("%1 is of version %2, this program of %3").arg(path,
			version.isEmpty() ? QStringLiteral("none") : version, own);
	}
	return false;
}

void setOtherVersionHandler(std::function<void(const QString &version)> handler) {
	QMutexLocker lock(&handlerMutex());
	otherVersionHandler() = std::move(handler);
}

void reportOtherVersion(const QString &version) {
	std::function<void(const QString &)> handler;
	{
		QMutexLocker lock(&handlerMutex());
		// Copied under the lock and called after its release, so the handler may itself call
		// setOtherVersionHandler() without deadlock.
		handler = otherVersionHandler();
	}
	if (handler) {
		handler(version);
	}
}

void *resolve(const QString &fileName, const char *symbol, QString *error) {
	static QMutex mutex;
	// Kept for the life of the process, table included: code of a module may run until exit, and
	// the table is never destroyed, so the libraries stay reachable rather than leaked.
	static auto &loaded = *new QHash<QString, QLibrary*>();
	// Held through the check and the load, so two threads cannot load the same module twice. It is
	// still held when reportOtherVersion() runs the handler, which therefore must not call
	// resolve() on this thread.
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
		// Read off the file before it is loaded: no code of another version runs here.
		QString other;
		if (!sameVersion(file, &other)) {
			PEXI_LOG_ERROR(QStringLiteral("Module Error: %1: not loaded, a restart takes the installed version").arg(other));
			if (error) {
				*error = other;
			}
			reportOtherVersion(fileVersion(file));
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
		// Only a successful load is remembered; after a failure the next call starts again from
		// the file.
		loaded.insert(fileName, library);
	}
	const auto result = reinterpret_cast<void*>(library->resolve(symbol));
	if (!result && error) {
		*error = QStringLiteral("no %1 in %2").arg(QString::fromLatin1(symbol), library->fileName());
	}
	return result;
}

} // namespace Modules
