/*
 * Holds the look, texts and switches of the web view as one set of process-wide values behind
 * static getters and setters. init() fills in defaults once the application object exists, and the
 * setters then replace them one by one. Plain values live in the variables below, while pixmaps
 * are passed through to the shared Resource object. Nothing here takes a lock or announces a
 * change, so a widget that read a value while being built keeps it until it reads again.
 */
#include "pexichatwbconfigure.h"

#include "resource.h"

#include <QApplication>
#include <QFontDatabase>
#include <QResource>
#include <QScreen>

namespace {

// The scale derived from the primary screen's dpi; it counts only while realScale is dbisAuto.
PexiChatWBConfigure::DBIScale screenScale = PexiChatWBConfigure::dbisOne;
// An explicit scale that overrides screenScale, or dbisAuto to follow the screen.
PexiChatWBConfigure::DBIScale realScale = PexiChatWBConfigure::dbisAuto;
bool retina = false;
double retinaFactor = 1.;

QString title;
int titleHeight = 0;
int titleLeft = 0;
int titleRight = 0;
int titleSkip = 0;
QBrush titleBG;
QBrush containerBG;
QColor shadowColor;
QString refreshText;
QString collectText;
QString shareText;
QString channelText;
QString openOutsideText;
QRect geometry;
bool maxsized = false;
int miniWidth = 0;
QString infoOk;
QString infoCancel;
QSize infoBoxSize;
QMargins infoBoxMargins;
QString infoDelete;
QString infoClean;
QString accessToken;
QString webFileText;
QString webFileEmptyText;
QString webFileSuccessText;
QString webFileFailedText;
QString webFileOpenInFolderText;
QString webFileBackText;
QString webFileRedownloadText;
QString webFileMissedText;
QString webFileRemoveAllText;
QString webFileRemoveTipsText;
QString webFileRemoveAllTipsText;
QString pageLoadFailedText;
QString pageCertificateFailedText;
bool storeToPexiShow = true;
bool shareToFriendShow = true;
bool checkChannelShow = false;
bool openOutsideShow = false;
QFont textFont;

} // namespace

// The bounds lie halfway between 96, 120, 144 and 192 dpi, which are 96 times 1, 1.25, 1.5 and 2,
// so a screen gets the nearest step. Each bound belongs to the lower step: 108 still gives
// dbisOne, 109 gives dbisOneAndQuarter, and everything above 168 gives dbisTwo.
PexiChatWBConfigure::DBIScale PexiChatWBConfigure::ScaleForDpi(double dpi) {
	if (dpi <= 108) {
		return dbisOne;
	} else if (dpi <= 132) {
		return dbisOneAndQuarter;
	} else if (dpi <= 168) {
		return dbisOneAndHalf;
	}
	return dbisTwo;
}

namespace {

// Only registers a face with the font database and leaves textFont alone; Qt looks there for
// glyphs that the chosen font lacks.
void addChineseFaceWhereMissing() {
	// The labels the main program sends and most pages are Chinese: on a system without a face for
	// them (only what the package depends on) they would be empty boxes. The client's face fills
	// in there, read in place from the program's data; a system face is left to do it otherwise.
	if (!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty()) {
		return;
	}
	const QResource face(QStringLiteral(":/font/wqy-microhei.ttc"));
	// The bytes can serve as a font directly only if they are stored uncompressed, since data()
	// returns a compressed resource in its packed form. Otherwise the face is loaded by its
	// resource path, which unpacks it.
	const auto inPlace = face.isValid() && face.data() && face.compressionAlgorithm() == QResource::NoCompression;
	// fromRawData makes no copy, so the resource data has to stay in place as long as the font is
	// in use.
	const auto id = inPlace
		? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
			reinterpret_cast<const char*>(face.data()), int(face.size())))
		: QFontDatabase::addApplicationFont(face.fileName());
	// A failure is only logged: the program can run without this face, and only the affected
	// characters suffer.
	if (id < 0) {
		qWarning("web view: the Chinese face could not be added");
	}
}

} // namespace

// Needs a living QApplication, because it asks for screens and loads fonts, and has to run before
// widgets read their sizes and texts. A second call puts the defaults back over whatever the
// setters stored, except for the pixmaps, which it does not touch.
void PexiChatWBConfigure::init() {
	retinaFactor = 1.;
	retina = false;
	screenScale = dbisOne;
	realScale = dbisAuto;
	// Without a screen the scale stays at dbisOne, set above.
	if (const auto screen = QGuiApplication::primaryScreen()) {
		screenScale = ScaleForDpi(screen->logicalDotsPerInch());
	}
	const auto ratio = qApp ? qApp->devicePixelRatio() : 1.;
	// At such a ratio Qt already enlarges every logical pixel, so the explicit scale is pinned to
	// one; following the dpi as well would enlarge things twice. With a ratio of 2 and 144 dpi,
	// screenScale is dbisOneAndHalf but EffectiveScale() returns dbisOne.
	if (ratio > 1.) {
		retina = true;
		retinaFactor = ratio;
		realScale = dbisOne;
	}

	title.clear();
	// The title bar measures are stored as plain numbers, without convertScale.
	titleHeight = 40;
	titleLeft = 5;
	titleRight = 5;
	titleSkip = 5;
	titleBG = QBrush(Qt::lightGray);
	containerBG = QBrush(Qt::white);
	shadowColor = QColor(Qt::gray);
	// The English texts here and below are what shows until the setters supply others.
	refreshText = QStringLiteral("Refresh");
	collectText = QStringLiteral("Collect");
	shareText = QStringLiteral("Share");
	channelText = QStringLiteral("Channel");
	openOutsideText = QStringLiteral("Open Outside");
	// Scaled at this moment, like the info box size and margins below; a later change of scale
	// does not recompute them.
	geometry = QRect(convertScale(10), convertScale(10), convertScale(520), convertScale(850));
	maxsized = false;
	// Stored unscaled, whereas the geometry's width of 520 went through convertScale; keep the two
	// apart when comparing them.
	miniWidth = 520;
	infoOk = QStringLiteral("Ok");
	infoCancel = QStringLiteral("Cancel");
	infoBoxSize = QSize(convertScale(300), convertScale(100));
	infoBoxMargins = QMargins(convertScale(20), convertScale(20), convertScale(22), convertScale(16));
	infoDelete = QStringLiteral("Delete");
	infoClean = QStringLiteral("Clean");
	accessToken.clear();
	webFileText = QStringLiteral("Download History");
	webFileEmptyText = QStringLiteral("Download Empty");
	webFileSuccessText = QStringLiteral("Download succeed");
	webFileFailedText = QStringLiteral("Dwonload failed");
	webFileOpenInFolderText = QStringLiteral("Open in folder");
	webFileBackText = QStringLiteral("Back");
	webFileRedownloadText = QStringLiteral("Download again");
	webFileMissedText = QStringLiteral("File has been moved or deleted");
	webFileRemoveAllText = QStringLiteral("Clean");
	webFileRemoveTipsText = QStringLiteral("Delete this download record?");
	webFileRemoveAllTipsText = QStringLiteral("Clean all download record?");
	pageLoadFailedText = QStringLiteral("This page could not be opened. Check the network, then refresh.");
	pageCertificateFailedText = QStringLiteral("This page could not be opened: the secure connection to the site failed (its certificate is not trusted or not valid).");
	// By default the store and share entries are on, and the channel and open outside entries stay
	// off until switched on.
	storeToPexiShow = true;
	shareToFriendShow = true;
	checkChannelShow = false;
	openOutsideShow = false;

	// If the bundled font fails to load, this default font remains. It may be sized in points, in
	// which case pixelSize() is -1 and callers need a size of their own, as DownloadFileTreeFoot
	// has.
	textFont = QFont();
	const auto id = QFontDatabase::addApplicationFont(QStringLiteral(":/font/OpenSans-Regular.ttf"));
	// The id alone shows that the data was accepted; the family list must also hold something
	// before the font is asked for by name.
	if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty()) {
		textFont = QFont(QStringLiteral("Open Sans"));
		textFont.setPixelSize(convertScale(14));
	}
	addChineseFaceWhereMissing();
}


PexiChatWBConfigure::DBIScale PexiChatWBConfigure::ScreenScale() { return screenScale; }
// Affects later calls of EffectiveScale() only; sizes that init() has already scaled stay as they
// are.
void PexiChatWBConfigure::SetScreenScale(DBIScale scale) { screenScale = scale; }
PexiChatWBConfigure::DBIScale PexiChatWBConfigure::RealScale() { return realScale; }
// Passing dbisAuto hands the choice back to screenScale.
void PexiChatWBConfigure::SetRealScale(DBIScale scale) { realScale = scale; }
bool PexiChatWBConfigure::Retina() { return retina; }
// Sets the flag alone; the factor and the scales do not follow, although init() sets them
// together.
void PexiChatWBConfigure::SetRetina(bool value) { retina = value; }
double PexiChatWBConfigure::RetinaFactor() { return retinaFactor; }
void PexiChatWBConfigure::SetRetinaFactor(double factor) { retinaFactor = factor; }

// An explicit scale wins: with realScale at dbisAuto and screenScale at dbisTwo the result is
// dbisTwo, and with realScale at dbisOne it is dbisOne whatever the screen says.
PexiChatWBConfigure::DBIScale PexiChatWBConfigure::EffectiveScale() {
	return (realScale == dbisAuto) ? screenScale : realScale;
}

QString PexiChatWBConfigure::Title() { return title; }
void PexiChatWBConfigure::SetTitle(const QString &value) { title = value; }
// The pixmap pairs keep nothing in this file: they read and write Resource, and callers get its
// pointer, not a copy.
QPixmap *PexiChatWBConfigure::WindowIcon() { return Resource::ShareInstance()->windowIcon(); }
void PexiChatWBConfigure::SetWindowIcon(QPixmap *icon) { Resource::ShareInstance()->setWindowIcon(icon); }
int PexiChatWBConfigure::TitleHeight() { return titleHeight; }
void PexiChatWBConfigure::SetTitleHeight(int value) { titleHeight = value; }
int PexiChatWBConfigure::TitleLeft() { return titleLeft; }
void PexiChatWBConfigure::SetTitleLeft(int value) { titleLeft = value; }
int PexiChatWBConfigure::TitleRight() { return titleRight; }
void PexiChatWBConfigure::SetTitleRight(int value) { titleRight = value; }
int PexiChatWBConfigure::TitleSkip() { return titleSkip; }
void PexiChatWBConfigure::SetTitleSkip(int value) { titleSkip = value; }
QBrush PexiChatWBConfigure::TitleBG() { return titleBG; }
void PexiChatWBConfigure::SetTitleBG(const QBrush &brush) { titleBG = brush; }
QBrush PexiChatWBConfigure::ContainerBG() { return containerBG; }
void PexiChatWBConfigure::SetContainerBG(const QBrush &brush) { containerBG = brush; }
QColor PexiChatWBConfigure::ShadowColor() { return shadowColor; }
void PexiChatWBConfigure::SetShadowColor(const QColor &color) { shadowColor = color; }
QString PexiChatWBConfigure::TitleRefreshText() { return refreshText; }
void PexiChatWBConfigure::SetTitleRefreshText(const QString &text) { refreshText = text; }
QString PexiChatWBConfigure::TitleCollectText() { return collectText; }
void PexiChatWBConfigure::SetTitleCollectText(const QString &text) { collectText = text; }
QString PexiChatWBConfigure::TitleShareText() { return shareText; }
void PexiChatWBConfigure::SetTitleShareText(const QString &text) { shareText = text; }
QString PexiChatWBConfigure::TitleChannelText() { return channelText; }
void PexiChatWBConfigure::SetTitleChannelText(const QString &text) { channelText = text; }
QString PexiChatWBConfigure::TitleOpenOutsideText() { return openOutsideText; }
void PexiChatWBConfigure::SetTitleOpenOutsideText(const QString &text) { openOutsideText = text; }
QPixmap *PexiChatWBConfigure::TitleChannelLogo() { return Resource::ShareInstance()->channelLogo(); }
void PexiChatWBConfigure::SetTitleChannelLogo(QPixmap *logo) { Resource::ShareInstance()->setChannelLogo(logo); }
QPixmap *PexiChatWBConfigure::TitleMiniIcon() { return Resource::ShareInstance()->miniIcon(); }
void PexiChatWBConfigure::SetTitleMiniIcon(QPixmap *icon) { Resource::ShareInstance()->setMiniIcon(icon); }
QPixmap *PexiChatWBConfigure::TitleMaxIcon() { return Resource::ShareInstance()->maxIcon(); }
void PexiChatWBConfigure::SetTitleMaxIcon(QPixmap *icon) { Resource::ShareInstance()->setMaxIcon(icon); }
QPixmap *PexiChatWBConfigure::TitleRestoreIcon() { return Resource::ShareInstance()->restoreIcon(); }
void PexiChatWBConfigure::SetTitleRestoreIcon(QPixmap *icon) { Resource::ShareInstance()->setRestoreIcon(icon); }
QPixmap *PexiChatWBConfigure::TitleCloseIcon() { return Resource::ShareInstance()->closeIcon(); }
void PexiChatWBConfigure::SetTitleCloseIcon(QPixmap *icon) { Resource::ShareInstance()->setCloseIcon(icon); }
QRect PexiChatWBConfigure::Geometry() { return geometry; }
// Stored as given, with no scaling and no check against miniWidth.
void PexiChatWBConfigure::SetGeometry(const QRect &rect) { geometry = rect; }
bool PexiChatWBConfigure::Maxsized() { return maxsized; }
void PexiChatWBConfigure::SetMaxsized(bool value) { maxsized = value; }
int PexiChatWBConfigure::MiniWidth() { return miniWidth; }
void PexiChatWBConfigure::SetMiniWidth(int width) { miniWidth = width; }
QString PexiChatWBConfigure::InfoOK() { return infoOk; }
void PexiChatWBConfigure::SetInfoOK(const QString &text) { infoOk = text; }
QString PexiChatWBConfigure::InfoCancel() { return infoCancel; }
void PexiChatWBConfigure::SetInfoCancel(const QString &text) { infoCancel = text; }
QSize PexiChatWBConfigure::InfoBoxSize() { return infoBoxSize; }
void PexiChatWBConfigure::SetInfoBoxSize(const QSize &size) { infoBoxSize = size; }
QMargins PexiChatWBConfigure::InfoBoxMargins() { return infoBoxMargins; }
void PexiChatWBConfigure::SetInfoBoxMargins(const QMargins &margins) { infoBoxMargins = margins; }
QString PexiChatWBConfigure::InfoDelete() { return infoDelete; }
void PexiChatWBConfigure::SetInfoDelete(const QString &text) { infoDelete = text; }
QString PexiChatWBConfigure::InfoClean() { return infoClean; }
void PexiChatWBConfigure::SetInfoClean(const QString &text) { infoClean = text; }
// Empty after init() until a token is set.
QString PexiChatWBConfigure::AccessToken() { return accessToken; }
void PexiChatWBConfigure::SetAccessToken(const QString &token) { accessToken = token; }
QString PexiChatWBConfigure::TitleWebFileText() { return webFileText; }
void PexiChatWBConfigure::SetTitleWebFileText(const QString &text) { webFileText = text; }
// DownloadFileTree reads this once in its constructor, so a new text must be set before the view
// is built.
QString PexiChatWBConfigure::WebFileEmptyText() { return webFileEmptyText; }
void PexiChatWBConfigure::SetWebFileEmptyText(const QString &text) { webFileEmptyText = text; }
QString PexiChatWBConfigure::WebFileSuccessText() { return webFileSuccessText; }
void PexiChatWBConfigure::SetWebFileSuccessText(const QString &text) { webFileSuccessText = text; }
QString PexiChatWBConfigure::WebFileFailedText() { return webFileFailedText; }
void PexiChatWBConfigure::SetWebFileFailedText(const QString &text) { webFileFailedText = text; }
QString PexiChatWBConfigure::WebFileOpenInFolderText() { return webFileOpenInFolderText; }
void PexiChatWBConfigure::SetWebFileOpenInFolderText(const QString &text) { webFileOpenInFolderText = text; }
QString PexiChatWBConfigure::WebFileBackText() { return webFileBackText; }
void PexiChatWBConfigure::SetWebFileBackText(const QString &text) { webFileBackText = text; }
QString PexiChatWBConfigure::WebFileRedownloadText() { return webFileRedownloadText; }
void PexiChatWBConfigure::SetWebFileRedownloadText(const QString &text) { webFileRedownloadText = text; }
QString PexiChatWBConfigure::WebFileMissedText() { return webFileMissedText; }
void PexiChatWBConfigure::SetWebFileMissedText(const QString &text) { webFileMissedText = text; }
// Becomes the footer button's label when the footer is built; a later change does not reach an
// existing button.
QString PexiChatWBConfigure::WebFileRemoveAllText() { return webFileRemoveAllText; }
void PexiChatWBConfigure::SetWebFileRemoveAllText(const QString &text) { webFileRemoveAllText = text; }
QString PexiChatWBConfigure::WebFileRemoveTipsText() { return webFileRemoveTipsText; }
void PexiChatWBConfigure::SetWebFileRemoveTipsText(const QString &text) { webFileRemoveTipsText = text; }
QString PexiChatWBConfigure::WebFileRemoveAllTipsText() { return webFileRemoveAllTipsText; }
void PexiChatWBConfigure::SetWebFileRemoveAllTipsText(const QString &text) { webFileRemoveAllTipsText = text; }
QString PexiChatWBConfigure::PageLoadFailedText() { return pageLoadFailedText; }
void PexiChatWBConfigure::SetPageLoadFailedText(const QString &text) { pageLoadFailedText = text; }
QString PexiChatWBConfigure::PageCertificateFailedText() { return pageCertificateFailedText; }
void PexiChatWBConfigure::SetPageCertificateFailedText(const QString &text) { pageCertificateFailedText = text; }
bool PexiChatWBConfigure::TitleStoreToPexiShow() { return storeToPexiShow; }
void PexiChatWBConfigure::SetTitleStoreToPexiShow(bool show) { storeToPexiShow = show; }
bool PexiChatWBConfigure::TitleShareToFriendShow() { return shareToFriendShow; }
void PexiChatWBConfigure::SetTitleShareToFriendShow(bool show) { shareToFriendShow = show; }
bool PexiChatWBConfigure::TitleCheckChannelShow() { return checkChannelShow; }
void PexiChatWBConfigure::SetTitleCheckChannelShow(bool show) { checkChannelShow = show; }
bool PexiChatWBConfigure::TitleOpenOutsideShow() { return openOutsideShow; }
void PexiChatWBConfigure::SetTitleOpenOutsideShow(bool show) { openOutsideShow = show; }
// Has no setter, so init() alone decides the font. Callers get a copy and may change it freely, as
// DownloadFileTree does when it sets its own pixel size for the empty text.
QFont PexiChatWBConfigure::font() { return textFont; }
