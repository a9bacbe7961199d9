#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

// The layers bottom-up, as docs/layout.md tells them; a library may link and include only
// what comes before it here.
const QStringList kOrder = {
	"pexi_core", "pexi_xmppcore", "pexi_protocol_schema", "pexi_protocol", "pexi_storage", "pexi_pinyin",
	"pexi_http", "pexi_records", "pexi_xmpp", "pexi_cloud", "pexi_lang", "pexi_style", "pexi_gui", "pexi_screenshot", "pexi_votes", "pexi_historyui", "pexi_voip", "pexi_avd", "pexi_tee3",
	"pexi_model", "pexi_managers", "pexi_boxes", "pexi_chatlist", "pexi_chatscreen", "pexi_settings", "pexi_overview", "pexi_calls", "pexi_intro", "pexi_profile", "pexi_webprotoc", "pexi_webview", "pexi_app",
};

struct Layer {
	QString name;
	QString folder; // absolute
	QStringList links;
};

struct Violation {
	QString where;
	QString what;
};

QString sourceDir() {
	return QDir(qEnvironmentVariable("PEXI_SOURCE_DIR")).absolutePath();
}

struct Include {
	int line = 0;
	QString name;
};

struct Interface {
	int parts = 0; // declared in the class itself
	QStringList bases;
};

// The classes a header declares, each with its parts: the virtual functions but the destructor that
// it declares itself (not those it inherits), and the classes it derives from.
QMap<QString, Interface> interfaces(const QString &path) {
	// The head may run over lines (a long list of bases).
	static const QRegularExpression declared(QStringLiteral("^([ \\t]*)class (\\w+)(\\s+final)?\\s*(:[^{;]*)?\\{[ \\t]*$"),
		QRegularExpression::MultilineOption);
	static const QRegularExpression part(QStringLiteral("^\\s*virtual\\s+[^~]"));
	static const QRegularExpression access(QStringLiteral("\\b(public|protected|private|virtual)\\b"));
	QMap<QString, Interface> result;
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		return result;
	}
	const auto text = QString::fromUtf8(file.readAll());
	for (auto i = declared.globalMatch(text); i.hasNext();) {
		const auto start = i.next();
		const auto end = start.captured(1) + "};";
		Interface found;
		const auto lines = text.mid(start.capturedEnd()).split('\n');
		for (int k = 1; k < lines.size() && !lines[k].startsWith(end); ++k) {
			found.parts += part.match(lines[k]).hasMatch() ? 1 : 0;
		}
		for (auto base : start.captured(4).mid(1).split(',', Qt::SkipEmptyParts)) {
			base = base.remove(access).trimmed();
			if (!base.isEmpty()) {
				found.bases.append(base);
			}
		}
		result.insert(start.captured(2), found);
	}
	return result;
}

QMap<QString, int> interfaceSizes(const QString &path) {
	QMap<QString, int> result;
	const auto found = interfaces(path);
	for (auto i = found.cbegin(); i != found.cend(); ++i) {
		result.insert(i.key(), i.value().parts);
	}
	return result;
}

// What one pointer to each class of the header reaches: its own parts and those of every class of
// the header it derives from, directly or not, each counted once. Bases from elsewhere (widgets)
// are not interfaces and do not count.
QMap<QString, int> reachableSizes(const QString &path) {
	const auto found = interfaces(path);
	QMap<QString, int> result;
	for (auto i = found.cbegin(); i != found.cend(); ++i) {
		QSet<QString> seen;
		QStringList queue{ i.key() };
		auto count = 0;
		while (!queue.isEmpty()) {
			const auto name = queue.takeFirst();
			if (seen.contains(name) || !found.contains(name)) {
				continue;
			}
			seen.insert(name);
			count += found.value(name).parts;
			queue += found.value(name).bases;
		}
		result.insert(i.key(), count);
	}
	return result;
}

// The quoted includes of a file with their line numbers; false when it cannot be read.
bool quotedIncludes(const QString &path, QVector<Include> &result) {
	static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""));
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		return false;
	}
	result.clear();
	int number = 0;
	for (const auto &line : QString::fromUtf8(file.readAll()).split('\n')) {
		++number;
		const auto match = include.match(line);
		if (match.hasMatch()) {
			result.append({ number, match.captured(1) });
		}
	}
	return true;
}

// A signal as a header declares it: its class, its name and its parameter list.
struct SignalDecl {
	QString owner;
	QString name;
	QString parameters;
};

// The signals declared in a header's text: each declaration of a signals: section, up to the next
// access specifier or the end of its class, over as many lines as it takes.
QVector<SignalDecl> declaredSignals(const QString &text) {
	static const QRegularExpression classHead(QStringLiteral("^\\s*class\\s+(\\w+)[^;]*$"));
	static const QRegularExpression section(QStringLiteral("^\\s*(signals|Q_SIGNALS)\\s*:"));
	static const QRegularExpression access(
		QStringLiteral("^\\s*(public|protected|private)(\\s+(slots|Q_SLOTS))?\\s*:|^\\s*\\};"));
	static const QRegularExpression declaration(QStringLiteral("(\\w+)\\s*\\(([^)]*)\\)"));
	QVector<SignalDecl> result;
	QString owner;
	QString pending;
	auto inSignals = false;
	for (const auto &line : text.split('\n')) {
		if (const auto head = classHead.match(line); head.hasMatch()) {
			owner = head.captured(1);
			inSignals = false;
		} else if (section.match(line).hasMatch()) {
			inSignals = true;
		} else if (access.match(line).hasMatch()) {
			inSignals = false;
		} else if (inSignals) {
			pending += line.section(QStringLiteral("//"), 0, 0) + ' ';
			if (pending.contains(';')) {
				if (const auto found = declaration.match(pending); found.hasMatch()) {
					result.append({ owner, found.captured(1), found.captured(2).simplified() });
				}
				pending.clear();
			}
		}
	}
	return result;
}

// A flag the receiver sets for the sender (a bool pointer not to const) among a signal's parameters.
bool hasOutFlag(const QString &parameters) {
	static const QRegularExpression flag(QStringLiteral("(?<!const )\\bbool\\s*\\*"));
	return flag.match(parameters).hasMatch();
}

// The lines of a text that emit one of the registry's signals from outside it: through
// App::allHistories() or a variable named histories, with emit or called as a function.
QStringList registryEmitLines(const QString &text, const QSet<QString> &names) {
	static const QRegularExpression call(
		QStringLiteral("(App::allHistories\\(\\)|\\b[hH]istories)\\s*(\\.|->)\\s*(\\w+)\\s*\\("));
	QStringList result;
	int number = 0;
	for (const auto &line : text.split('\n')) {
		++number;
		for (auto i = call.globalMatch(line); i.hasNext();) {
			if (names.contains(i.next().captured(3))) {
				result.append(QString::number(number) + ": " + line.trimmed());
			}
		}
	}
	return result;
}

// The classes a source text defines (class or struct with a body), by name.
QSet<QString> classesDeclaredIn(const QString &text) {
	static const QRegularExpression declared(
		QStringLiteral("^\\s*(?:template\\s*<[^>]*>\\s*)?(?:class|struct)\\s+(?:[A-Z_]+\\s+)?(\\w+)(?:\\s+final)?\\s*(?::[^;{]*)?\\{"),
		QRegularExpression::MultilineOption);
	QSet<QString> result;
	for (auto i = declared.globalMatch(text); i.hasNext();) {
		result.insert(i.next().captured(1));
	}
	return result;
}

// The classes among those given whose members a source text defines: "Class::member(" at the start
// of a line, its body opened before any semicolon. Namespaces define free functions the same way,
// hence the list of classes. Qualified: each name with the named namespaces around it (opened by a
// "namespace Name {" line, closed by "} // namespace"), as two namespaces may each have a Host.
QSet<QString> membersDefinedIn(const QString &text, const QSet<QString> &classes, bool qualified = false) {
	static const QRegularExpression head(
		QStringLiteral("^(?!return\\b|else\\b|//|#)(?:[^\\s(][^(;{}=]*?\\b)?(\\w+)(?:<[^<>()]*>)?::~?\\w+\\s*\\("),
		QRegularExpression::MultilineOption);
	static const QRegularExpression opened(QStringLiteral("^namespace\\s*(\\w*)\\s*\\{"),
		QRegularExpression::MultilineOption);
	static const QRegularExpression closed(QStringLiteral("^\\}\\s*//\\s*namespace\\b"),
		QRegularExpression::MultilineOption);
	// Where each namespace opens or closes, in the order of the text.
	QMap<int, QString> marks;
	if (qualified) {
		for (auto i = opened.globalMatch(text); i.hasNext();) {
			const auto match = i.next();
			marks.insert(match.capturedStart(), match.captured(1));
		}
		for (auto i = closed.globalMatch(text); i.hasNext();) {
			marks.insert(i.next().capturedStart(), QString());
		}
	}
	QSet<QString> result;
	for (auto i = head.globalMatch(text); i.hasNext();) {
		const auto match = i.next();
		if (!classes.contains(match.captured(1))) {
			continue;
		}
		auto name = match.captured(1);
		if (qualified) {
			QStringList around;
			for (auto m = marks.cbegin(); m != marks.cend() && m.key() < match.capturedStart(1); ++m) {
				if (closed.match(text, m.key(), QRegularExpression::NormalMatch,
						QRegularExpression::AnchoredMatchOption).hasMatch()) {
					if (!around.isEmpty()) {
						around.removeLast();
					}
				} else {
					around.append(m.value());
				}
			}
			around.removeAll(QString());
			around.append(name);
			name = around.join("::");
		}
		auto depth = 1;
		for (auto k = match.capturedEnd(); k < text.size(); ++k) {
			const auto c = text.at(k);
			if (c == '(') {
				++depth;
			} else if (c == ')') {
				--depth;
			} else if (depth == 0 && (c == '{' || c == ';')) {
				if (c == '{') {
					result.insert(name);
				}
				break;
			}
		}
	}
	return result;
}

} // namespace

// The include arrows between the layer libraries: every quoted include of a source file reaches
// its own layer or one its library links, and every link goes down the layer order. The build
// enforces the first for includes by path; this also catches relative paths and bare names.
class LayersTest : public QObject {
	Q_OBJECT

private:
	QVector<Layer> _layers;
	QHash<QString, int> _byName;

	// The layers owning a path: those whose folder is the longest prefix (several share webview/).
	QVector<int> ownersOf(const QString &path) const {
		QVector<int> result;
		int best = -1;
		for (int i = 0; i != _layers.size(); ++i) {
			const auto &folder = _layers[i].folder;
			if (path.startsWith(folder + '/')) {
				if (folder.size() > best) {
					best = folder.size();
					result = { i };
				} else if (folder.size() == best) {
					result.append(i);
				}
			}
		}
		return result;
	}

	QSet<QString> reachable(const QString &name) const {
		QSet<QString> result{ name };
		QStringList queue{ name };
		while (!queue.isEmpty()) {
			const auto current = queue.takeFirst();
			const auto i = _byName.value(current, -1);
			if (i < 0) {
				continue;
			}
			for (const auto &link : _layers[i].links) {
				if (!result.contains(link)) {
					result.insert(link);
					queue.append(link);
				}
			}
		}
		return result;
	}

private slots:
	void initTestCase() {
		QFile file(qEnvironmentVariable("PEXI_BINARY_DIR") + "/layers.txt");
		QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
		for (const auto &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
			const auto parts = line.split('|');
			QCOMPARE(parts.size(), 3);
			_byName.insert(parts[0], _layers.size());
			_layers.append({ parts[0], sourceDir() + '/' + parts[1], parts[2].split(',', Qt::SkipEmptyParts) });
		}
		QVERIFY(_layers.size() > 10);
	}

	// A box user links the box layer only: the call box sits above it, with the SIP stack and the
	// meeting engine it needs.
	void boxesLinkNoCalls() {
		const auto boxes = reachable("pexi_boxes");
		QVERIFY(_byName.contains("pexi_boxes"));
		for (const auto &call : { "pexi_voip", "pexi_tee3", "pexi_avd", "pexi_calls" }) {
			QVERIFY2(!boxes.contains(call), call);
		}
		QVERIFY(reachable("pexi_calls").contains("pexi_boxes"));
	}

	void linksGoDown() {
		QStringList wrong;
		for (const auto &layer : _layers) {
			QVERIFY2(kOrder.contains(layer.name), qPrintable("not in the layer order: " + layer.name));
			for (const auto &link : layer.links) {
				if (kOrder.indexOf(link) < 0 || kOrder.indexOf(link) >= kOrder.indexOf(layer.name)) {
					wrong.append(layer.name + " -> " + link);
				}
			}
		}
		QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
	}

	void includesGoDown() {
		// Bare names reach the folders the libraries export: a name found only outside the reachable
		// layers is an upward include.
		QMultiHash<QString, int> byFileName;
		for (int i = 0; i != _layers.size(); ++i) {
			for (const auto &entry : QDir(_layers[i].folder).entryInfoList({ "*.h" }, QDir::Files)) {
				byFileName.insert(entry.fileName(), i);
			}
		}
		QVector<Violation> violations;
		QMap<QString, int> arrows;
		int scanned = 0;
		for (int i = 0; i != _layers.size(); ++i) {
			const auto &layer = _layers[i];
			if (!layer.folder.startsWith(sourceDir() + "/SourceFiles")) {
				continue;
			}
			const auto allowed = reachable(layer.name);
			QDirIterator files(layer.folder, { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
			while (files.hasNext()) {
				const auto path = files.next();
				if (!ownersOf(path).contains(i)) {
					continue; // a file of a library in a subfolder
				}
				++scanned;
				QVector<Include> includes;
				QVERIFY2(quotedIncludes(path, includes), qPrintable(path));
				for (const auto &[number, name] : includes) {
					QVector<int> targets;
					const auto relative = QFileInfo(QFileInfo(path).dir(), name);
					const auto rooted = QFileInfo(sourceDir() + "/SourceFiles/" + name);
					if (relative.exists()) {
						targets = ownersOf(relative.canonicalFilePath().replace(QDir(sourceDir()).canonicalPath(), sourceDir()));
					} else if (rooted.exists()) {
						targets = ownersOf(rooted.absoluteFilePath());
					} else if (!name.contains('/')) {
						targets = byFileName.values(name).toVector();
					}
					if (targets.isEmpty()) {
						continue; // generated or outside the layers
					}
					auto reached = targets.front();
					bool ok = false;
					for (const auto target : targets) {
						if (allowed.contains(_layers[target].name)) {
							ok = true;
							reached = target;
						}
					}
					const auto arrow = layer.name + " -> " + _layers[reached].name;
					if (ok) {
						arrows[arrow] += 1;
					} else {
						violations.append({ QDir(sourceDir()).relativeFilePath(path) + ':' + QString::number(number),
							arrow + " (" + name + ")" });
					}
				}
			}
		}
		QVERIFY(scanned > 100);
		for (auto i = arrows.cbegin(); i != arrows.cend(); ++i) {
			if (!i.key().endsWith(" -> " + i.key().section(' ', 0, 0))) {
				qInfo().noquote() << i.key() << i.value();
			}
		}
		QStringList lines;
		for (const auto &violation : violations) {
			lines.append(violation.where + ": " + violation.what);
		}
		QVERIFY2(violations.isEmpty(), qPrintable("upward includes:\n" + lines.join('\n')));
	}

	// Every library of SourceFiles/ has a folder of its own, the shell too: no source lies at the
	// root, no two libraries share a folder, and none lies inside another's (a lower library in a
	// higher one's folder read as a part of it).
	void eachLibraryHasAFolder() {
		const QDir root(sourceDir() + "/SourceFiles");
		QVERIFY(root.entryInfoList({ "*.cpp", "*.h" }, QDir::Files).isEmpty());
		QVERIFY(_byName.contains("pexi_app"));
		QCOMPARE(_layers[_byName.value("pexi_app")].folder, root.filePath("app"));
		QHash<QString, QString> owners;
		for (const auto &layer : _layers) {
			QVERIFY2(layer.folder != root.path(), qPrintable(layer.name + " at the root of SourceFiles/"));
			if (!layer.folder.startsWith(root.path() + '/')) {
				continue; // the web-view program's
			}
			QVERIFY2(!owners.contains(layer.folder), qPrintable(layer.name + " and " + owners.value(layer.folder)));
			owners.insert(layer.folder, layer.name);
		}
		QVERIFY(owners.size() > 20);
		for (auto i = owners.cbegin(); i != owners.cend(); ++i) {
			for (auto j = owners.cbegin(); j != owners.cend(); ++j) {
				QVERIFY2(!i.key().startsWith(j.key() + '/'), qPrintable(i.value() + " inside the folder of " + j.value()));
			}
		}
	}

	// The registry and its items sit below every screen: their library does not link the shell and
	// no file of theirs names a header of it, by its path below SourceFiles/ or relative to the file
	// (which the build would let through).
	void modelIncludesNoShell() {
		const auto model = _byName.value("pexi_model", -1);
		const auto shell = _byName.value("pexi_app", -1);
		QVERIFY2(model >= 0, "no model library");
		QVERIFY(shell >= 0);
		QVERIFY(!reachable("pexi_model").contains("pexi_app"));
		const auto canonicalSource = QDir(sourceDir()).canonicalPath();
		QStringList found;
		int scanned = 0;
		QDirIterator files(_layers[model].folder, { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			const auto path = files.next();
			++scanned;
			QVector<Include> includes;
			QVERIFY2(quotedIncludes(path, includes), qPrintable(path));
			for (const auto &[number, name] : includes) {
				const auto relative = QFileInfo(QFileInfo(path).dir(), name);
				const auto target = relative.exists() ? relative : QFileInfo(sourceDir() + "/SourceFiles/" + name);
				if (target.exists() && ownersOf(target.canonicalFilePath().replace(canonicalSource, sourceDir())) == QVector<int>{ shell }) {
					found.append(QDir(sourceDir()).relativeFilePath(path) + ':' + QString::number(number) + ": " + name);
				}
			}
		}
		QVERIFY(scanned > 50);
		QVERIFY2(found.isEmpty(), qPrintable("shell headers in the model:\n" + found.join('\n')));
	}

private:
	// The units of a folder's largest include cycle, sorted: a unit is a header with its sources of the
	// same name, and a quoted include reaches a file of the folder beside it or by its path below root.
	// With below, the folders under it count too (a unit is named by its path in the folder), and an
	// include is read beside its file, then in the folder, then below root, as the library's is.
	static QStringList largestIncludeCycle(const QString &folder, const QString &root, bool below = false) {
		const QDir dir(folder);
		const QDir rootDir(root);
		const auto unitOf = [&](const QFileInfo &file) {
			return below ? dir.relativeFilePath(file.absolutePath() + '/' + file.completeBaseName())
				: file.completeBaseName();
		};
		const auto inside = [&](const QFileInfo &file) {
			return below ? file.absoluteFilePath().startsWith(dir.absolutePath() + '/') : file.absoluteDir() == dir;
		};
		QFileInfoList entries;
		if (below) {
			QDirIterator files(folder, { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
			while (files.hasNext()) {
				entries.append(QFileInfo(files.next()));
			}
		} else {
			entries = dir.entryInfoList({ "*.cpp", "*.h" }, QDir::Files);
		}
		QMap<QString, QSet<QString>> arrows;
		for (const auto &entry : qAsConst(entries)) {
			const auto from = unitOf(entry);
			arrows[from];
			QVector<Include> includes;
			if (!quotedIncludes(entry.filePath(), includes)) {
				continue;
			}
			for (const auto &include : includes) {
				auto target = QFileInfo(below ? entry.absoluteDir() : dir, include.name);
				if (below && !target.exists()) {
					target = QFileInfo(dir, include.name);
				}
				if (!target.exists()) {
					target = QFileInfo(rootDir, include.name);
				}
				if (target.exists() && inside(target) && unitOf(target) != from) {
					arrows[from].insert(unitOf(target));
				}
			}
		}
		// Tarjan's strongly connected components.
		QHash<QString, int> index;
		QHash<QString, int> low;
		QStringList stack;
		QSet<QString> onStack;
		QStringList largest;
		std::function<void(const QString &)> visit = [&](const QString &unit) {
			index[unit] = low[unit] = index.size();
			stack.append(unit);
			onStack.insert(unit);
			for (const auto &next : arrows.value(unit)) {
				if (!index.contains(next)) {
					visit(next);
					low[unit] = qMin(low[unit], low[next]);
				} else if (onStack.contains(next)) {
					low[unit] = qMin(low[unit], index[next]);
				}
			}
			if (low[unit] == index[unit]) {
				QStringList component;
				QString top;
				do {
					top = stack.takeLast();
					onStack.remove(top);
					component.append(top);
				} while (top != unit);
				if (component.size() > 1 && component.size() > largest.size()) {
					largest = component;
				}
			}
		};
		for (auto i = arrows.cbegin(); i != arrows.cend(); ++i) {
			if (!index.contains(i.key())) {
				visit(i.key());
			}
		}
		largest.sort();
		return largest;
	}

	// The includes between the rooms of a folder that run back: from a room to one that reaches it
	// again. A room is a folder right below it (with its own folders), or a file at its top with its
	// sources of the same name. Each as "from -> to: file:line: include", sorted; an include is read
	// beside its file, then in the folder, then below root, as the library's are.
	static QStringList roomArrowsBack(const QString &folder, const QString &root) {
		const QDir dir(folder);
		const auto roomOf = [&](const QString &path) {
			const auto relative = dir.relativeFilePath(path);
			return relative.contains('/') ? relative.section('/', 0, 0) : QFileInfo(relative).completeBaseName();
		};
		QMap<QString, QMap<QString, QStringList>> arrows; // from, to: where
		QDirIterator files(folder, { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			const QFileInfo entry(files.next());
			const auto from = roomOf(entry.absoluteFilePath());
			QVector<Include> includes;
			if (!quotedIncludes(entry.filePath(), includes)) {
				continue;
			}
			for (const auto &include : includes) {
				auto target = QFileInfo(entry.absoluteDir(), include.name);
				if (!target.exists()) {
					target = QFileInfo(dir, include.name);
				}
				if (!target.exists()) {
					target = QFileInfo(QDir(root), include.name);
				}
				const auto path = QDir::cleanPath(target.absoluteFilePath());
				if (!target.exists() || !path.startsWith(dir.absolutePath() + '/') || roomOf(path) == from) {
					continue;
				}
				arrows[from][roomOf(path)].append(dir.relativeFilePath(entry.filePath()) + ':'
					+ QString::number(include.line) + ": " + include.name);
			}
		}
		const auto reaches = [&](const QString &from, const QString &to) {
			QSet<QString> seen{ from };
			QStringList queue{ from };
			while (!queue.isEmpty()) {
				const auto next = arrows.value(queue.takeFirst()).keys();
				for (const auto &room : next) {
					if (room == to) {
						return true;
					} else if (!seen.contains(room)) {
						seen.insert(room);
						queue.append(room);
					}
				}
			}
			return false;
		};
		QStringList back;
		for (auto from = arrows.cbegin(); from != arrows.cend(); ++from) {
			for (auto to = from.value().cbegin(); to != from.value().cend(); ++to) {
				if (reaches(to.key(), from.key())) {
					for (const auto &where : to.value()) {
						back.append(from.key() + " -> " + to.key() + ": " + where);
					}
				}
			}
		}
		back.sort();
		return back;
	}

private slots:
	// The session's records hold data: no screen text is built there (the screens look their words up
	// themselves), and the outcome of a request comes without the message store. Their include cycles
	// stay small enough to read at once.
	void recordsBuildNoScreenTexts() {
		static const QRegularExpression call(QStringLiteral("(?<!QString )\\buiText\\s*\\("));
		const QDir records(sourceDir() + "/SourceFiles/records");
		QStringList found;
		int scanned = 0;
		for (const auto &entry : records.entryInfoList({ "*.cpp", "*.h" }, QDir::Files)) {
			QFile file(entry.filePath());
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(entry.filePath()));
			++scanned;
			int number = 0;
			for (const auto &line : QString::fromUtf8(file.readAll()).split('\n')) {
				++number;
				if (call.match(line).hasMatch()) {
					found.append(entry.fileName() + ':' + QString::number(number));
				}
			}
		}
		QVERIFY(scanned > 40);
		QVERIFY2(found.isEmpty(), qPrintable("screen texts in the records:\n" + found.join('\n')));
	}
	// The session's and its parts' requests answer to members that take the request as its class
	// (replyTo, typedReply): the untyped handlers are gone from there, and so are the parts' casts of
	// a bare stanza they needed (the session still casts what its own public result calls are given).
	void sessionPartsTakeTypedReplies() {
		static const QRegularExpression handler(QStringLiteral("\\b(ownedHandler|makeResultHandler)\\s*\\("));
		static const QRegularExpression cast(QStringLiteral("dynamic_cast<\\w+\\s*\\*>\\(stanza\\)"));
		const QDir xmpp(sourceDir() + "/SourceFiles/xmpp");
		QStringList found;
		const auto scan = [&](const QString &name, bool part) {
			QFile source(xmpp.filePath(name));
			if (!source.open(QIODevice::ReadOnly)) {
				found.append(name + ": not read");
				return;
			}
			int number = 0;
			for (const auto &line : QString::fromUtf8(source.readAll()).split('\n')) {
				++number;
				if (handler.match(line).hasMatch() || (part && cast.match(line).hasMatch())) {
					found.append(name + ':' + QString::number(number));
				}
			}
		};
		int parts = 0;
		for (const auto &header : xmpp.entryInfoList({ "*.h" }, QDir::Files)) {
			QFile file(header.filePath());
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(header.filePath()));
			if (QString::fromUtf8(file.readAll()).contains(QLatin1String("public XmppSessionPart"))) {
				++parts;
				scan(header.fileName(), true);
				scan(header.completeBaseName() + ".cpp", true);
			}
		}
		QVERIFY(parts >= 14);
		scan(QStringLiteral("xmppmanager.cpp"), false);
		QVERIFY2(found.isEmpty(), qPrintable("untyped replies in the session:\n" + found.join('\n')));
	}
	// Every caller of the session takes its outcomes typed too (typedReply, sentReply, taskReply): no
	// source file outside the records, where the typed forms live, builds an untyped handler or one
	// of its own, and none outside the session casts the bare stanza of a reply.
	void callersTakeTypedReplies() {
		static const QRegularExpression untyped(QStringLiteral(
			"\\b(ownedHandler|makeResultHandler|XmppResultHandlerOwnedReq)\\b"
			"|public\\s+(Xmpp::)?Xmpp(Abstract|Stanza)ResultHandler\\b"));
		static const QRegularExpression cast(QStringLiteral("dynamic_cast<[\\w:]+\\s*\\*>\\((stanza|iq)\\)"));
		static const QRegularExpression typed(QStringLiteral("\\b(typedReply|sentReply|taskReply|replyTo)\\b"));
		const QDir root(sourceDir() + "/SourceFiles");
		QStringList found;
		int scanned = 0;
		int typedFiles = 0;
		QDirIterator files(root.path(), { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			const auto path = files.next();
			const auto name = root.relativeFilePath(path);
			if (name.startsWith(QLatin1String("records/"))) {
				continue;
			}
			QFile file(path);
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
			++scanned;
			const auto session = name.startsWith(QLatin1String("xmpp/"));
			const auto text = QString::fromUtf8(file.readAll());
			if (typed.match(text).hasMatch()) {
				++typedFiles;
			}
			int number = 0;
			for (const auto &line : text.split('\n')) {
				++number;
				if (untyped.match(line).hasMatch() || (!session && cast.match(line).hasMatch())) {
					found.append(name + ':' + QString::number(number));
				}
			}
		}
		QVERIFY(scanned > 500);
		QVERIFY2(found.isEmpty(), qPrintable("untyped replies outside the records:\n" + found.join('\n')));
		QVERIFY2(typedFiles >= 20, qPrintable(QString::number(typedFiles)));
	}
	void resultHeaderIncludesNoStore() {
		const QDir root(sourceDir() + "/SourceFiles");
		QStringList queue{ root.filePath("records/xmppresulthandler.h") };
		QSet<QString> seen;
		while (!queue.isEmpty()) {
			const auto path = queue.takeFirst();
			if (seen.contains(path)) {
				continue;
			}
			seen.insert(path);
			QVector<Include> includes;
			QVERIFY2(quotedIncludes(path, includes), qPrintable(path));
			for (const auto &include : includes) {
				auto target = QFileInfo(QFileInfo(path).dir(), include.name);
				if (!target.exists()) {
					target = QFileInfo(root, include.name);
				}
				if (target.exists()) {
					queue.append(target.absoluteFilePath());
				}
			}
		}
		QStringList reached;
		for (const auto &path : seen) {
			reached.append(root.relativeFilePath(path));
		}
		reached.sort();
		QVERIFY2(reached.contains("records/xmppresult.h"), qPrintable(reached.join('\n')));
		for (const auto &heavy : { "records/xmppmessagestore.h", "records/xmppmessageobject.h", "records/xmpppeers.h" }) {
			QVERIFY2(!reached.contains(heavy), qPrintable(QString(heavy) + " reached from:\n" + reached.join('\n')));
		}
	}
	// The records and the session library, each of whose parts once reached the others through the
	// session's header, keep their include cycles small enough to read at once.
	void libraryCyclesAreSmall_data() {
		QTest::addColumn<QString>("folder");
		QTest::newRow("records") << "records";
		QTest::newRow("session") << "xmpp";
	}
	void libraryCyclesAreSmall() {
		QFETCH(QString, folder);
		const auto cycle = largestIncludeCycle(sourceDir() + "/SourceFiles/" + folder, sourceDir() + "/SourceFiles");
		QVERIFY2(cycle.size() <= 4, qPrintable("the largest include cycle of " + folder + ":\n" + cycle.join('\n')));
	}

	// The session library as a whole, its push handler's folder too, has no include cycle: each part
	// is handed what it calls, and the catch-up hands what it reads on by its signals.
	void sessionLibraryHasNoCycle() {
		const auto cycle = largestIncludeCycle(sourceDir() + "/SourceFiles/xmpp", sourceDir() + "/SourceFiles", true);
		QVERIFY2(cycle.isEmpty(), qPrintable("an include cycle of the session library:\n" + cycle.join('\n')));
	}

	// Only the session manager's own sources include its header; the parts, the request and push
	// managers get what they call by their constructors or the session's hand-over, and ask the
	// manager itself only what is its own (XmppSessionHost: the sign-in's state and steps), a few times.
	void sessionFilesIncludeNoManager() {
		const QDir xmpp(sourceDir() + "/SourceFiles/xmpp");
		QStringList including;
		int scanned = 0;
		int hostCalls = 0;
		static const QRegularExpression throughHost(QStringLiteral("\\b_host(\\.|->)\\w+\\("));
		QDirIterator files(xmpp.path(), { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			const auto path = files.next();
			const auto name = xmpp.relativeFilePath(path);
			++scanned;
			QVector<Include> includes;
			QVERIFY2(quotedIncludes(path, includes), qPrintable(path));
			const auto own = QRegularExpression(QStringLiteral("^xmppmanager(_\\w+)?\\.cpp$")).match(name).hasMatch();
			for (const auto &include : qAsConst(includes)) {
				if (!own && QFileInfo(include.name).fileName() == QLatin1String("xmppmanager.h")) {
					including.append(name + ':' + QString::number(include.line));
				}
			}
			QFile file(path);
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
			hostCalls += QString::fromUtf8(file.readAll()).count(throughHost);
		}
		QVERIFY(scanned > 80);
		QVERIFY2(including.isEmpty(), qPrintable("the session manager's header included by:\n" + including.join('\n')));

		QFile host(xmpp.filePath("xmppsessionhost.h"));
		QVERIFY(host.open(QIODevice::ReadOnly));
		const auto asked = QString::fromUtf8(host.readAll()).count(QRegularExpression(QStringLiteral("\\bvirtual\\b[^;]*= 0;")));
		QVERIFY2(asked > 0 && asked <= 5, qPrintable(QString::number(asked)));
		QVERIFY2(hostCalls > 0 && hostCalls <= 8, qPrintable(QString::number(hostCalls)));
	}

	// The session manager's header is read by some eighty units outside the session library: it
	// includes none of the parts' headers (nor the request and push managers'), which its callers
	// include where they ask a part directly, and defines none of its forwards. Each forward it keeps
	// has a caller in the program (its own sources, or a unit outside the session library); what a
	// test alone asks for, the test asks of the part.
	void sessionManagerHeaderIsNarrow() {
		const QDir xmpp(sourceDir() + "/SourceFiles/xmpp");
		static const QRegularExpression partClass(
			QStringLiteral("\\bclass \\w+ : public (XmppSessionPart|XcClientExtension)\\b"));
		QSet<QString> partHeaders;
		QStringList own;
		QDirIterator files(xmpp.path(), { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			const auto path = files.next();
			const auto name = xmpp.relativeFilePath(path);
			QFile file(path);
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
			const auto text = QString::fromUtf8(file.readAll());
			if (name.endsWith(QLatin1String(".h")) && text.contains(partClass)) {
				partHeaders.insert(name);
			} else if (QRegularExpression(QStringLiteral("^xmppmanager(_\\w+)?\\.cpp$")).match(name).hasMatch()) {
				own.append(text);
			}
		}
		QVERIFY2(partHeaders.size() >= 18, qPrintable(QString::number(partHeaders.size())));
		QVERIFY(!own.isEmpty());

		const auto headerPath = xmpp.filePath("xmppmanager.h");
		QVector<Include> includes;
		QVERIFY(quotedIncludes(headerPath, includes));
		QStringList parts;
		for (const auto &include : qAsConst(includes)) {
			if (partHeaders.contains(include.name)) {
				parts.append(include.name + ':' + QString::number(include.line));
			}
		}
		QVERIFY2(parts.isEmpty(), qPrintable("the session manager's header includes parts:\n" + parts.join('\n')));
		QVERIFY2(includes.size() <= 10, qPrintable(QString::number(includes.size()) + " includes"));

		// A body of one statement that hands the call to a part, the request frame or a request manager.
		const QString handed = QStringLiteral("\\{\\s*(?:return\\s+)?\\*?(?:_\\w+|\\w+Manager)(?:\\.|->)\\w+\\([^;{}]*\\);\\s*\\}");
		QFile headerFile(headerPath);
		QVERIFY(headerFile.open(QIODevice::ReadOnly));
		const auto header = QString::fromUtf8(headerFile.readAll());
		const auto inlined = header.count(QRegularExpression(QStringLiteral("\\)\\s*(?:const\\s*)?") + handed));
		QVERIFY2(inlined == 0, qPrintable(QString::number(inlined) + " forwards defined in the header"));

		const QRegularExpression forward(QStringLiteral("\\bXmppManager::(\\w+)\\((?:[^;{}()]|\\([^()]*\\))*\\)\\s*(?:const\\s*)?")
			+ handed);
		QStringList forwards;
		QString callers;
		for (const auto &text : qAsConst(own)) {
			for (auto i = forward.globalMatch(text); i.hasNext();) {
				forwards.append(i.next().captured(1));
			}
			callers += QString(text).remove(forward);
		}
		QVERIFY2(forwards.size() > 100, qPrintable(QString::number(forwards.size())));
		QDirIterator sources(sourceDir() + "/SourceFiles", { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
		while (sources.hasNext()) {
			const auto path = sources.next();
			if (path.startsWith(xmpp.path() + '/')) {
				continue;
			}
			QFile file(path);
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
			callers += QString::fromUtf8(file.readAll());
		}
		QStringList uncalled;
		for (const auto &name : qAsConst(forwards)) {
			const auto overrides = QRegularExpression("\\b" + name + "\\([^;{}]*\\)\\s*(?:const\\s*)?override\\b");
			if (!header.contains(overrides) && !callers.contains(QRegularExpression("\\b" + name + "\\b"))) {
				uncalled.append(name);
			}
		}
		QVERIFY2(uncalled.isEmpty(), qPrintable("forwards of the session manager no unit of the program calls:\n"
			+ uncalled.join('\n')));
	}

	// The catch-up is a part of its own: the manager keeps no catch-up source of its own, and the
	// part's file is within the bounds of the others.
	void catchUpIsAPart() {
		const QDir xmpp(sourceDir() + "/SourceFiles/xmpp");
		QVERIFY(!xmpp.exists("xmppmanager_fetch.cpp"));
		QFile header(xmpp.filePath("xmppfetch.h"));
		QVERIFY(header.open(QIODevice::ReadOnly));
		QVERIFY(QString::fromUtf8(header.readAll()).contains(QLatin1String("class XmppFetch : public XmppSessionPart")));
	}

	// A history asks the registry whether a row that came is read as it comes: the conversations
	// install that answer; no history reaches back to them.
	void historyAsksNoConversations() {
		for (const auto name : { "model/history.cpp", "model/history.h" }) {
			QFile file(sourceDir() + "/SourceFiles/" + name);
			QVERIFY2(file.open(QIODevice::ReadOnly), name);
			const auto text = QString::fromUtf8(file.readAll());
			QVERIFY2(!text.contains(QLatin1String("Conversations::")), name);
			QVERIFY2(!text.contains(QLatin1String("model/conversations.h")), name);
		}
	}

	// A file the chat screen sends goes down the layers as a typed text does: the screen chooses and
	// prepares it and hands it to the model's outgoing files, which build, store, show, upload and
	// send it, and hold what waits for a peer's keys. No source of the chat screen does any of that
	// itself, and the hub's sending role has no entry for a received message to show one's own
	// file by.
	void sentFilesGoThroughTheModel_data() {
		QTest::addColumn<QString>("pattern");
		QTest::newRow("stores a message") << "\\b(cacheMessage|addMessage)\\(";
		QTest::newRow("shows it as received") << "\\bnewMessageReceived\\b";
		QTest::newRow("builds an encryption head") << "\\battachmentEncryptHead\\b";
		QTest::newRow("stores media records") << "\\b(writeFileLocation|store(Photo|Audio|Document)Record)\\(";
		QTest::newRow("uploads") << "(->|\\.)upload(Images|Document|Audio)\\(";
		QTest::newRow("asks for keys") << "\\b(hasPeerE2EKeys|queryPeerE2EKeys|peerBundleKeyQueried)\\b";
		QTest::newRow("holds what waits for keys") << "\\b(waitingForKeys|_waitingForKeys|_keyWaitTimer)\\b";
		QTest::newRow("sends a stored message") << "\\b(sendPreparedMessage|chatMessageSent)\\(";
	}
	void sentFilesGoThroughTheModel() {
		QFETCH(QString, pattern);
		const QRegularExpression found(pattern);
		QVERIFY(found.isValid());
		QStringList lines;
		int scanned = 0;
		for (const auto folder : { "chatscreen", "chatscreen/dropdown" }) {
			const QDir dir(sourceDir() + "/SourceFiles/" + folder);
			for (const auto &entry : dir.entryInfoList({ "*.cpp", "*.h" }, QDir::Files)) {
				QFile file(entry.filePath());
				QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(entry.filePath()));
				++scanned;
				auto number = 0;
				for (const auto &line : QString::fromUtf8(file.readAll()).split('\n')) {
					++number;
					if (found.match(line).hasMatch()) {
						lines.append(QString("%1/%2:%3: %4").arg(folder, entry.fileName()).arg(number).arg(line.trimmed()));
					}
				}
			}
		}
		QVERIFY(scanned > 20);
		QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
	}
	void sendHubShowsNoReceivedMessage() {
		QFile file(sourceDir() + "/SourceFiles/model/hubpanes.h");
		QVERIFY2(file.open(QIODevice::ReadOnly), "model/hubpanes.h was not found");
		const auto text = QString::fromUtf8(file.readAll());
		QVERIFY(text.contains(QLatin1String("class ChatSendHub")));
		QVERIFY2(!text.contains(QLatin1String("newMessageReceived")), "a hub role shows a message as received");
		QVERIFY2(!text.contains(QLatin1String("queueUntilKeys")), "a pane role holds messages for keys");
	}

	// An incoming call is admitted by the calls (calls/incomingcall.h), whose box carries the meeting's
	// pin to its join: the shell makes no call box and reads no pin, and the meeting manager keeps
	// none by room to be read back at the join.
	void callsAdmitAndCarryThePin_data() {
		QTest::addColumn<QString>("folder");
		QTest::addColumn<QStringList>("names");
		QTest::addColumn<QString>("pattern");
		const QStringList sources{ "*.cpp", "*.h" };
		QTest::newRow("the shell makes no call box") << "app" << sources << "\\bnew VoipInCallBox\\b";
		QTest::newRow("the shell reads no pin") << "app" << sources << "\\b(validPin|rememberPin|meetingPin)\\(";
		QTest::newRow("the meeting manager parks no pin") << "tee3OEM" << QStringList{ "tee3avdmanager.*" }
			<< "\\b(rememberPin|meetingPin)\\(|_pins\\b";
	}
	void callsAdmitAndCarryThePin() {
		QFETCH(QString, folder);
		QFETCH(QStringList, names);
		QFETCH(QString, pattern);
		const QRegularExpression found(pattern);
		QVERIFY(found.isValid());
		QStringList lines;
		int scanned = 0;
		const QDir root(sourceDir() + "/SourceFiles");
		QDirIterator files(root.filePath(folder), names, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			QFile file(files.next());
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
			++scanned;
			auto number = 0;
			for (const auto &line : QString::fromUtf8(file.readAll()).split('\n')) {
				++number;
				if (found.match(line).hasMatch()) {
					lines.append(QString("%1:%2: %3").arg(root.relativeFilePath(file.fileName())).arg(number).arg(line.trimmed()));
				}
			}
		}
		QVERIFY(scanned >= 2);
		QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
		QFile box(root.filePath("calls/callbox.h"));
		QVERIFY2(box.open(QIODevice::ReadOnly), "calls/callbox.h was not found");
		QVERIFY2(QString::fromUtf8(box.readAll()).contains(QLatin1String("const QString &pin")), "the call box takes no pin");
	}

	// The sources and the tests stay short enough to read: no file passes 2 000 lines; the session's,
	// the records' and the local databases' by name.
	void sessionFilesAreShort_data() {
		QTest::addColumn<QString>("folder");
		QTest::addColumn<int>("least");
		QTest::newRow("records") << "SourceFiles/records" << 40;
		QTest::newRow("session") << "SourceFiles/xmpp" << 40;
		QTest::newRow("storage") << "SourceFiles/storage" << 30;
		QTest::newRow("every source") << "SourceFiles" << 900;
		QTest::newRow("every test") << "tests" << 300;
	}
	void sessionFilesAreShort() {
		QFETCH(QString, folder);
		QFETCH(int, least);
		QStringList longer;
		int scanned = 0;
		QDirIterator files(sourceDir() + '/' + folder, { "*.cpp", "*.h" }, QDir::Files,
			QDirIterator::Subdirectories);
		while (files.hasNext()) {
			QFile file(files.next());
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
			++scanned;
			const auto lines = file.readAll().count('\n');
			if (lines > 2000) {
				longer.append(QDir(sourceDir()).relativeFilePath(file.fileName()) + ": " + QString::number(lines));
			}
		}
		QVERIFY(scanned > least);
		QVERIFY2(longer.isEmpty(), qPrintable(longer.join('\n')));
	}

	// The session's outcomes are declared once, by the signals-only base the session manager derives
	// from: the manager declares none of its own, and no part or request manager of the session a
	// signal of the same name (a copy the manager would repeat). The parts get that base and the
	// request frame instead of the manager, whose header none of them includes.
	void sessionOutcomesDeclaredOnce() {
		const QDir xmpp(sourceDir() + "/SourceFiles/xmpp");
		QSet<QString> outcomes;
		QMultiHash<QString, QString> others;
		QStringList parts;
		for (const auto &entry : xmpp.entryInfoList({ "*.h" }, QDir::Files)) {
			QFile header(entry.filePath());
			QVERIFY2(header.open(QIODevice::ReadOnly), qPrintable(entry.filePath()));
			const auto text = QString::fromUtf8(header.readAll());
			for (const auto &signal : declaredSignals(text)) {
				if (signal.owner == QLatin1String("XmppSessionEvents")) {
					outcomes.insert(signal.name);
				} else {
					others.insert(signal.name, entry.fileName() + ": " + signal.owner);
				}
			}
			if (text.contains(QLatin1String("public XmppSessionPart"))) {
				parts.append(entry.completeBaseName());
			}
		}
		QVERIFY2(outcomes.size() > 150, qPrintable(QString::number(outcomes.size())));
		QStringList twice;
		for (auto i = others.cbegin(); i != others.cend(); ++i) {
			if (outcomes.contains(i.key()) || i.value().endsWith(QLatin1String(": XmppManager"))) {
				twice.append(i.value() + "::" + i.key());
			}
		}
		twice.sort();
		QVERIFY2(twice.isEmpty(), qPrintable("the session's signals declared again:\n" + twice.join('\n')));

		QVERIFY2(parts.size() >= 14, qPrintable(parts.join(' ')));
		QStringList including;
		for (const auto &part : qAsConst(parts)) {
			for (const auto &name : { part + ".h", part + ".cpp" }) {
				QVector<Include> includes;
				QVERIFY2(quotedIncludes(xmpp.filePath(name), includes), qPrintable(name));
				for (const auto &include : qAsConst(includes)) {
					if (QFileInfo(include.name).fileName() == QLatin1String("xmppmanager.h")) {
						including.append(name + ':' + QString::number(include.line));
					}
				}
			}
		}
		QVERIFY2(including.isEmpty(), qPrintable("parts including the session manager:\n" + including.join('\n')));
	}

	// The cycle finder on small folders: arrows by a source count for its header's unit, an arrow
	// out of the folder leads nowhere.
	void cycleFinder_data() {
		QTest::addColumn<QStringList>("files"); // name=included,included
		QTest::addColumn<bool>("below"); // the folders under lib count
		QTest::addColumn<QString>("cycle");
		QTest::newRow("chain") << QStringList{ "a.h=b.h", "b.h=c.h", "c.h=" } << false << "";
		QTest::newRow("through a source") << QStringList{ "a.h=", "a.cpp=a.h,b.h", "b.h=c.h", "c.h=a.h" } << false
			<< "a,b,c";
		QTest::newRow("by path below the root") << QStringList{ "a.h=lib/b.h", "b.h=a.h" } << false << "a,b";
		QTest::newRow("largest of two") << QStringList{ "a.h=b.h", "b.h=a.h", "c.h=d.h", "d.h=e.h", "e.h=c.h" }
			<< false << "c,d,e";
		QTest::newRow("outside the folder") << QStringList{ "a.h=other/x.h" } << false << "";
		const QStringList sub{ "a.h=", "a.cpp=a.h,sub/b.h", "sub/b.h=", "sub/b.cpp=sub/b.h,a.h" };
		QTest::newRow("a subfolder, not counted") << sub << false << "";
		QTest::newRow("a subfolder, counted") << sub << true << "a,sub/b";
		QTest::newRow("a subfolder's own name") << QStringList{ "a.h=", "sub/b.h=", "sub/b.cpp=b.h,a.h" } << true << "";
		QTest::newRow("a subfolder, below the root") << QStringList{ "a.h=lib/sub/b.h", "sub/b.h=lib/a.h" } << true
			<< "a,sub/b";
	}
	void cycleFinder() {
		QFETCH(QStringList, files);
		QFETCH(bool, below);
		QFETCH(QString, cycle);
		QTemporaryDir root;
		QVERIFY(root.isValid());
		QVERIFY(QDir(root.path()).mkpath("lib/sub") && QDir(root.path()).mkpath("other"));
		QFile outside(root.filePath("other/x.h"));
		QVERIFY(outside.open(QIODevice::WriteOnly));
		outside.write("#include \"lib/a.h\"\n");
		outside.close();
		for (const auto &spec : files) {
			QFile file(root.filePath("lib/" + spec.section('=', 0, 0)));
			QVERIFY(file.open(QIODevice::WriteOnly));
			for (const auto &name : spec.section('=', 1).split(',', Qt::SkipEmptyParts)) {
				file.write("#include \"" + name.toUtf8() + "\"\n");
			}
		}
		QCOMPARE(largestIncludeCycle(root.filePath("lib"), root.path(), below).join(','), cycle);
	}

	// The room finder on small folders: a room is a folder with what lies in it, or a file at the
	// top with its sources; an arrow inside a room or out of the folder does not count.
	void roomFinder_data() {
		QTest::addColumn<QStringList>("files"); // name=included,included
		QTest::addColumn<QStringList>("back");
		QTest::newRow("one way") << QStringList{ "a/x.h=b/y.h", "b/y.h=c.h", "c.h=" } << QStringList();
		QTest::newRow("two rooms") << QStringList{ "a/x.cpp=b/y.h", "b/y.cpp=a/x.h", "a/x.h=", "b/y.h=" }
			<< QStringList{ "a -> b: a/x.cpp:1: b/y.h", "b -> a: b/y.cpp:1: a/x.h" };
		QTest::newRow("through a third, by the path below the root")
			<< QStringList{ "a/x.h=lib/b/y.h", "b/y.h=c.h", "c.cpp=a/x.h", "c.h=" }
			<< QStringList{ "a -> b: a/x.h:1: lib/b/y.h", "b -> c: b/y.h:1: c.h", "c -> a: c.cpp:1: a/x.h" };
		QTest::newRow("inside a room, and its own folder") << QStringList{ "a/x.h=y.h", "a/y.h=sub/z.h", "a/sub/z.h=../x.h" }
			<< QStringList();
		QTest::newRow("out of the folder") << QStringList{ "a/x.h=other/w.h" } << QStringList();
	}
	void roomFinder() {
		QFETCH(QStringList, files);
		QFETCH(QStringList, back);
		QTemporaryDir root;
		QVERIFY(root.isValid());
		QVERIFY(QDir(root.path()).mkpath("other"));
		QFile outside(root.filePath("other/w.h"));
		QVERIFY(outside.open(QIODevice::WriteOnly));
		outside.write("#include \"lib/a/x.h\"\n");
		outside.close();
		for (const auto &spec : files) {
			const auto name = root.filePath("lib/" + spec.section('=', 0, 0));
			QVERIFY(QDir().mkpath(QFileInfo(name).path()));
			QFile file(name);
			QVERIFY(file.open(QIODevice::WriteOnly));
			for (const auto &include : spec.section('=', 1).split(',', Qt::SkipEmptyParts)) {
				file.write("#include \"" + include.toUtf8() + "\"\n");
			}
		}
		QCOMPARE(roomArrowsBack(root.filePath("lib"), root.path()), back);
	}

	// The shell's folder stands in rooms, each a folder that app/README.md names with what it holds:
	// no source lies at its top, no room includes a room that reaches it again (the composition root
	// wires what it builds, the main widget's parts take the roles they use), and the include cycle
	// left inside a room (the main window and what it frames) stays as small as it is.
	void shellStandsInRooms() {
		const QDir app(sourceDir() + "/SourceFiles/app");
		QVERIFY2(app.exists(), "SourceFiles/app was not found");
		QStringList faults;
		const auto loose = app.entryList({ "*.cpp", "*.h" }, QDir::Files);
		if (!loose.isEmpty()) {
			faults.append("sources at the top of app/: " + loose.join(", "));
		}
		QFile readme(app.filePath("README.md"));
		const auto captions = readme.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(readme.readAll()) : QString();
		QStringList uncaptioned;
		for (const auto &room : app.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
			if (!captions.contains("`" + room + "/`")) {
				uncaptioned.append(room);
			}
		}
		if (!uncaptioned.isEmpty()) {
			faults.append("rooms app/README.md does not name: " + uncaptioned.join(", "));
		}
		const auto back = roomArrowsBack(app.path(), sourceDir() + "/SourceFiles");
		if (!back.isEmpty()) {
			faults.append(QStringLiteral("%1 includes running back between the rooms of app/:\n").arg(back.size())
				+ back.join('\n'));
		}
		constexpr auto kMost = 8;
		const auto cycle = largestIncludeCycle(app.path(), sourceDir() + "/SourceFiles", true);
		if (cycle.size() > kMost) {
			faults.append(QStringLiteral("the largest include cycle of app/ has %1 units, at most %2:\n").arg(cycle.size())
				.arg(kMost) + cycle.join('\n'));
		}
		QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
	}

	// The registry sits below the boxes and the service managers: what it needs of them (a question
	// to the user, a group's top message) it asks its hosts.
	// A unit that calls the history registry (model/appregistry.h) includes it, or its own header
	// does. The test build's unity batches let a unit lean on what another unit of its batch
	// included; the product's build, unit by unit, stopped at such a unit.
	void registryCallersIncludeIt() {
		const auto registry = QStringLiteral("model/appregistry.h");
		QFile header(sourceDir() + "/SourceFiles/" + registry);
		QVERIFY(header.open(QIODevice::ReadOnly));
		const auto text = QString::fromUtf8(header.readAll());
		const auto from = text.indexOf(QStringLiteral("namespace App {"));
		QVERIFY(from >= 0);
		static const QRegularExpression declared(QStringLiteral("^[\\w:<>*&, ]*[\\s*&](\\w+)\\("),
			QRegularExpression::MultilineOption);
		QStringList names;
		for (auto i = declared.globalMatch(text, from); i.hasNext();) {
			names.append(i.next().captured(1));
		}
		names.removeDuplicates();
		QVERIFY2(names.size() > 40, qPrintable(names.join(' ')));
		const QRegularExpression call(QStringLiteral("\\bApp::(") + names.join('|') + QStringLiteral(")\\("));
		const auto includesRegistry = [&](const QString &path) {
			QVector<Include> includes;
			quotedIncludes(path, includes);
			return std::any_of(includes.cbegin(), includes.cend(), [&](const Include &i) { return i.name == registry; });
		};
		const QDir root(sourceDir() + "/SourceFiles");
		QStringList missing;
		int callers = 0;
		QDirIterator units(root.path(), { "*.cpp" }, QDir::Files, QDirIterator::Subdirectories);
		while (units.hasNext()) {
			const auto path = units.next();
			QFile unit(path);
			QVERIFY2(unit.open(QIODevice::ReadOnly), qPrintable(path));
			const auto used = call.match(QString::fromUtf8(unit.readAll()));
			if (!used.hasMatch()) {
				continue;
			}
			++callers;
			const auto own = path.chopped(4) + QStringLiteral(".h");
			if (!includesRegistry(path) && !(QFile::exists(own) && includesRegistry(own))) {
				missing.append(root.relativeFilePath(path) + ": App::" + used.captured(1));
			}
		}
		QVERIFY2(callers > 50, qPrintable(QString::number(callers)));
		QVERIFY2(missing.isEmpty(), qPrintable("calls the registry without including it:\n" + missing.join('\n')));
	}

	void modelLinksNoBoxes() {
		QVERIFY(_byName.contains("pexi_model"));
		const auto model = reachable("pexi_model");
		for (const auto &above : { "pexi_boxes", "pexi_managers" }) {
			QVERIFY2(_byName.contains(above), above);
			QVERIFY2(!model.contains(above), above);
		}
	}

	// Every host (a Hosts::Slot in a source file) is an interface of one role: at most 30 parts, counted
	// in the class the header beside its slot declares.
	void hostsAreNarrow() {
		static const QRegularExpression slot(QStringLiteral("static Hosts::Slot<(\\w+)> slot\\(\"([^\"]+)\"\\)"));
		QMap<QString, int> sizes;
		QDirIterator files(sourceDir() + "/SourceFiles", { "*.cpp" }, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			const auto path = files.next();
			QFile file(path);
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
			const auto text = QString::fromUtf8(file.readAll());
			for (auto i = slot.globalMatch(text); i.hasNext();) {
				const auto match = i.next();
				for (const auto &header : QFileInfo(path).dir().entryInfoList({ "*.h" }, QDir::Files)) {
					const auto declared = interfaceSizes(header.filePath());
					if (declared.contains(match.captured(1))) {
						sizes.insert(match.captured(2), declared.value(match.captured(1)));
					}
				}
				QVERIFY2(sizes.contains(match.captured(2)), qPrintable("no interface found for " + match.captured(2)));
			}
		}
		QVERIFY(sizes.size() >= 14);
		QStringList wide;
		for (auto i = sizes.cbegin(); i != sizes.cend(); ++i) {
			QVERIFY2(i.value() > 0, qPrintable(i.key()));
			if (i.value() > 30) {
				wide.append(i.key() + ": " + QString::number(i.value()));
			}
		}
		QVERIFY2(wide.isEmpty(), qPrintable("hosts of more than 30 parts:\n" + wide.join('\n')));
	}

	// Where the user goes is asked of one interface: no host or hub declares its own way to a chat,
	// a profile, back or a link. The chat screen's pane opens a chat in itself, which is no request.
	void navigationDeclaredOnce() {
		static const QRegularExpression declared(
			QStringLiteral("virtual\\s+\\w+\\s*\\*?\\s*(showPeerHistory|showPeerProfile|goBack\\w*|canGoBack|openLink)\\s*\\("));
		const QDir root(sourceDir() + "/SourceFiles");
		QStringList found;
		QDirIterator files(root.path(), { "*.h" }, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			const auto path = files.next();
			QFile file(path);
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
			const auto text = QString::fromUtf8(file.readAll());
			for (auto i = declared.globalMatch(text); i.hasNext();) {
				found.append(root.relativeFilePath(path) + ": " + i.next().captured(1));
			}
		}
		found.sort();
		const QStringList expected = { "core/navigation.h: canGoBack", "core/navigation.h: goBack",
			"core/navigation.h: openLink", "core/navigation.h: showPeerHistory", "core/navigation.h: showPeerProfile",
			"model/hubpanes.h: showPeerHistory" };
		QVERIFY2(found == expected, qPrintable("navigation declared in:\n" + found.join('\n')));
	}

	// The registry of the histories is the one voice of its signals: the other parts of the model,
	// the chat screen and the shell call its methods, so that a reader finds every event's origin
	// in model/history*.
	void historiesSignalsEmittedByTheModelOnly() {
		const QDir root(sourceDir() + "/SourceFiles");
		QFile header(root.filePath("model/history.h"));
		QVERIFY(header.open(QIODevice::ReadOnly));
		QSet<QString> names;
		for (const auto &signal : declaredSignals(QString::fromUtf8(header.readAll()))) {
			if (signal.owner == "Histories") {
				names.insert(signal.name);
			}
		}
		QVERIFY2(names.contains("unreadItemAdded") && names.contains("messagesArrived") && names.size() >= 9,
			qPrintable(QStringList(names.values()).join(' ')));
		QStringList found;
		QDirIterator files(root.path(), { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			const auto path = root.relativeFilePath(files.next());
			if (path.startsWith("model/history.") || path.startsWith("model/history/")) {
				continue;
			}
			QFile file(root.filePath(path));
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
			for (const auto &line : registryEmitLines(QString::fromUtf8(file.readAll()), names)) {
				found.append(path + ':' + line);
			}
		}
		QVERIFY2(found.isEmpty(), qPrintable("the histories' signals emitted outside model/history*:\n" + found.join('\n')));
	}

	// A history tells its own changes (itemChanged, messagesArrived, waitingForKeys...) and the
	// registry what it does itself: the registry relays nothing for others, by a history, a row or
	// a chat's name, and nothing calls a relay of it.
	void historiesRelayNothing() {
		QFile header(sourceDir() + "/SourceFiles/model/history.h");
		QVERIFY(header.open(QIODevice::ReadOnly));
		const auto text = QString::fromUtf8(header.readAll());
		const auto begin = text.indexOf(QLatin1String("\nclass Histories "));
		const auto end = text.indexOf(QLatin1String("\n};"), begin);
		QVERIFY2(begin >= 0 && end > begin, "no class Histories in model/history.h");
		const auto body = text.mid(begin, end - begin);
		const QRegularExpression method(QStringLiteral("\\bvoid\\s+(\\w+)\\s*\\("));
		QStringList methods;
		QStringList relays;
		for (auto i = method.globalMatch(body); i.hasNext();) {
			const auto name = i.next().captured(1);
			methods.append(name);
			if (name.startsWith(QLatin1String("tell"))) {
				relays.append(name);
			}
		}
		QVERIFY2(methods.contains("clearIncomingCallMark") && methods.contains("messagesArrived"),
			qPrintable(methods.join(' ')));
		// Under another name: a method of the registry whose body is one emit.
		QFile source(sourceDir() + "/SourceFiles/model/history.cpp");
		QVERIFY(source.open(QIODevice::ReadOnly));
		const auto lines = QString::fromUtf8(source.readAll()).split('\n');
		static const QRegularExpression head(QStringLiteral("^[A-Za-z].*\\bHistories::(\\w+)\\(.*\\{$"));
		int defined = 0;
		for (auto i = 0; i < lines.size(); ++i) {
			const auto match = head.match(lines[i]);
			if (!match.hasMatch()) {
				continue;
			}
			++defined;
			QStringList statements;
			for (++i; i < lines.size() && lines[i] != "}"; ++i) {
				const auto line = lines[i].trimmed();
				if (!line.isEmpty() && !line.startsWith("//")) {
					statements.append(line);
				}
			}
			if (statements.size() == 1 && statements.front().startsWith(QLatin1String("emit "))) {
				relays.append(match.captured(1));
			}
		}
		QVERIFY2(defined >= 5, qPrintable(QString::number(defined)));
		QVERIFY2(relays.isEmpty(), qPrintable("the registry relays: " + relays.join(' ')));

		const QDir root(sourceDir() + "/SourceFiles");
		const QRegularExpression call(QStringLiteral("allHistories\\(\\)\\s*\\.\\s*tell\\w*\\s*\\("));
		QStringList calls;
		int scanned = 0;
		QDirIterator files(root.path(), { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			const auto path = files.next();
			QFile file(path);
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
			++scanned;
			const auto lines = QString::fromUtf8(file.readAll()).split('\n');
			for (auto i = 0; i != lines.size(); ++i) {
				if (call.match(lines[i]).hasMatch()) {
					calls.append(root.relativeFilePath(path) + ':' + QString::number(i + 1));
				}
			}
		}
		QVERIFY(scanned > 100);
		QVERIFY2(calls.isEmpty(), qPrintable("calls of a registry relay:\n" + calls.join('\n')));
	}

	// A signal reports: no receiver answers its sender through a flag it sets (the answer would
	// depend on who is connected, and how).
	void noSignalTakesAnOutFlag() {
		const QDir root(sourceDir() + "/SourceFiles");
		QStringList found;
		int declared = 0;
		QDirIterator files(root.path(), { "*.h" }, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			const auto path = files.next();
			QFile file(path);
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
			for (const auto &signal : declaredSignals(QString::fromUtf8(file.readAll()))) {
				++declared;
				if (hasOutFlag(signal.parameters)) {
					found.append(root.relativeFilePath(path) + ": " + signal.owner + "::" + signal.name
						+ '(' + signal.parameters + ')');
				}
			}
		}
		QVERIFY2(declared > 500, qPrintable(QString::number(declared)));
		QVERIFY2(found.isEmpty(), qPrintable("signals with a flag for the sender:\n" + found.join('\n')));
	}

	// The readers of the three checks above, on small texts.
	void signalReaders_data() {
		QTest::addColumn<QString>("header");
		QTest::addColumn<QStringList>("flagged");
		const QString head = "class A : public QObject {\n\tQ_OBJECT\n";
		QTest::newRow("a flag") << head + "signals:\n\tvoid a(History *h, bool *read);\n};\n" << QStringList{ "A::a" };
		QTest::newRow("over two lines") << head + "signals:\n\tvoid a(int x,\n\t\tbool* read);\n\tvoid b();\n};\n"
			<< QStringList{ "A::a" };
		QTest::newRow("Q_SIGNALS") << head + "Q_SIGNALS:\n\tvoid a(bool *read);\n};\n" << QStringList{ "A::a" };
		QTest::newRow("a value and a const pointer") << head + "signals:\n\tvoid a(bool read, const bool *seen);\n};\n"
			<< QStringList{};
		QTest::newRow("a slot's flag") << head + "public slots:\n\tvoid s(bool *x);\nsignals:\n\tvoid b(bool x);\n};\n"
			<< QStringList{};
		QTest::newRow("after the section") << head + "signals:\n\tvoid a();\nprivate:\n\tvoid f(bool *x);\n};\n"
			<< QStringList{};
		QTest::newRow("the next class") << head + "signals:\n\tvoid a();\n};\nclass B {\n\tvoid f(bool *x);\n};\n"
			<< QStringList{};
	}
	void signalReaders() {
		QFETCH(QString, header);
		QFETCH(QStringList, flagged);
		QStringList found;
		for (const auto &signal : declaredSignals(header)) {
			QCOMPARE(signal.owner, QStringLiteral("A"));
			if (hasOutFlag(signal.parameters)) {
				found.append(signal.owner + "::" + signal.name);
			}
		}
		QCOMPARE(found, flagged);
	}
	void registryEmits_data() {
		QTest::addColumn<QString>("line");
		QTest::addColumn<int>("emits");
		QTest::newRow("emit through the registry") << "\temit App::allHistories().itemRepaint(peer, item);" << 1;
		QTest::newRow("emit through a variable") << "\temit histories->messagesArrived(peer);" << 1;
		QTest::newRow("called without emit") << "\tApp::allHistories().itemRepaint(peer, item);" << 1;
		QTest::newRow("the registry's method") << "\tApp::allHistories().tellRepaint(peer, item);" << 0;
		QTest::newRow("a connection") << "\tconnect(histories, &Histories::itemRepaint, this, f);" << 0;
		QTest::newRow("another object's signal") << "\temit other.itemRepaint(peer, item);" << 0;
	}
	void registryEmits() {
		QFETCH(QString, line);
		QFETCH(int, emits);
		QCOMPARE(int(registryEmitLines(line, { "itemRepaint", "messagesArrived" }).size()), emits);
	}

	// The boxes ask the model what it holds (the chat background, the counters) instead of a host.
	void boxesLinkTheModel() {
		const auto boxes = _byName.value("pexi_boxes", -1);
		QVERIFY(boxes >= 0);
		QVERIFY2(_layers[boxes].links.contains("pexi_model"), qPrintable(_layers[boxes].links.join(',')));
	}

	// The count of what a pointer reaches, on small headers: a class that joins roles back counts
	// them all.
	void reachableCountsInherited_data() {
		QTest::addColumn<QString>("header");
		QTest::addColumn<int>("parts");
		const QString roles = "class A {\npublic:\n\tvirtual ~A() = default;\n\tvirtual void a1() {}\n\tvirtual void a2() {}\n};\n"
			"class B {\npublic:\n\tvirtual void b1() = 0;\n};\n";
		QTest::newRow("own parts only") << roles + "class Joined {\n\tvirtual void j() {}\n};\n" << 1;
		QTest::newRow("one role") << roles + "class Joined : public A {\n\tvirtual void j() {}\n};\n" << 3;
		QTest::newRow("two roles") << roles + "class Joined : public A, public B {\n};\n" << 3;
		QTest::newRow("bases over two lines") << roles + "class Joined : public A,\n\tpublic B {\n\tvirtual void j() {}\n};\n" << 4;
		QTest::newRow("role of a role") << roles + "class C : public B {\n\tvirtual void c() {}\n};\n"
			"class Joined final : public C {\n};\n" << 2;
		QTest::newRow("shared role once") << roles + "class C : public A {\n};\nclass D : public A {\n};\n"
			"class Joined : public C, public D {\n};\n" << 2;
		QTest::newRow("widget base not counted") << roles + "class Joined : public TWidget, public B {\n\tQ_OBJECT\n};\n" << 1;
	}
	void reachableCountsInherited() {
		QFETCH(QString, header);
		QFETCH(int, parts);
		QTemporaryDir dir;
		QVERIFY(dir.isValid());
		QFile file(dir.filePath("roles.h"));
		QVERIFY(file.open(QIODevice::WriteOnly));
		file.write(header.toUtf8());
		file.close();
		const auto sizes = reachableSizes(file.fileName());
		QCOMPARE(sizes.value("Joined", -1), parts);
		QCOMPARE(sizes.value("A"), 2);
	}

	// The main widget and its two columns talk through the interfaces of model/hubpanes.h: each of
	// one role too, at most 30 parts, counting what it inherits, so that no one pointer reaches more.
	// The chat screen's hub and pane are there with their roles.
	void hubAndPanesAreNarrow() {
		const auto sizes = reachableSizes(sourceDir() + "/SourceFiles/model/hubpanes.h");
		for (const auto name : { "ChatListPane", "ChatScreenPane", "ChatSendHub", "ChatViewsHub", "ChatSelectionHub",
				"ChatReportsHub", "ChatHistoryReports", "ChatSelectionPane", "ChatComposerPane" }) {
			QVERIFY2(sizes.value(name) > 0, name);
		}
		QStringList wide;
		for (auto i = sizes.cbegin(); i != sizes.cend(); ++i) {
			if (i.value() > 30) {
				wide.append(i.key() + ": " + QString::number(i.value()));
			}
		}
		QVERIFY2(wide.isEmpty(), qPrintable("interfaces of more than 30 parts:\n" + wide.join('\n')));
	}

	// The main widget plays only the roles its callers know it by: what the chat screen sends,
	// views and reports through, and the chat chooser's choice. Every other role has an owner of
	// its own (the histories' host, the selection, the navigation, the chat list's host), so a
	// reader finds each in one small class and not among the hub's functions.
	void mainWidgetPlaysOnlyItsRoles() {
		const auto classes = interfaces(sourceDir() + "/SourceFiles/app/window/mainwidget.h");
		QVERIFY2(classes.contains("MainWidget"), "no MainWidget in app/window/mainwidget.h");
		const QStringList allowed = { "TWidget", "ChatSendHub", "ChatViewsHub", "ChatReportsHub", "HistoryHiderHost" };
		QStringList extra;
		for (const auto &base : classes.value("MainWidget").bases) {
			if (!allowed.contains(base)) {
				extra.append(base);
			}
		}
		QVERIFY2(extra.isEmpty(), qPrintable("MainWidget also derives from " + extra.join(", ")));
	}

	// The main widget keeps the names its callers know it by; whatever else it defines only forwards
	// to the owner of the work (a body of one statement), so a new role lands in a class of its own;
	// neither of its files passes 1 500 lines.
	void mainWidgetDefinesOnlyItsNames() {
		static const QSet<QString> known = {
			"acceptGroupJoin", "activate", "activeMsgId", "activePeer", "addReturnPoint", "animStep_show",
			"applyLayoutMode", "applyListScrollColors", "applyWallpaper", "audioPlayProgress",
			"backgroundParams", "cachedBackground", "cancelForwarding", "chatBackgroundLoading",
			"chatListOrderChanged", "chatMessageSent", "chatOrderChanged", "checkChatBackground", "checkIdleFinish",
			"choosePeer", "cleanFileSelected", "clearHistory", "clearNotifications", "clearSelectedItems", "clearViews",
			"closeBox", "closeChat", "closeOverview", "connectTransferSignals", "currentPeer",
			"deleteConversation", "deleteMessages", "deleteSelected", "dialogsActivate", "dialogsCancelled",
			"dialogsWidth", "documentLoadFailed", "documentLoadProgress", "documentPlayProgress",
			"dropBackgroundCache", "fillForwardingInfo", "finishForwarding", "finishSlideIn", "focusNextPrevChild",
			"forwardFileMessage", "forwardMessage", "forwardSelected", "forwardTo", "goBack", "grabContentPicture",
			"grabTopBarPicture", "hasForwardingItems", "hideAll", "highlightElapsed", "historyPeer", "historyWasRead",
			"inviteGroupMembers", "isActive", "isCoveredByLayer", "isDialogsLoading", "itemRemoved",
			"itemReplaced", "itemResized", "joinGroupByInvite", "keyPressEvent", "kickGroupMember", "markAudioMediaRead",
			"markDocumentMediaRead", "markMediaRead", "markOpenChatRead", "markVideoMediaRead", "moveToCategorySelected",
			
			
			 "newBackgroundThumb",
			"newMessageReceived", "onAudioDownloadFailed", "onAudioDownloadProgress",
			"onAudioDownloadSucceed", 
			"onDeleteLocalMsgReceived", "onExit", "onFetchGroupMsgStatus", "onForward", "onGroupMembersRemoved",
			"onGroupVoteExportFeedback",
			"onHistoryShown", "onIncomingVoipCall", "onLoadedDepartment", "onLoginConflict",
			"onLogsCollection", "onNewPeerAdded", "onParentResize", "onPeerRemoved", "onPeerUnreadUpdate",
			"onResendMsg",
			"onShowPeerProfile", "onSslFatalError",
			 "onTopBarClick", "onTranslateAttention", "onXmppOnline", "onZurodazCloudDiskFull", "onZurodazGroupUploadFileError",
			"onZurodazUploadFileError", "openChatByName", "openChatIsActive", "openLink", "openLocalUrl",
			"openMediaOverview", "openPeerByName", "overviewChanged", "overviewType", "paintChatTopBar", "paintEvent",
			"peerRemoteDestroyReceived", "raiseChildren", "refreshChatListRow", "refreshChatRow", "refreshHistoryPeer",
			"refreshMessageItem", "rejectGroupJoin", "reloadData", "remoteDestroyBox", "remoteDestroyConversation",
			"remoteDestroyMessages", "remoteDestroySelected", "removeChatListEntry", "removeLocalMessages",
			"repaintItem", "reportHistoryRead", "resendFailedMsg", "resizeEvent", "screenShot", "scrollChatListToTop",
			"searchShareParth", "sendBotCommand", "sendCardMessage", "sendFilesTo", "sendFilesToPeer",
			"sendOutsideFiles", "sendPathsToPeer", "sendPreparedMessage", "sendReadReceipts", "sendTextMessage",
			"sendTextPart", "setGroupManagers", "setInnerFocus", "shareArticleToChat", "shareArticleToPeer",
			"shareArticles", "shareCardToPeer", "shareContact", "shareUrl", "shareUrlToPeer", "showAll", "showArticle",
			"showChannelTopArticles", "showForwardBox", "showGroupNotFound", "showGroupReview",
			"showGroupVote", "showPeerHistory", "showPeerProfile",
			"showRequestsBox", "showSelfCardMessage", "showShareContactChooser", "showShareTextChooser",
			"showShareUrlChooser", "showTopicHistory", "showVideoConference", "showWorkspace",
			"start", "startScreenShot", "startSlideIn", "startVideoCall", "stopHighlight", "stopRequestsPopTimer",
			"storeArticle", "transferGroupOwner", "unreadMessageAdded", "updateCounter", "updateInforms", "updateLayout",
			"updateOnline", "updateOnlineDisplay", "videoLoadFailed", "videoLoadProgress",
			"windowShown"
		};
		static const QRegularExpression head(QStringLiteral("^[A-Za-z].*\\bMainWidget::(~?\\w+)\\("));
		QMap<QString, int> longest; // name -> most statements of a body of that name
		for (const auto file : { "mainwidget.cpp", "mainwidget_session.cpp" }) {
			QFile source(sourceDir() + "/SourceFiles/app/window/" + file);
			QVERIFY2(source.open(QIODevice::ReadOnly | QIODevice::Text), file);
			const auto text = QString::fromUtf8(source.readAll());
			// A file past this has grown a role again, whatever its functions are called.
			QVERIFY2(text.count('\n') <= 1500, qPrintable(QStringLiteral("%1 has %2 lines").arg(file).arg(text.count('\n'))));
			const auto lines = text.split('\n');
			for (auto i = 0; i < lines.size(); ++i) {
				const auto match = head.match(lines[i]);
				if (!match.hasMatch()) {
					continue;
				}
				while (i < lines.size() && !lines[i].trimmed().endsWith('{')) {
					++i;
				}
				auto statements = 0;
				for (++i; i < lines.size() && lines[i] != "}"; ++i) {
					const auto line = lines[i].trimmed();
					statements += (!line.isEmpty() && !line.startsWith("//")) ? 1 : 0;
				}
				auto &most = longest[match.captured(1)];
				most = std::max(most, statements);
			}
		}
		QVERIFY2(longest.size() > 100, "the main widget's definitions were not found");
		QStringList unowned;
		for (auto i = longest.cbegin(); i != longest.cend(); ++i) {
			if (!known.contains(i.key()) && i.value() > 1) {
				unowned.append(i.key());
			}
		}
		QVERIFY2(unowned.isEmpty(), qPrintable("MainWidget does work under names of its own: " + unowned.join(", ")));
	}

	// Nothing the main widget defines is left for nobody to call: each name it defines is spoken
	// somewhere beside its own declaration and definition (a call, a connect, a base's virtual).
	void mainWidgetDefinesNothingUncalled() {
		static const QRegularExpression head(QStringLiteral("^[A-Za-z].*\\bMainWidget::(\\w+)\\("));
		static const QRegularExpression word(QStringLiteral("\\b\\w+\\b"));
		const auto read = [](const QString &path) {
			QFile file(path);
			return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
		};
		const auto app = sourceDir() + "/SourceFiles/app/window/";
		const auto header = read(app + "mainwidget.h");
		QVERIFY2(!header.isEmpty(), "mainwidget.h was not found");
		QSet<QString> defined;
		for (const auto file : { "mainwidget.cpp", "mainwidget_session.cpp" }) {
			const auto text = read(app + file);
			QVERIFY2(!text.isEmpty(), file);
			for (const auto &line : text.split('\n')) {
				const auto match = head.match(line);
				if (match.hasMatch() && match.captured(1) != "MainWidget") {
					defined.insert(match.captured(1));
				}
			}
		}
		// An override is called through its base; the header names it with the word.
		for (const auto &line : header.split('\n')) {
			if (line.contains(QStringLiteral(" override"))) {
				for (auto it = word.globalMatch(line); it.hasNext();) {
					defined.remove(it.next().captured());
				}
			}
		}
		// The window's own forward of a file message stays beside forwardMessage, its twin for the
		// other kinds, though the selection copies files itself.
		defined.remove(QStringLiteral("forwardFileMessage"));
		QVERIFY2(defined.size() > 100, "the main widget's definitions were not found");
		// Each name's uses (a test's call counts), its declaration and definition counted as two.
		QHash<QString, int> uses;
		for (const auto folder : { "/SourceFiles", "/tests" }) {
			QDirIterator files(sourceDir() + folder, { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
			while (files.hasNext()) {
				const auto path = files.next();
				if (path.endsWith(QStringLiteral("/tst_layers.cpp"))) {
					continue; // the lists of names above
				}
				const auto text = read(path);
				for (auto it = word.globalMatch(text); it.hasNext();) {
					const auto name = it.next().captured();
					if (defined.contains(name)) {
						++uses[name];
					}
				}
			}
		}
		QStringList uncalled;
		for (const auto &name : defined) {
			if (uses.value(name) <= 2) {
				uncalled.append(name);
			}
		}
		uncalled.sort();
		QVERIFY2(uncalled.isEmpty(), qPrintable("MainWidget defines what nothing calls: " + uncalled.join(", ")));
	}

	// Nor does it declare a signal nobody sends: each is emitted (or called) somewhere, through
	// emit or a pointer to the widget. A name another class also sends hides here; a name spoken
	// only by connects does not.
	void mainWidgetSignalsAreSent() {
		const auto read = [](const QString &path) {
			QFile file(path);
			return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
		};
		const auto header = read(sourceDir() + "/SourceFiles/app/window/mainwidget.h");
		QVERIFY2(!header.isEmpty(), "mainwidget.h was not found");
		const auto from = header.indexOf(QStringLiteral("\nsignals:"));
		const auto to = header.indexOf(QRegularExpression(QStringLiteral("\n(public|protected|private)( slots)?:")), from + 1);
		QVERIFY2(from >= 0 && to > from, "no signals section in mainwidget.h");
		static const QRegularExpression declared(QStringLiteral("^\\s*void (\\w+)\\("),
			QRegularExpression::MultilineOption);
		QStringList signalNames;
		for (auto it = declared.globalMatch(header.mid(from, to - from)); it.hasNext();) {
			signalNames.append(it.next().captured(1));
		}
		QVERIFY2(signalNames.size() >= 3, "the main widget's signals were not found");
		QString sources;
		for (const auto folder : { "/SourceFiles", "/tests" }) {
			QDirIterator files(sourceDir() + folder, { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
			while (files.hasNext()) {
				const auto path = files.next();
				if (!path.endsWith(QStringLiteral("/tst_layers.cpp"))) {
					sources += read(path);
				}
			}
		}
		QStringList unsent;
		for (const auto &name : signalNames) {
			const QRegularExpression sent(QStringLiteral("(\\bemit\\s+|->)%1\\s*\\(").arg(name));
			if (!sent.match(sources).hasMatch()) {
				unsent.append(name);
			}
		}
		QVERIFY2(unsent.isEmpty(), qPrintable("MainWidget declares signals nobody sends: " + unsent.join(", ")));
	}

	// The session's events go to the parts that do the work (the wishes, the reminders, the chat
	// list, the conversations), each connecting itself; the main widget's share only shrinks. Each
	// connect of the composition root whose receiver is the main widget is counted.
	void mainWidgetReceivesFewSessionEvents() {
		QFile file(sourceDir() + "/SourceFiles/app/root/apphosts.cpp");
		QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), "app/root/apphosts.cpp was not found");
		const auto text = QString::fromUtf8(file.readAll());
		const auto from = text.indexOf(QStringLiteral("void followMainWidget(MainWidget *main) {"));
		const auto to = text.indexOf(QStringLiteral("\n}\n"), from);
		QVERIFY2(from >= 0 && to > from, "followMainWidget was not found");
		const auto body = text.mid(from, to - from);
		auto connects = 0;
		auto landing = 0;
		for (auto at = body.indexOf(QStringLiteral("connect(")); at >= 0;
				at = body.indexOf(QStringLiteral("connect("), at + 1)) {
			// The arguments at the top level of the call: sender, signal, receiver, ...
			QStringList args;
			QString current;
			auto depth = 0;
			for (auto i = at + 8; i < body.size(); ++i) {
				const auto c = body[i];
				if (c == '(' || c == '[' || c == '{') {
					++depth;
				} else if (c == ')' || c == ']' || c == '}') {
					if (!depth--) {
						args.append(current);
						break;
					}
				}
				if (c == ',' && !depth) {
					args.append(current);
					current.clear();
				} else {
					current += c;
				}
			}
			++connects;
			landing += (args.size() > 2 && args[2].trimmed() == QStringLiteral("main")) ? 1 : 0;
		}
		QVERIFY2(connects > 10, "the composition root's connects were not found");
		constexpr auto kMost = 22;
		QVERIFY2(landing <= kMost, qPrintable(QStringLiteral("%1 connects land on the main widget, at most %2")
			.arg(landing).arg(kMost)));
	}

	// The screen families below the shell reach it through their hosts only: none includes a
	// header of the shell's window, main widget or platform code, so each can move into a library
	// of its own.
	void familiesIncludeNoShell_data() {
		QTest::addColumn<QStringList>("patterns");
		QTest::newRow("chat screen") << QStringList{ "chatscreen/*.cpp", "chatscreen/*.h", "chatscreen/dropdown/*.cpp",
			"chatscreen/dropdown/*.h" };
		QTest::newRow("settings") << QStringList{ "settings/*.cpp", "settings/*.h" };
		QTest::newRow("overview and photo viewer")
			<< QStringList{ "overview/*.cpp", "overview/*.h" };
		QTest::newRow("chat list") << QStringList{ "chatlist/*.cpp", "chatlist/*.h" };
		QTest::newRow("panes") << QStringList{ "model/hubpanes.*" };
	}
	void familiesIncludeNoShell() {
		QFETCH(QStringList, patterns);
		static const QRegularExpression shell(
			QStringLiteral("^(app/(\\w+/)?)?(appshell|mainwidget|window|title|application|pspecific_linux[^/]*)\\.h$"));
		const QDir root(sourceDir() + "/SourceFiles");
		QStringList found;
		int scanned = 0;
		for (const auto &pattern : patterns) {
			const auto folder = pattern.section('/', 0, -2);
			const QDir dir(folder.isEmpty() ? root.path() : root.filePath(folder));
			for (const auto &entry : dir.entryInfoList({ pattern.section('/', -1) }, QDir::Files)) {
				++scanned;
				QVector<Include> includes;
				QVERIFY2(quotedIncludes(entry.filePath(), includes), qPrintable(entry.filePath()));
				for (const auto &[number, name] : includes) {
					// By its path below SourceFiles/, relative to the file or by its bare name: each names the
					// shell's header.
					const auto target = QFileInfo(QFileInfo(entry.filePath()).dir(), name);
					const auto reached = target.exists() ? root.relativeFilePath(target.canonicalFilePath()) : name;
					if (shell.match(reached).hasMatch() || shell.match(name).hasMatch()) {
						found.append(root.relativeFilePath(entry.filePath()) + ':' + QString::number(number) + ": " + name);
					}
				}
			}
		}
		QVERIFY2(scanned > 0, qPrintable(patterns.join(' ')));
		QVERIFY2(found.isEmpty(), qPrintable("includes of the shell:\n" + found.join('\n')));
	}

	// The parse of member definitions, on small sources.
	void membersDefinedIn_data() {
		QTest::addColumn<QString>("source");
		QTest::addColumn<QStringList>("classes");
		QTest::newRow("function") << "QString Box::name(int index) const {\n}\n" << QStringList{ "Box" };
		QTest::newRow("constructor with initialisers") << "Box::Box(int size)\n: _size(size), _items{} {\n}\n"
			<< QStringList{ "Box" };
		QTest::newRow("nested return type") << "Box::Kind Box::kind() const {\n}\n" << QStringList{ "Box" };
		QTest::newRow("template") << "template <typename T>\nvoid Box<T>::put(T value) {\n}\n" << QStringList{ "Box" };
		QTest::newRow("calls and declarations") << "void f() {\n\tBox::make(1);\n}\nint Box::count(int);\n"
			<< QStringList();
		QTest::newRow("namespace function") << "QString Ns::name() {\n}\n" << QStringList();
	}
	void membersDefinedIn() {
		QFETCH(QString, source);
		QFETCH(QStringList, classes);
		auto found = ::membersDefinedIn(source, { "Box" }).values();
		found.sort();
		QCOMPARE(found, classes);
	}

	// Classes of one name in two namespaces are two classes; an anonymous namespace adds nothing.
	void membersQualified_data() {
		QTest::addColumn<QString>("source");
		QTest::addColumn<QStringList>("classes");
		QTest::newRow("global") << "void Box::a() {\n}\n" << QStringList{ "Box" };
		QTest::newRow("two namespaces") << "namespace A {\nvoid Box::a() {\n}\n} // namespace A\n"
			"namespace B {\nnamespace {\n} // namespace\nvoid Box::b() {\n}\n} // namespace B\n"
			<< QStringList{ "A::Box", "B::Box" };
		QTest::newRow("nested, then closed") << "namespace A {\nnamespace C {\nvoid Box::a() {\n}\n} // namespace C\n"
			"} // namespace A\nvoid Box::b() {\n}\n" << QStringList{ "A::C::Box", "Box" };
	}
	void membersQualified() {
		QFETCH(QString, source);
		QFETCH(QStringList, classes);
		auto found = ::membersDefinedIn(source, { "Box" }, true).values();
		found.sort();
		QCOMPARE(found, classes);
	}

	// No class has its members defined in more than two source files: a reader finds a class in
	// its header and at most two files named after it. Classes of one source file are its own.
	void membersInFewFiles() {
		const QDir root(sourceDir() + "/SourceFiles");
		QHash<QString, QString> texts;
		QSet<QString> shared;
		QDirIterator files(root.path(), { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
		while (files.hasNext()) {
			const auto path = files.next();
			QFile file(path);
			QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
			const auto text = QString::fromUtf8(file.readAll());
			if (path.endsWith(".h")) {
				shared += classesDeclaredIn(text);
			} else {
				texts.insert(root.relativeFilePath(path), text);
			}
		}
		QMap<QString, QStringList> filesOf;
		for (auto i = texts.cbegin(); i != texts.cend(); ++i) {
			const auto own = classesDeclaredIn(i.value());
			for (const auto &name : ::membersDefinedIn(i.value(), shared, true)) {
				if (!own.contains(name.section("::", -1))) {
					filesOf[name].append(i.key());
				}
			}
		}
		QVERIFY(filesOf.value("Xmpp::XmppManager").size() >= 1);
		QStringList wide;
		for (auto i = filesOf.cbegin(); i != filesOf.cend(); ++i) {
			if (i.value().size() > 2) {
				auto list = i.value();
				list.sort();
				wide.append(i.key() + ": " + list.join(' '));
			}
		}
		QVERIFY2(wide.isEmpty(), qPrintable("classes defined in more than two files:\n" + wide.join('\n')));
	}
};

QTEST_GUILESS_MAIN(LayersTest)
#include "tst_layers.moc"
