#pragma once

// The process-wide registry of the client (App::): the application object, the main window and its
// main widget, the quitting mark, the chat histories and small shared helpers. For now it holds
// what the application shell needs; the data registry grows here.

#include "core/types.h"

#include <QImage>
#include <QPixmap>
#include <QString>

class Application;
class TWindow;
class MainWidget;
class Histories;
class FileUploader;
class AudioData;

namespace App {

// The running application object; null before its constructor registered it and after its
// destructor cleared the registration.
Application *application();
void setApplication(Application *application);

// The main window, or null before it exists and after it is gone.
TWindow *mainWindow();
inline TWindow *wnd() {
	return mainWindow();
}
// The main widget of the main window, or null while there is none.
MainWidget *mainWidget();
// The application's file uploader; null without an application.
FileUploader *fileUploader();

Histories &allHistories();

// The voice-note record of an id, made (empty) on the first request; kept until all media are
// released.
AudioData *audioRecord(const QString &id);

// Loads what every window draws with for the current scale; runs before the main window exists.
void initMedia();
// Drops the histories and the text-link state; with all also what initMedia loaded.
void releaseMedia(bool all = true);
// The shared sprite sheet of the scale in effect.
const QPixmap &spriteSheet();

bool isQuitting();
void setQuitting();
// Marks the program as quitting, closes the main window and ends the event loop; nothing when
// already quitting. main does not enter the event loop when the mark is set before it.
void quitApplication();

// The platform word of this client, "desktop.lnx".
QString platformResourceName();
// The XMPP resource of this installation: the platform word, "." and 32 lower-case hex digits of
// the MD5 of the first running non-loopback interface's hardware address (a per-run text when
// there is none) followed by the working folder.
QString resource();

// Pictures from bytes or from a file, through the one image reader (storage/imagereader.h): format
// hint in and detected format out, transparency flattened onto white when opaque, animated told.
QImage readImage(const QByteArray &data, QByteArray *format = nullptr, bool opaque = false, bool *animated = nullptr);
QImage loadImageFile(const QString &path, QByteArray *format = nullptr, bool opaque = false, bool *animated = nullptr,
	QByteArray *content = nullptr);

// MD5 of the text's UTF-8 bytes, 32 lower-case hex digits.
QString hashMd5Hex(const QString &text);
// name, or name + " (2)", " (3)"... the first that does not exist in folder.
QString uniqueFileName(const QString &folder, const QString &name);
// The text's UTF-8 bytes in base64, written as lower-case hex digits.
QString base64HexText(const QString &text);

// Messages being sent that are to be kept in the user's cloud disk once sent (id -> value); the
// sender takes the mark when the message has gone out.
void storeToPexiCloud(const QString &messageId, quint64 value);
bool takeStoreToPexiCloud(const QString &messageId, quint64 *value = nullptr);

} // namespace App
