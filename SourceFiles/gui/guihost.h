#pragma once

// What the widget layer (inputs, composer, rich text, file dialogs) asks of the application above
// it: the main window's box layer, the main widget, the login screens' server search, the voice
// capture, what link clicks open, and the file dialogs. One host (core/hosts.h), installed by the
// application; until then, and in programs and tests without those parts, the defaults of the
// base class answer, and the stand-in ones say so once in the log.

#include <QObject>
#include <QString>
#include <QStringList>

class QImage;
class QPainter;
class QRect;
class QWidget;

class GuiHost {
public:
	virtual ~GuiHost() = default;

	// Shows a box in a new layer over the main window, which owns it from then on. By default the
	// box becomes a window of its own that is deleted when closed.
	virtual void showBox(QWidget *box);
	// Closes the open box layer (animated); by default nothing.
	virtual void hideBox();
	// The enterprise server search box of the login screens, with the signals eServerSearching()
	// and eServerSelected(); null (the default) when there is none.
	virtual QWidget *createEnterpriseBox();
	// The enterprise name of the current server record; empty by default.
	virtual QString enterpriseName();
	// Gives the keyboard focus to the main widget's right child and activates the window; by
	// default activates the window of from.
	virtual void activateMainWidget(QWidget *from);
	// The process-wide voice capture object, or null (the default) while there is none. Its
	// signals: captureOnStart(), captureOnStop(bool), onUpdate(short,int), onDone(QByteArray,int),
	// onError(), updateCapture().
	virtual QObject *audioCapture();
	// The same, the sound started first if it was not: a recording is about to begin.
	virtual QObject *startAudioCapture();

	// Link clicks. A link of the program's own scheme ("mv://..."); by default nothing opens.
	virtual void openLocalUrl(const QString &url);
	// Asks the user before opening url (the link confirmation box); by default nothing opens.
	virtual void confirmLink(const QString &url);
	// Opens url in the web-view program; false (the default) when that program is not there.
	virtual bool openInWebView(const QString &url);
	virtual void openMentionedPeer(const QString &name, bool showProfile, const QString &startText);
	// Searches the chat of the message item under the mouse for the tag.
	virtual void searchHashtag(const QString &tag);
	virtual void runBotCommand(const QString &command, const QString &text);
	// Opens a file or link with the desktop's own opener (fallback of e-mail links).
	virtual void openWithSystem(const QString &url);
	// Nothing on this machine could open the web address (no web-view program for it and no
	// browser): the user is told. By default nothing is shown.
	virtual void linkNotOpened(const QString &url);

	// Paints the bubble of a service message over rect in the colour the chat background gives
	// (the waiting label's); by default a translucent dark bubble.
	virtual void paintServiceBubble(QPainter &p, const QRect &rect);
	// Rounds the corners of a picture shown in a message as every message picture is (a playing
	// animation's frames); by default with a radius of its own.
	virtual void roundPictureCorners(QImage &image);

	// File dialogs: the window they belong to (none by default) and the dialog itself (by default
	// the toolkit's). mode as in fileDialogRun; the chosen paths, empty when cancelled.
	virtual QWidget *fileDialogParent();
	virtual QStringList runFileDialog(QWidget *parent, const QString &caption, const QString &startFile,
		const QString &filter, int mode);
	// The save dialog that also tells which filter the user chose; by default the toolkit's.
	virtual QString runSaveFileDialog(QWidget *parent, const QString &caption, const QString &startFile,
		const QString &filter, QString *selectedFilter);
};

// The installed host, else the default.
GuiHost &guiHost();
// Not owned; null puts the default back.
void setGuiHost(GuiHost *host);

// What the widget layer tells the application.
class GuiEvents : public QObject {
	Q_OBJECT

public:
	using QObject::QObject;

signals:
	// The folder the file dialogs remember changed (the user settings keep it).
	void fileDialogFolderChanged();
};
GuiEvents *guiEvents();
