#include "style/style.h"
#include "style/style_start.h"

#include "core/logs.h"
#include "core/resident_pages.h"
#include "core/settings.h"
#include "core/start_threads.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QResource>
#include <QStringList>
#include <QVector>

#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

int32 effectiveScale() {
	return cRealScale() ? cRealScale() : cScreenScale();
}

// The resource's registration function lives in the global namespace.
static void initStyleArtResource() {
	Q_INIT_RESOURCE(style_art);
}

namespace style {
namespace {

// Each compiled-in font and where Debian's package installs the same file, which the build copied.
struct FontFile {
	const char *resource;
	const char *installed; // below the installed fonts' folder
};

const FontFile kFontFiles[] = {
	{ ":/gui/art/fonts/OpenSans-Regular.ttf", "open-sans/OpenSans-Regular.ttf" },
	{ ":/gui/art/fonts/OpenSans-Bold.ttf", "open-sans/OpenSans-Bold.ttf" },
	{ ":/gui/art/fonts/OpenSans-Semibold.ttf", "open-sans/OpenSans-Semibold.ttf" },
	{ ":/gui/art/fonts/wqy-microhei.ttc", "wqy/wqy-microhei.ttc" },
	{ ":/gui/art/fonts/LiberationMono-Regular.ttf", "liberation/LiberationMono-Regular.ttf" },
};

QString &installedFontsFolder() {
	static QString folder = QStringLiteral("/usr/share/fonts/truetype");
	return folder;
}

// The installed copies that stand for built-in fonts: their pages are given back as the built-in
// ones' are (releaseArtPages).
std::mutex installedInUseMutex;
QStringList installedInUse;

// The pages of the installed fonts' files that the font engines mapped (FreeType maps a font file
// whole and reads it in place).
std::size_t releaseInstalledFontPages() {
	QStringList paths;
	{
		std::lock_guard<std::mutex> lock(installedInUseMutex);
		paths = installedInUse;
	}
	if (paths.isEmpty()) {
		return 0;
	}
	QFile maps(QStringLiteral("/proc/self/maps"));
	if (!maps.open(QIODevice::ReadOnly)) {
		return 0;
	}
	std::size_t result = 0;
	// "start-end perms offset device inode path", one mapping a line.
	for (const auto &line : maps.readAll().split('\n')) {
		const auto slash = line.indexOf('/');
		if (slash < 0 || !paths.contains(QFile::decodeName(line.mid(slash)))) {
			continue;
		}
		const auto range = line.left(line.indexOf(' ')).split('-');
		auto ok = false, endOk = false;
		const auto start = range.value(0).toULongLong(&ok, 16);
		const auto end = range.value(1).toULongLong(&endOk, 16);
		if (ok && endOk && end > start) {
			result += ResidentPages::releaseFilePages(reinterpret_cast<const void*>(start), std::size_t(end - start));
		}
	}
	return result;
}

// The font configuration loaded and the fonts added ahead, on a thread of its own: every font
// query waits for it (waitForFonts), so the first one sees every font added. Started before the
// application object (loadFontConfiguration), the thread adds the fonts once prepareFonts() says
// the object stands.
struct FontsAhead {
	std::mutex mutex;
	std::thread thread;
	bool started = false;
	bool added = true;

	std::mutex gateMutex;
	std::condition_variable gate;
	bool open = false;
	bool closed = false;

	void pass(bool go) {
		{
			std::lock_guard<std::mutex> lock(gateMutex);
			(go ? open : closed) = true;
		}
		gate.notify_all();
	}
	bool waitAtGate() {
		std::unique_lock<std::mutex> lock(gateMutex);
		gate.wait(lock, [this] { return open || closed; });
		return open;
	}
	bool wait() {
		std::lock_guard<std::mutex> lock(mutex);
		if (thread.joinable()) {
			if (!started) {
				// No application object yet: nothing can be added.
				pass(false);
				added = false;
				thread.join();
				return added;
			}
			QElapsedTimer waited;
			waited.start();
			thread.join();
			PEXI_LOG_INFO(QStringLiteral("Style Info: fonts added, waited %1 us for them")
				.arg(waited.nsecsElapsed() / 1000));
		}
		return added;
	}
	~FontsAhead() {
		wait();
	}
};

FontsAhead &fontsAhead() {
	static FontsAhead ahead;
	return ahead;
}

// The table directories of a font file or collection: every table's place, length and checksum
// (the head table's covers the whole file). Empty when the data is no font.
QByteArray tableDirectories(const std::function<QByteArray(qint64 offset, int length)> &read) {
	const auto number = [](const QByteArray &data, int at, int size) {
		quint32 result = 0;
		for (auto i = 0; i != size; ++i) {
			result = (result << 8) | uchar(data.at(at + i));
		}
		return result;
	};
	auto header = read(0, 12);
	if (header.size() != 12) {
		return QByteArray();
	}
	QVector<qint64> faces;
	if (header.startsWith("ttcf")) {
		const auto count = number(header, 8, 4);
		const auto offsets = read(12, int(qMin<quint32>(count, 64) * 4));
		if (count == 0 || count > 64 || offsets.size() != int(count * 4)) {
			return QByteArray();
		}
		for (auto i = 0; i != int(count); ++i) {
			faces.push_back(number(offsets, i * 4, 4));
		}
	} else {
		faces.push_back(0);
	}
	QByteArray result = header;
	for (const auto offset : faces) {
		const auto table = read(offset, 12);
		if (table.size() != 12) {
			return QByteArray();
		}
		const auto tables = int(number(table, 4, 2));
		const auto records = read(offset + 12, tables * 16);
		if (records.size() != tables * 16) {
			return QByteArray();
		}
		result += table + records;
	}
	return result;
}

// Whether fontconfig lists the installed copy of a built-in font among the system's fonts (read
// from its cache: no face is read again), and that copy is the same file: the same size and the same
// tables, each with the same checksum.
bool installedCopyListed(const QResource &resource, const QString &path) {
	QFile file(path);
	if (!resource.isValid() || !resource.data() || resource.compressionAlgorithm() != QResource::NoCompression
			|| file.size() != resource.size() || !file.open(QIODevice::ReadOnly)) {
		return false;
	}
	const auto data = reinterpret_cast<const char*>(resource.data());
	const auto size = resource.size();
	const auto builtIn = tableDirectories([&](qint64 offset, int length) {
		return (offset >= 0 && length >= 0 && offset + length <= size) ? QByteArray(data + offset, length) : QByteArray();
	});
	const auto installed = tableDirectories([&](qint64 offset, int length) {
		return file.seek(offset) ? file.read(length) : QByteArray();
	});
	if (builtIn.isEmpty() || builtIn != installed) {
		return false;
	}
	const auto encoded = QFile::encodeName(path);
	const auto fonts = FcConfigGetFonts(nullptr, FcSetSystem);
	for (auto i = 0; fonts && i != fonts->nfont; ++i) {
		FcChar8 *listed = nullptr;
		if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &listed) == FcResultMatch
				&& encoded == reinterpret_cast<const char*>(listed)) {
			return true;
		}
	}
	return false;
}

bool addFonts() {
	initResources();
	bool result = true;
	for (const auto &font : kFontFiles) {
		const auto file = font.resource;
		const QResource resource(QString::fromLatin1(file));
		// The installed copy is in Qt's font list already: adding the built-in one has fontconfig
		// read every face of it (the CJK font's twenty thousand characters) for the same glyphs.
		const auto folder = installedFontsFolder();
		const auto installed = folder + QLatin1Char('/') + QLatin1String(font.installed);
		if (!folder.isEmpty() && installedCopyListed(resource, installed)) {
			std::lock_guard<std::mutex> lock(installedInUseMutex);
			installedInUse.append(installed);
			continue;
		}
		// Read in place from the program's data, not copied: the CJK font alone is five megabytes.
		const auto inPlace = resource.isValid() && resource.data()
			&& resource.compressionAlgorithm() == QResource::NoCompression;
		const auto id = inPlace
			? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
				reinterpret_cast<const char*>(resource.data()), int(resource.size())))
			: QFontDatabase::addApplicationFont(QString::fromLatin1(file));
		if (id < 0) {
			PEXI_LOG_ERROR(QStringLiteral("Style Error: could not add the font %1").arg(QLatin1String(file)));
			result = false;
		}
	}
	return result;
}

// The regular family is index 0 and the semibold one index 1, as the tables' fonts say.
void ensureFamilies() {
	const QString families[] = { QStringLiteral("Open Sans"), QStringLiteral("Open Sans Semibold") };
	for (int i = 0; i < 2; ++i) {
		if (_fontFamilies.size() == i) {
			_fontFamilies.push_back(families[i]);
		}
		if (_fontFamilies.at(i) != families[i]) {
			qFatal("style: font family %d is %s", i, qPrintable(_fontFamilies.at(i)));
		}
	}
}

// The layout initLayout() wrote, which the next fill does not write again; 0 for none.
int layoutAhead = 0;

int layoutFor(int level, bool retina) {
	return retina ? 5 : level;
}

void settleScale() {
	// The high-density layout draws at 100 % with the 200 % sprite sheet. Only the level of
	// this run changes: the level the user stored (gConfigScale) stays for the next start.
	if (cRetina()) {
		cSetRealScale(dbisOne);
	}
}

} // namespace

void initLayout() {
	settleScale();
	initResources();
	layoutAhead = layoutFor(effectiveScale(), cRetina());
	internal::writeLayout(layoutAhead);
}

void initStyles() {
	settleScale();
	internal::fillStyles(effectiveScale(), cRetina());
}

void initResources() {
	static const bool done = (initStyleArtResource(), true);
	Q_UNUSED(done);
}

namespace {

// What fontconfig read of each face of the built-in fonts while they are added (FontQueriesKept).
struct FontQuery {
	const void *data = nullptr;
	unsigned long size = 0;
	unsigned int id = 0;
	QByteArray file;
	FcPattern *pattern = nullptr;
};

struct FontQueries {
	std::vector<FontQuery> kept;
	int read = 0;
};

thread_local FontQueries *keptQueries = nullptr;
int facesRead = 0;

// fontconfig's own functions behind the program's (see the end of the file), looked up while the
// program loads: a lookup later waits for any library another thread is loading meanwhile. A call
// before that (another static initialiser's) looks it up itself.
using QueryFace = FcPattern *(*)(const FT_Face, const FcChar8*, unsigned int, FcBlanks*);
using Match = FcPattern *(*)(FcConfig*, FcPattern*, FcResult*);

template <typename Function>
Function fontconfigFunction(const char *name) {
	return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

const auto fontconfigQueryFace = fontconfigFunction<QueryFace>("FcFreeTypeQueryFace");
const auto fontconfigMatch = fontconfigFunction<Match>("FcFontMatch");

// Qt has fontconfig read every face of a font added from memory twice: when it is added, and again
// when its font list is filled afresh after the last one (each font added empties the list and
// fontconfig's application fonts). Reading a face walks every character of it, and the CJK font
// has twenty thousand. While this stands, the second reading of a face on this thread is a copy of
// the first.
class FontQueriesKept {
public:
	FontQueriesKept() {
		keptQueries = &_queries;
	}
	~FontQueriesKept() {
		keptQueries = nullptr;
		for (const auto &query : _queries.kept) {
			FcPatternDestroy(query.pattern);
		}
		facesRead = _queries.read;
	}

private:
	FontQueries _queries;
};

} // namespace

// Adds the fonts and fills Qt's font list once.
bool addFontsAndList() {
	const FontQueriesKept kept;
	const auto result = addFonts();
	// Each font added empties Qt's font list, which then reads every added font again: read here
	// once, after the last one, instead of at the first measure.
	QFontDatabase();
	return result;
}

int builtInFacesRead() {
	return facesRead;
}

void setInstalledFontsFolder(const QString &folder) {
	installedFontsFolder() = folder;
}

namespace {

// A family asked for alone, and fontconfig's answer (keepFamilyMatches).
struct FamilyMatch {
	QByteArray family;
	FcValueBinding binding = FcValueBindingStrong;
	FcResult result = FcResultNoMatch;
	FcPattern *pattern = nullptr;
};

struct FamilyMatches {
	std::vector<FamilyMatch> kept;
	int run = 0;
};

thread_local FamilyMatches *keptMatches = nullptr;

} // namespace

void keepFamilyMatches() {
	if (!keptMatches) {
		keptMatches = new FamilyMatches();
	}
}

void dropFamilyMatches() {
	if (const auto matches = std::exchange(keptMatches, nullptr)) {
		for (const auto &match : matches->kept) {
			FcPatternDestroy(match.pattern);
		}
		delete matches;
	}
}

int familyMatchesRun() {
	return keptMatches ? keptMatches->run : 0;
}

void loadFontConfiguration() {
	auto &ahead = fontsAhead();
	std::lock_guard<std::mutex> lock(ahead.mutex);
	if (ahead.started || ahead.thread.joinable()) {
		return;
	}
	try {
		ahead.thread = std::thread([&ahead] {
			StartThreads::keepOffMainThread();
			FcInit();
			if (ahead.waitAtGate()) {
				ahead.added = addFontsAndList();
			}
		});
	} catch (const std::system_error &) {
		// Loaded by prepareFonts() then.
	}
}

void prepareFonts() {
	auto &ahead = fontsAhead();
	std::lock_guard<std::mutex> lock(ahead.mutex);
	if (std::exchange(ahead.started, true)) {
		return;
	}
	initResources();
	if (ahead.thread.joinable()) {
		ahead.pass(true);
		return;
	}
	try {
		ahead.thread = std::thread([&ahead] {
			StartThreads::keepOffMainThread();
			FcInit();
			ahead.added = addFontsAndList();
		});
	} catch (const std::system_error &) {
		ahead.added = addFonts();
	}
}

bool waitForFonts() {
	return fontsAhead().wait();
}

bool registerFonts() {
	bool ahead = false;
	{
		std::lock_guard<std::mutex> lock(fontsAhead().mutex);
		ahead = fontsAhead().started;
	}
	return ahead ? waitForFonts() : addFonts();
}

std::size_t releaseArtPages() {
	initResources();
	const char *const sheets[] = {
		":/gui/art/sprite.png",
		":/gui/art/sprite_125x.png",
		":/gui/art/sprite_150x.png",
		":/gui/art/sprite_200x.png",
	};
	std::size_t result = 0;
	const auto release = [&](const char *file) {
		const QResource resource(QString::fromLatin1(file));
		if (resource.isValid() && resource.data()) {
			result += ResidentPages::releaseFilePages(resource.data(), std::size_t(resource.size()));
		}
	};
	for (const auto &font : kFontFiles) {
		release(font.resource);
	}
	for (const char *file : sheets) {
		release(file);
	}
	return result + releaseInstalledFontPages();
}

namespace internal {

void fillStyles(int level, bool retina) {
	initResources();
	const auto layout = layoutFor(level, retina);
	if (layout != layoutAhead) {
		writeLayout(layout);
	}
	layoutAhead = 0;
	if (retina) {
		level = 1;
	}
	fillColors();
	if (level >= 1 && level <= 4) {
		ensureFamilies();
		fillFonts(level);
	}
	fillCopies();
}

} // namespace internal
} // namespace style

// Qt's font database asks fontconfig through this (exported from the program, see CMakeLists.txt):
// the faces read while FontQueriesKept stands are read once.
extern "C" FcPattern *FcFreeTypeQueryFace(const FT_Face face, const FcChar8 *file, unsigned int id,
		FcBlanks *blanks) {
	const auto query = style::fontconfigQueryFace
		? style::fontconfigQueryFace
		: style::fontconfigFunction<style::QueryFace>("FcFreeTypeQueryFace");
	if (!query) {
		return nullptr;
	}
	const auto queries = style::keptQueries;
	const auto stream = face ? face->stream : nullptr;
	if (!queries || !stream || !stream->base) {
		return query(face, file, id, blanks);
	}
	const auto name = QByteArray(file ? reinterpret_cast<const char*>(file) : "");
	for (const auto &kept : queries->kept) {
		if (kept.data == stream->base && kept.size == stream->size && kept.id == id && kept.file == name) {
			return FcPatternDuplicate(kept.pattern);
		}
	}
	const auto result = query(face, file, id, blanks);
	++queries->read;
	if (result) {
		queries->kept.push_back({ stream->base, stream->size, id, name, FcPatternDuplicate(result) });
	}
	return result;
}

namespace style {
namespace {

std::atomic<int> fileFaceMatches = 0;

// The one file a pattern names, or null.
const FcChar8 *onlyFile(FcPattern *pattern) {
	FcChar8 *file = nullptr;
	FcChar8 *second = nullptr;
	if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch
			|| FcPatternGetString(pattern, FC_FILE, 1, &second) != FcResultNoId) {
		return nullptr;
	}
	return file;
}

// fontconfig weighs a font's file before anything else: a face of the file a pattern names beats
// every other font, whatever the rest of the pattern. So matching among that file's faces alone,
// kept in fontconfig's order (installed fonts, then the program's), gives the match among all.
// Qt names its face's file for every font engine it sets up (a size of a family) and reads the
// rendering options from the answer; scoring all the installed fonts each time was most of the
// cost of the fonts of the first window. Null with found unset when no font has the file.
FcPattern *matchAmongFileFaces(FcPattern *pattern, const FcChar8 *file, FcResult *result, bool *found) {
	*found = false;
	const auto faces = FcFontSetCreate();
	if (!faces) {
		return nullptr;
	}
	for (const auto kind : { FcSetSystem, FcSetApplication }) {
		const auto set = FcConfigGetFonts(nullptr, kind);
		for (auto i = 0; set && i != set->nfont; ++i) {
			FcChar8 *fontFile = nullptr;
			if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &fontFile) == FcResultMatch
					&& FcStrCmp(fontFile, file) == 0) {
				FcPatternReference(set->fonts[i]);
				if (!FcFontSetAdd(faces, set->fonts[i])) {
					FcPatternDestroy(set->fonts[i]);
				}
			}
		}
	}
	FcPattern *matched = nullptr;
	if (faces->nfont > 0) {
		*found = true;
		++fileFaceMatches;
		FcFontSet *sets[] = { faces };
		matched = FcFontSetMatch(nullptr, sets, 1, pattern, result);
	}
	FcFontSetDestroy(faces);
	return matched;
}

} // namespace

int fileFaceMatchesRun() {
	return fileFaceMatches.load();
}

} // namespace style

// Every font size Qt draws text of that its first family lacks asks fontconfig which font each
// fallback family stands for, to read its characters: the same family alone each time, a match
// against every installed font. While keepFamilyMatches() holds on this thread, each family is
// matched once (exported from the program like FcFreeTypeQueryFace). A pattern that names one file
// is matched among that file's faces.
extern "C" FcPattern *FcFontMatch(FcConfig *config, FcPattern *pattern, FcResult *result) {
	const auto match = style::fontconfigMatch
		? style::fontconfigMatch
		: style::fontconfigFunction<style::Match>("FcFontMatch");
	if (!match) {
		if (result) {
			*result = FcResultNoMatch;
		}
		return nullptr;
	}
	if (!config && pattern && result) {
		if (const auto file = style::onlyFile(pattern)) {
			auto found = false;
			const auto matched = style::matchAmongFileFaces(pattern, file, result, &found);
			if (found) {
				return matched;
			}
		}
	}
	const auto matches = style::keptMatches;
	FcValue value;
	FcValueBinding binding = FcValueBindingStrong;
	FcChar8 *second = nullptr;
	if (!matches || config || !pattern || !result || FcPatternObjectCount(pattern) != 1
			|| FcPatternGetWithBinding(pattern, FC_FAMILY, 0, &value, &binding) != FcResultMatch
			|| value.type != FcTypeString
			|| FcPatternGetString(pattern, FC_FAMILY, 1, &second) != FcResultNoId) {
		return match(config, pattern, result);
	}
	const auto family = QByteArray(reinterpret_cast<const char*>(value.u.s));
	for (const auto &kept : matches->kept) {
		if (kept.family == family && kept.binding == binding) {
			*result = kept.result;
			return kept.pattern ? FcPatternDuplicate(kept.pattern) : nullptr;
		}
	}
	const auto found = match(config, pattern, result);
	++matches->run;
	matches->kept.push_back({ family, binding, *result, found ? FcPatternDuplicate(found) : nullptr });
	return found;
}
