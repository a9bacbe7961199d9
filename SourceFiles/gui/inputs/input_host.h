// What the inputs and the composer reach above the widget layer: the main window's box layer, the
// main widget, the login screens' server search, the server record and the voice capture. The
// application installs its own handlers; without them these defaults apply.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

class InputHost {
public:
	virtual ~InputHost() = default;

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
};

// Installs handlers (not owned); null restores the defaults.
void setInputHost(InputHost *host);
InputHost &inputHost();
