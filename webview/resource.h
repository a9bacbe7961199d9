#pragma once

// The pictures of the web-view program, made once from the compiled-in resources in the variant
// that suits the screen ("@2x" on a high-density screen, a scaled copy at 125, 150 or 200 %) and
// shared by every window and row until the process ends.

#include <QList>
#include <QString>

class QPixmap;

class Resource {
public:
	static Resource *ShareInstance();

	// Loads the six window pictures that are still unset.
	void init();

	QPixmap *channelLogo();
	QPixmap *miniIcon();
	QPixmap *maxIcon();
	QPixmap *restoreIcon();
	QPixmap *closeIcon();
	QPixmap *windowIcon();
	// The previous picture is kept alive (callers may still hold it), never handed back.
	void setChannelLogo(QPixmap *pixmap);
	void setMiniIcon(QPixmap *pixmap);
	void setMaxIcon(QPixmap *pixmap);
	void setRestoreIcon(QPixmap *pixmap);
	void setCloseIcon(QPixmap *pixmap);
	void setWindowIcon(QPixmap *pixmap);
	void setFileEmptyLogo(QPixmap *pixmap);

	QPixmap *fileEmptyLog();
	QPixmap *fileHistoryDeleteIcon();
	QPixmap *pptIcon();
	QPixmap *docIcon();
	QPixmap *xlsIcon();
	QPixmap *pdfIcon();
	QPixmap *rarIcon();
	QPixmap *audioIcon();
	QPixmap *videoIcon();
	QPixmap *imgIcon();
	QPixmap *txtIcon();
	QPixmap *otherIcon();
	QPixmap *pptGrayIcon();
	QPixmap *docGrayIcon();
	QPixmap *xlsGrayIcon();
	QPixmap *pdfGrayIcon();
	QPixmap *rarGrayIcon();
	QPixmap *audioGrayIcon();
	QPixmap *videoGrayIcon();
	QPixmap *imgGrayIcon();
	QPixmap *txtGrayIcon();
	QPixmap *otherGrayIcon();

	// One picture of ":/gui/icons/" (window and download view) or ":/art/" (file types) by name,
	// in the variant for this screen; a picture that cannot be read is empty.
	static QPixmap *loadIcon(const QString &name);
	static QPixmap *loadArt(const QString &name);

private:
	Resource() = default;
	QPixmap *windowPicture(QPixmap *&field);
	QPixmap *&replace(QPixmap *&field, QPixmap *pixmap);

	QPixmap *_channelLogo = nullptr;
	QPixmap *_miniIcon = nullptr;
	QPixmap *_maxIcon = nullptr;
	QPixmap *_restoreIcon = nullptr;
	QPixmap *_closeIcon = nullptr;
	QPixmap *_windowIcon = nullptr;
	QPixmap *_fileEmptyLogo = nullptr;
	QPixmap *_pptIcon = nullptr;
	QPixmap *_docIcon = nullptr;
	QPixmap *_xlsIcon = nullptr;
	QPixmap *_pdfIcon = nullptr;
	QPixmap *_rarIcon = nullptr;
	QPixmap *_audioIcon = nullptr;
	QPixmap *_videoIcon = nullptr;
	QPixmap *_imgIcon = nullptr;
	QPixmap *_txtIcon = nullptr;
	QPixmap *_otherIcon = nullptr;
	QPixmap *_pptGrayIcon = nullptr;
	QPixmap *_docGrayIcon = nullptr;
	QPixmap *_xlsGrayIcon = nullptr;
	QPixmap *_pdfGrayIcon = nullptr;
	QPixmap *_rarGrayIcon = nullptr;
	QPixmap *_audioGrayIcon = nullptr;
	QPixmap *_videoGrayIcon = nullptr;
	QPixmap *_imgGrayIcon = nullptr;
	QPixmap *_txtGrayIcon = nullptr;
	QPixmap *_otherGrayIcon = nullptr;
	QPixmap *_fileHistoryDeleteIcon = nullptr;
	QList<QPixmap*> _replaced;
};
