/*
 * Checks how a mime type is found by name, by file and by bytes, and which answers come from the
 * built-in WebP type rather than the platform database. The samples are 16-byte file beginnings,
 * enough to be recognised by content. byFile() writes them under matching and misleading names to
 * show whether name or content decides, while byData() leaves the name out.
 */
#include "testsupport.h"

#include "core/mime_type.h"

#include <QtTest>

namespace {

// The length is given because the samples contain zero bytes: without it the WebP one would end
// after 5 bytes.
const QByteArray kWebP = QByteArray("RIFF\x24\x00\x00\x00WEBPVP8 ", 16);
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);

// Returns an empty string on failure, which byFile() checks. The file is closed on return, so its
// content is on disk before the type is looked up.
QString writeFile(const TestSupport::TempDir &dir, const QString &name, const QByteArray &data) {
	QFile file(dir.filePath(name));
	if (!file.open(QIODevice::WriteOnly)) {
		return QString();
	}
	file.write(data);
	return file.fileName();
}

} // namespace

// Mime types of the platform database with the built-in WebP type.
class MimeTypeTest : public QObject {
	Q_OBJECT

private slots:
	void byName() {
		const auto webp = mimeTypeInfoForName("image/webp");
		QCOMPARE(webp.kind(), MimeTypeInfo::WebP);
		QCOMPARE(webp.globPatterns(), QStringList{ "*.webp" });
		QCOMPARE(webp.filterString(), QStringLiteral("WebP image (*.webp)"));
		QCOMPARE(webp.name(), QStringLiteral("image/webp"));

		// Another letter case goes to the platform database.
		QCOMPARE(mimeTypeInfoForName("IMAGE/WEBP").kind(), MimeTypeInfo::Platform);

		const auto png = mimeTypeInfoForName("image/png");
		QCOMPARE(png.kind(), MimeTypeInfo::Platform);
		QCOMPARE(png.name(), QStringLiteral("image/png"));
		QVERIFY(png.globPatterns().contains("*.png"));
		QVERIFY(png.filterString().contains("*.png"));

		const auto unknown = mimeTypeInfoForName("application/x-no-such-type");
		QCOMPARE(unknown.kind(), MimeTypeInfo::Platform);
		QVERIFY(unknown.globPatterns().isEmpty());
		QVERIFY(unknown.name().isEmpty());
	}

	void byFile_data() {
		QTest::addColumn<QString>("name");
		QTest::addColumn<QByteArray>("content");
		QTest::addColumn<QString>("expected");

		// For WebP either sign is enough: the extension in any letter case wins over PNG content,
		// and in the next row WebP content wins over a .png name.
		QTest::newRow("extension in capitals, PNG inside") << "photo.WEBP" << kPng << "image/webp";
		QTest::newRow("WebP content, png name") << "photo.png" << kWebP << "image/webp";
		QTest::newRow("WebP content, no extension") << "picture" << kWebP << "image/webp";
		// The mark takes 12 bytes, "RIFF", four more and "WEBP"; 11 bytes cut off its last letter
		// and leave the answer to the platform database.
		QTest::newRow("11 bytes are never WebP") << "short.bin" << kWebP.left(11) << "application/x-riff";
		QTest::newRow("RIFF but not WEBP") << "sound.bin" << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16)
			<< "audio/x-wav";
		QTest::newRow("PNG") << "photo.png" << kPng << "image/png";
		QTest::newRow("text") << "notes.txt" << QByteArray("hello\n") << "text/plain";
	}

	void byFile() {
		QFETCH(QString, name);
		QFETCH(QByteArray, content);
		QFETCH(QString, expected);
		TestSupport::TempDir dir;
		const auto path = writeFile(dir, name, content);
		QVERIFY(!path.isEmpty());
		auto result = mimeTypeInfoForFile(QFileInfo(path)).name();
		if (expected == QLatin1String("audio/x-wav") && result == QLatin1String("audio/vnd.wave")) {
			result = expected; // newer databases name it so
		}
		QCOMPARE(result, expected);
	}

	void webpNameIsNotRead() {
		// A name ending in .webp is enough, even when there is no such file.
		QCOMPARE(mimeTypeInfoForFile(QFileInfo("/nonexistent/photo.Webp")).kind(), MimeTypeInfo::WebP);
		QCOMPARE(mimeTypeInfoForFile(QFileInfo("/nonexistent/photo.png")).name(), QStringLiteral("image/png"));
	}

	void byData() {
		QCOMPARE(mimeTypeInfoForData(kWebP).kind(), MimeTypeInfo::WebP);
		QCOMPARE(mimeTypeInfoForData(kWebP.left(12)).kind(), MimeTypeInfo::WebP);
		// The same limit without a file: 12 bytes are enough, 11 are not, and empty data also goes
		// to the platform database.
		QCOMPARE(mimeTypeInfoForData(kWebP.left(11)).kind(), MimeTypeInfo::Platform);
		QCOMPARE(mimeTypeInfoForData(kPng).name(), QStringLiteral("image/png"));
		QCOMPARE(mimeTypeInfoForData(QByteArray()).kind(), MimeTypeInfo::Platform);
	}
};

QTEST_GUILESS_MAIN(MimeTypeTest)
#include "tst_mimetype.moc"
