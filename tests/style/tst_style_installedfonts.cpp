// The installed copy of a built-in font stands for it only where fontconfig lists that copy and it
// is the same file: any other copy (a table changed, another size, a folder fontconfig does not
// read) leaves the built-in one to be added. Fontconfig here reads a font folder of the test's own.

#include "style/style.h"
#include "style/style_start.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <fontconfig/fontconfig.h>

namespace {

int argc = 1;
char appName[] = "tst_style_installedfonts";
char *argv[] = { appName, nullptr };

enum class Copy {
	Same,
	TableChanged, // a table record's checksum differs, as in another release of the font
	LongerFile,
	FolderNotRead, // the same file where fontconfig does not look
};

struct Case {
	const char *file; // below the installed fonts' folder
	Copy copy;
	const char *family;
	const char *style;
};

const Case kCases[] = {
	{ "open-sans/OpenSans-Regular.ttf", Copy::Same, "Open Sans", "Regular" },
	{ "open-sans/OpenSans-Bold.ttf", Copy::TableChanged, "Open Sans", "Bold" },
	{ "open-sans/OpenSans-Semibold.ttf", Copy::LongerFile, "Open Sans", "Semibold" },
	{ "wqy/wqy-microhei.ttc", Copy::Same, "WenQuanYi Micro Hei", "Regular" },
	{ "liberation/LiberationMono-Regular.ttf", Copy::FolderNotRead, "Liberation Mono", "Regular" },
};

QByteArray builtIn(const char *file) {
	const QResource resource(QStringLiteral(":/gui/art/fonts/") + QFileInfo(QString::fromLatin1(file)).fileName());
	return resource.isValid() && resource.data()
		? QByteArray(reinterpret_cast<const char*>(resource.data()), int(resource.size()))
		: QByteArray();
}

QByteArray copied(const QByteArray &font, Copy copy) {
	auto result = font;
	if (copy == Copy::TableChanged) {
		// The first table record's checksum (offset table of 12 bytes, then tag and checksum).
		result[12 + 4] = char(result[12 + 4] ^ 0x5a);
	} else if (copy == Copy::LongerFile) {
		result.append(QByteArray(4, '\0'));
	}
	return result;
}

} // namespace

class StyleInstalledFontsTest : public QObject {
	Q_OBJECT

private slots:
	void sameListedCopiesStandForBuiltIn();
};

void StyleInstalledFontsTest::sameListedCopiesStandForBuiltIn() {
	QTemporaryDir dir;
	QVERIFY(dir.isValid());
	style::initResources();
	QStringList listed;
	for (const auto &one : kCases) {
		const auto font = builtIn(one.file);
		QVERIFY2(!font.isEmpty(), one.file);
		const auto path = dir.filePath(QString::fromLatin1(one.file));
		QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
		QFile out(path);
		QVERIFY(out.open(QIODevice::WriteOnly));
		const auto bytes = copied(font, one.copy);
		QCOMPARE(out.write(bytes), qint64(bytes.size()));
		if (one.copy != Copy::FolderNotRead) {
			listed.append(QFileInfo(path).absolutePath());
		}
	}
	listed.removeDuplicates();
	QString config = QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig>\n");
	for (const auto &folder : listed) {
		config += QStringLiteral("<dir>%1</dir>\n").arg(folder);
	}
	config += QStringLiteral("<cachedir>%1</cachedir>\n</fontconfig>\n").arg(dir.filePath(QStringLiteral("cache")));
	QFile file(dir.filePath(QStringLiteral("fonts.conf")));
	QVERIFY(file.open(QIODevice::WriteOnly) && file.write(config.toUtf8()) > 0);
	file.close();
	qputenv("FONTCONFIG_FILE", QFile::encodeName(file.fileName()));

	style::setInstalledFontsFolder(dir.path());
	style::loadFontConfiguration();
	QGuiApplication app(argc, argv);
	style::prepareFonts();
	QVERIFY(style::waitForFonts());

	// Every family stands, from one copy or the other.
	const auto families = QFontDatabase().families();
	for (const auto &one : kCases) {
		QVERIFY2(families.contains(QLatin1String(one.family)), one.family);
	}
	// Only the fonts whose copy did not stand were added from the program, each read once.
	QSet<QString> added;
	const auto application = FcConfigGetFonts(nullptr, FcSetApplication);
	for (auto i = 0; application && i != application->nfont; ++i) {
		FcChar8 *family = nullptr;
		FcChar8 *style = nullptr;
		if (FcPatternGetString(application->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch
				&& FcPatternGetString(application->fonts[i], FC_STYLE, 0, &style) == FcResultMatch) {
			added.insert(QString::fromUtf8(reinterpret_cast<const char*>(family)) + QLatin1Char(' ')
				+ QString::fromUtf8(reinterpret_cast<const char*>(style)));
		}
	}
	auto builtInAdded = 0;
	for (const auto &one : kCases) {
		const auto name = QLatin1String(one.family) + QLatin1Char(' ') + QLatin1String(one.style);
		const auto stands = (one.copy == Copy::Same);
		QVERIFY2(added.contains(name) != stands, qPrintable(name));
		builtInAdded += stands ? 0 : 1;
	}
	QCOMPARE(style::builtInFacesRead(), builtInAdded);
	QCOMPARE(application ? application->nfont : 0, builtInAdded);
}

QTEST_APPLESS_MAIN(StyleInstalledFontsTest)
#include "tst_style_installedfonts.moc"
