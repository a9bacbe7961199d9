#pragma once

// A chat background chosen from the gallery: its full picture downloads while the old background
// stays drawn, and becomes the chat background once it is in. One download at a time: a new choice
// replaces the one under way.

#include "boxes/backgroundbox.h"

#include <QImage>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

class ChatBackgroundLoader : public QObject {
	Q_OBJECT

public:
	explicit ChatBackgroundLoader(QObject *parent = nullptr);
	~ChatBackgroundLoader() override;

	void start(const WallPaper &paper);
	// From the choice until the picture is taken or the download failed.
	bool loading() const {
		return _loading;
	}
	// The picture is in and waits to be taken.
	bool arrived() const {
		return _loading && !_picture.isNull();
	}
	int id() const {
		return _paper.id;
	}
	// The chosen background's thumbnail, shown while its picture downloads.
	const QImage &thumb() const {
		return _paper.thumb;
	}
	// The arrived picture; the loading ends.
	QImage take();

signals:
	// The picture arrived, or the download failed and the old background stays.
	void finished();

private:
	void done(QNetworkReply *reply);

	QNetworkAccessManager *_manager = nullptr;
	QPointer<QNetworkReply> _reply;
	WallPaper _paper;
	QImage _picture;
	bool _loading = false;
};

// Tells the screens that preview the chosen chat background (the settings page) to draw it again:
// after a choice, and once its picture is in or failed.
class ChatBackgroundPreview : public QObject {
	Q_OBJECT

public:
	using QObject::QObject;

signals:
	void changed();
};

// The program's one chat background download (ChatBackgroundLoader). The picture that arrives is
// the registry's chat background at once, and the preview is told (preview()).
namespace ChatBackground {

ChatBackgroundPreview *preview();

// The built-in background (or one without a picture to fetch) at once, else a download; the
// preview is told either way.
void apply(const WallPaper &paper);
bool loading();
// The chosen background's thumbnail while its picture downloads, else null.
QImage loadingThumb();
// An arrived picture becomes the chat background.
void takeArrived();
// Drops the download under way (the signed-in screens go).
void cancel();

} // namespace ChatBackground
