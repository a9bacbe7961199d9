#pragma once

// A main window for box tests: a plain widget with the box layer the main window would own, the
// box host installed in its place, and helpers to finish fades and find what a box shows.

#include "guitestsupport.h"
#include "testsupport.h"

#include "boxes/abstractbox.h"
#include "boxes/boxhost.h"
#include "boxes/layerwidget.h"
#include "core/navigation.h"
#include "gui/guihost.h"
#include "gui/text/text.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVector>
#include <QtTest>

#include <functional>
#include <memory>

namespace BoxTest {

// The program above the boxes as a test records it: the box host and the navigation in one, noting
// the profiles shown and the chats opened, the profiles and back steps in their order, and the
// meetings started; a box asking whether there is a way back hears backAvailable. Installed with
// setBoxHost and setNavigation; what it does not record answers as the defaults.
class RecordingHost : public BoxHost, public Navigation {
public:
	struct Meeting {
		QString name;
		QString group;
		QStringList members;
	};

	void showPeerProfile(const QString &peer) override {
		profiles.append(peer);
		steps.append(QStringLiteral("profile ") + peer);
	}
	bool canGoBack() const override {
		return backAvailable;
	}
	void goBack() override {
		steps.append(QStringLiteral("back"));
	}
	void showPeerHistory(const QString &peer, const QString &) override {
		chats.append(peer);
	}
	void hideSettings() override {
	}
	void startVideoMeeting(const QString &name, const QString &, const QStringList &members, bool,
			const QString &group) override {
		meetings.append({ name, group, members });
	}
	void clear() {
		profiles.clear();
		steps.clear();
		chats.clear();
		meetings.clear();
	}

	bool backAvailable = false;
	QStringList profiles;
	QStringList steps; // profiles shown and back steps, in order
	QStringList chats;
	QVector<Meeting> meetings;
};

class Window {
public:
	explicit Window(QSize size = QSize(800, 640)) {
		widget.resize(size);
		widget.setAutoFillBackground(true);
		widget.setPalette(QPalette(QColor(222, 228, 232)));
		layer = std::make_unique<WindowBoxLayer>(&widget);
		setMainBoxLayer(layer.get());
		widget.show();
	}
	~Window() {
		layer.reset();
		setMainBoxLayer(nullptr);
	}

	BackgroundWidget *open() const {
		return layer->layer();
	}

	QWidget widget;
	std::unique_ptr<WindowBoxLayer> layer;
};

// Ends the running fade of the open layer at once and lets the queued work run.
inline void finishFade(const Window &window) {
	if (const auto layer = window.open()) {
		layer->animStep(1000.);
	}
	QCoreApplication::processEvents();
}

// Lets deferred deletions and zero timers run.
inline void settle() {
	for (auto i = 0; i != 3; ++i) {
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QCoreApplication::processEvents();
	}
}

// A point over the text's first link in a box whose text starts at the box padding; (-1, -1) when
// the text has none.
inline QPoint linkPoint(const QWidget *box, const Text &text, int textWidth) {
	const auto was = setTextStyle(&st::boxTextStyle);
	QPoint result(-1, -1);
	for (auto y = 0; y < 400 && result.x() < 0; y += 2) {
		for (auto x = 0; x < textWidth; x += 2) {
			if (text.linkAt(x, y, textWidth, Qt::AlignLeft)) {
				result = QPoint(x + st::boxPadding.left(), y + st::boxPadding.top());
				break;
			}
		}
	}
	setTextStyle(was);
	return result;
}

// The update's outcomes as the boxes' host reports them (its updateSource), emitted by the test.
class UpdateSource : public QObject {
	Q_OBJECT

signals:
	void updateChecking();
	void updateLatest();
	void updateDownloading(qint64 ready, qint64 total);
	void updateReady();
	void updateFailed();
};

// Records the addresses the desktop would open, per scheme.
class UrlRecorder : public QObject {
	Q_OBJECT

public:
	explicit UrlRecorder(const QStringList &schemes) : _schemes(schemes) {
		for (const auto &scheme : _schemes) {
			QDesktopServices::setUrlHandler(scheme, this, "open");
		}
		// A web page goes to the desktop's opener program where there is one (so that its failure
		// is seen), past these handlers: the recorder stands for the desktop, so none is found.
		if (_schemes.contains(QStringLiteral("http")) || _schemes.contains(QStringLiteral("https"))) {
			_path = qgetenv("PATH");
			qputenv("PATH", QFile::encodeName(_noOpener.path()));
		}
	}
	~UrlRecorder() override {
		for (const auto &scheme : _schemes) {
			QDesktopServices::unsetUrlHandler(scheme);
		}
		if (!_path.isNull()) {
			qputenv("PATH", _path);
		}
	}

	QStringList opened;

public slots:
	void open(const QUrl &url) {
		opened.push_back(url.toString());
	}

private:
	QStringList _schemes;
	QTemporaryDir _noOpener;
	QByteArray _path;
};

// File dialogs answered by the test: every dialog gets what answer() returns (an empty list:
// cancelled). Installed for the object's life.
class DialogAnswers : public GuiHost {
public:
	explicit DialogAnswers(std::function<QStringList()> answer) : _answer(std::move(answer)) {
		setGuiHost(this);
	}
	~DialogAnswers() override {
		setGuiHost(nullptr);
	}
	QStringList runFileDialog(QWidget *parent, const QString &caption, const QString &startFile, const QString &filter,
		int mode) override {
		return _answer();
	}

private:
	std::function<QStringList()> _answer;
};

} // namespace BoxTest
