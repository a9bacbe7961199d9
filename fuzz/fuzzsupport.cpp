#include "fuzzsupport.h"

#include "core/types.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Fuzz {
namespace {

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message) {
	if (type == QtFatalMsg) {
		fprintf(stderr, "qFatal: %s\n", qPrintable(message));
		abort();
	}
}

// The application object outlives every run; its arguments must too.
int applicationArgc = 1;
char applicationName[] = "fuzz";
char *applicationArgv[] = { applicationName, nullptr };

} // namespace

void startCore(int *, char ***) {
	qInstallMessageHandler(quiet);
	static InitOpenSSL openssl;
	static QCoreApplication application(applicationArgc, applicationArgv);
}

void startGui(int *, char ***) {
	qInstallMessageHandler(quiet);
	qputenv("QT_QPA_PLATFORM", "offscreen");
	static InitOpenSSL openssl;
	static QApplication application(applicationArgc, applicationArgv);
}

QString privateFolder() {
	// In memory when the system offers it: some targets write and sync a file per input.
	static const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
		? QStringLiteral("/dev/shm") : QDir::tempPath();
	static QTemporaryDir folder(base + QStringLiteral("/pexi-fuzz-XXXXXX"));
	return folder.path() + QLatin1Char('/');
}

void fail(const char *what) {
	fprintf(stderr, "==fuzz== invariant broken: %s\n", what);
	abort();
}

QByteArray attributeHeavyStanza(Input &input, const QByteArray &defaultNamespace, int maxBytes) {
	// Names the stanza classes ask for, among generated ones.
	static const char *const known[] = { "id", "type", "from", "to", "lang", "k", "jid", "stamp", "v", "code" };
	const auto knownCount = int(sizeof(known) / sizeof(known[0]));
	static const char *const roots[] = { "message", "presence", "iq" };
	QVector<QByteArray> open{ roots[input.byte() % 3] };
	QByteArray out = "<" + open.first();
	if (!defaultNamespace.isEmpty()) {
		out += " xmlns='" + defaultNamespace + "'";
	}
	auto tagOpen = true;
	QSet<QByteArray> used; // the open tag's attribute names: a repeated one would make it ill-formed
	auto prefixes = 0;
	auto serial = 0;
	const auto ensureTag = [&] {
		if (!tagOpen) {
			open.append("e");
			out += "<e";
			tagOpen = true;
			used.clear();
		}
	};
	const auto endTag = [&] {
		if (tagOpen) {
			out += '>';
			tagOpen = false;
		}
	};
	const auto attribute = [&](const QByteArray &prefix, int arg, const QByteArray &value) {
		auto name = QByteArray(known[(arg / 4) % knownCount]);
		if (arg % 4 || used.contains(prefix + name)) {
			name = "a" + QByteArray::number(serial++);
		}
		used.insert(prefix + name);
		out += " " + prefix + name + "='" + value + "'";
	};
	while (!input.atEnd() && out.size() < maxBytes) {
		const auto op = input.byte();
		const auto arg = int(input.byte());
		const auto repeat = (op & 0x80) ? 1 + arg * 16 : 1;
		for (int r = 0; r < repeat && out.size() < maxBytes; ++r) {
			const auto value = QByteArray::number(arg + r);
			switch (op % 8) {
			case 0: // a plain attribute
				ensureTag();
				attribute(QByteArray(), arg + r, value);
				break;
			case 1: // a namespace declaration; now and then two prefixes share a URI
				ensureTag();
				out += " xmlns:p" + QByteArray::number(prefixes) + "='urn:n"
					+ QByteArray::number((arg % 8) ? prefixes : 0) + "'";
				++prefixes;
				break;
			case 2: // an attribute under a declared prefix, often a name used plain too
				ensureTag();
				attribute(prefixes ? "p" + QByteArray::number((arg + r) % prefixes) + ":" : QByteArray("xml:"), arg + r, value);
				break;
			case 3: // a child, with a default namespace of its own now and then
				endTag();
				open.append("c" + QByteArray::number(arg % 4));
				out += "<" + open.last() + ((arg & 1) ? " xmlns='urn:c" + value + "'" : QByteArray());
				tagOpen = true;
				used.clear();
				break;
			case 4: // the innermost element ends
				endTag();
				if (open.size() > 1) {
					out += "</" + open.takeLast() + ">";
				}
				break;
			case 5: // text, with "=" in it
				endTag();
				out += "t=" + value;
				break;
			case 6: // a prefixed child
				endTag();
				open.append(prefixes ? "p" + QByteArray::number(arg % prefixes) + ":e" : QByteArray("e"));
				out += "<" + open.last();
				tagOpen = true;
				used.clear();
				break;
			default: // a value holding quotes and "="
				ensureTag();
				out += " q" + QByteArray::number(serial++) + "=\"a='" + value + "'=b\"";
				break;
			}
		}
	}
	endTag();
	while (!open.isEmpty()) {
		out += "</" + open.takeLast() + ">";
	}
	return out;
}

} // namespace Fuzz
