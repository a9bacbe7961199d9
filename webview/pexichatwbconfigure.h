#pragma once

// The web-view program's settings: screen scale, texts, colours, sizes, the window rectangle, the
// title button switches and the access token. Defaults at start; the main program overwrites them
// with "config" frames and the "update..." events; nothing is saved.

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <cmath>

class QPixmap;

class PexiChatWBConfigure {
public:
	enum DBIScale {
		dbisAuto = 0,
		dbisOne = 1,
		dbisOneAndQuarter = 2,
		dbisOneAndHalf = 3,
		dbisTwo = 4,
		dbisScaleCount = 5,
	};

	// Screen scale, device pixel ratio, every default and the text font; needs the application.
	static void init();

	static DBIScale ScreenScale();
	static void SetScreenScale(DBIScale scale);
	static DBIScale RealScale();
	static void SetRealScale(DBIScale scale);
	static bool Retina();
	static void SetRetina(bool retina);
	static double RetinaFactor();
	static void SetRetinaFactor(double factor);
	// The real scale, or the screen scale while the real one is dbisAuto.
	static DBIScale EffectiveScale();
	// The scale level of a screen's logical dots per inch.
	static DBIScale ScaleForDpi(double dpi);

	static QString Title();
	static void SetTitle(const QString &title);
	static QPixmap *WindowIcon();
	static void SetWindowIcon(QPixmap *icon);
	static int TitleHeight();
	static void SetTitleHeight(int height);
	static int TitleLeft();
	static void SetTitleLeft(int left);
	static int TitleRight();
	static void SetTitleRight(int right);
	static int TitleSkip();
	static void SetTitleSkip(int skip);
	static QBrush TitleBG();
	static void SetTitleBG(const QBrush &brush);
	static QBrush ContainerBG();
	static void SetContainerBG(const QBrush &brush);
	static QColor ShadowColor();
	static void SetShadowColor(const QColor &color);
	static QString TitleRefreshText();
	static void SetTitleRefreshText(const QString &text);
	static QString TitleCollectText();
	static void SetTitleCollectText(const QString &text);
	static QString TitleShareText();
	static void SetTitleShareText(const QString &text);
	static QString TitleChannelText();
	static void SetTitleChannelText(const QString &text);
	static QString TitleOpenOutsideText();
	static void SetTitleOpenOutsideText(const QString &text);
	static QPixmap *TitleChannelLogo();
	static void SetTitleChannelLogo(QPixmap *logo);
	static QPixmap *TitleMiniIcon();
	static void SetTitleMiniIcon(QPixmap *icon);
	static QPixmap *TitleMaxIcon();
	static void SetTitleMaxIcon(QPixmap *icon);
	static QPixmap *TitleRestoreIcon();
	static void SetTitleRestoreIcon(QPixmap *icon);
	static QPixmap *TitleCloseIcon();
	static void SetTitleCloseIcon(QPixmap *icon);
	static QRect Geometry();
	static void SetGeometry(const QRect &rect);
	static bool Maxsized();
	static void SetMaxsized(bool maximized);
	static int MiniWidth();
	static void SetMiniWidth(int width);
	static QString InfoOK();
	static void SetInfoOK(const QString &text);
	static QString InfoCancel();
	static void SetInfoCancel(const QString &text);
	static QSize InfoBoxSize();
	static void SetInfoBoxSize(const QSize &size);
	static QMargins InfoBoxMargins();
	static void SetInfoBoxMargins(const QMargins &margins);
	static QString InfoDelete();
	static void SetInfoDelete(const QString &text);
	static QString InfoClean();
	static void SetInfoClean(const QString &text);
	static QString AccessToken();
	static void SetAccessToken(const QString &token);
	static QString TitleWebFileText();
	static void SetTitleWebFileText(const QString &text);
	static QString WebFileEmptyText();
	static void SetWebFileEmptyText(const QString &text);
	static QString WebFileSuccessText();
	static void SetWebFileSuccessText(const QString &text);
	static QString WebFileFailedText();
	static void SetWebFileFailedText(const QString &text);
	static QString WebFileOpenInFolderText();
	static void SetWebFileOpenInFolderText(const QString &text);
	static QString WebFileBackText();
	static void SetWebFileBackText(const QString &text);
	static QString WebFileRedownloadText();
	static void SetWebFileRedownloadText(const QString &text);
	static QString WebFileMissedText();
	static void SetWebFileMissedText(const QString &text);
	static QString WebFileRemoveAllText();
	static void SetWebFileRemoveAllText(const QString &text);
	static QString WebFileRemoveTipsText();
	static void SetWebFileRemoveTipsText(const QString &text);
	static QString WebFileRemoveAllTipsText();
	static void SetWebFileRemoveAllTipsText(const QString &text);
	// What the view shows in place of a page that did not load, and of one whose certificate failed.
	static QString PageLoadFailedText();
	static void SetPageLoadFailedText(const QString &text);
	static QString PageCertificateFailedText();
	static void SetPageCertificateFailedText(const QString &text);

	static bool TitleStoreToPexiShow();
	static void SetTitleStoreToPexiShow(bool show);
	static bool TitleShareToFriendShow();
	static void SetTitleShareToFriendShow(bool show);
	static bool TitleCheckChannelShow();
	static void SetTitleCheckChannelShow(bool show);
	static bool TitleOpenOutsideShow();
	static void SetTitleOpenOutsideShow(bool show);

	// The text font chosen at start ("Open Sans" at 14 pixels, scaled), or the toolkit's default.
	static QFont font();

	// A size in unscaled pixels at the effective scale.
	template <typename T>
	static T convertScale(T v) {
		switch (EffectiveScale()) {
		case dbisOneAndQuarter: return T(std::round(double(v) * 1.25 - 0.01));
		case dbisOneAndHalf: return T(std::round(double(v) * 1.5 - 0.01));
		case dbisTwo: return T(v * 2);
		default: return v;
		}
	}
};

template <typename T>
inline T convertScale(T v) {
	return PexiChatWBConfigure::convertScale(v);
}
