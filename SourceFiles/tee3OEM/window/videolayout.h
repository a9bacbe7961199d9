#pragma once

// The video of a meeting: Tee3VideoWidget owns a native X11 child window the engine renders one
// camera into; VideoRenderWidget is a member's tile (video and name label); VideoLayout arranges
// the tiles as squares in a grid.

#include "avd/avd_sdk.h"

#include <QLabel>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include <functional>

typedef struct _XDisplay Display;

class Tee3VideoWidget : public QWidget {
	Q_OBJECT

public:
	explicit Tee3VideoWidget(QWidget *parent = nullptr);
	~Tee3VideoWidget() override;

	// (Re)makes the native window at the widget's size and a render into it; false without a
	// display, a 24-bit TrueColor visual or a render (the widget then shows no video).
	bool createRender();
	void resizeRender(int width, int height);
	tee3::avd::RenderHandle renderHandle() const {
		return _render;
	}
	unsigned long nativeWindow() const {
		return _nativeWindow;
	}

private:
	void releaseNative();
	void keepNativeSize();

	tee3::avd::RenderHandle _render = nullptr;
	unsigned long _nativeWindow = 0;
	unsigned long _ownWindow = 0; // the toolkit's window of the widget, as the render's parent
	Display *_display = nullptr;
};

class VideoRenderWidget : public QWidget {
	Q_OBJECT

public:
	VideoRenderWidget(const QString &prefix, const QString &name, QWidget *parent = nullptr);
	~VideoRenderWidget() override;

	void setVideoWidget(QWidget *video);
	void raiseChildren();
	void setNameHidden(bool hidden) {
		_nameHidden = hidden;
	}
	QWidget *videoWidget() const {
		return _video;
	}
	QString labelText() const {
		return _nameLabel.text();
	}

protected:
	void resizeEvent(QResizeEvent *e) override;
	bool eventFilter(QObject *watched, QEvent *e) override;

private:
	void fitVideo();

	QString _prefix;
	QString _name;
	bool _nameHidden = false;
	QLabel _nameLabel;
	int _labelWidth = 0;
	QWidget *_video = nullptr;
};

class VideoLayout : public QWidget {
	Q_OBJECT

public:
	VideoLayout(QWidget *parent, bool conference);
	~VideoLayout() override;

	Tee3VideoWidget *createVideoWidget(QString userId);
	void addVideoWidget(QString userId, QWidget *video);
	void removeVideoWidget(QString userId);
	// The name of a member who is no user of the chat service (another program's member), by id.
	void setNameSource(std::function<QString(const QString &)> source) {
		_nameSource = std::move(source);
	}

	QStringList members() const {
		return _members;
	}
	VideoRenderWidget *tile(const QString &userId) const {
		return static_cast<VideoRenderWidget *>(_tiles.value(userId));
	}

public slots:
	void onSwitchFormat();

protected:
	void resizeEvent(QResizeEvent *e) override;

private:
	void relayout();

	QStringList _members;
	QMap<QString, QWidget *> _tiles;
	std::function<QString(const QString &)> _nameSource;
	// Where the tiles that went lately stood, and when they went: a member's pictures made anew (its
	// connection renewed, a sound device back) take their place again.
	struct Gone {
		QString after; // the member whose tile stood before it, empty for the first place
		qint64 at = 0;
	};
	QMap<QString, Gone> _gone;
};
