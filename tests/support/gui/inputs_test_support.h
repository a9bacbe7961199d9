// What the input tests share: texts made of code points, typing as an input method commits,
// pasting, counting document images, the chat screen as the composer sees it, and a capture
// object with the microphone's signal contract.
#pragma once

#include "gui/inputs/messagefield.h"
#include "gui/text/text_links.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace InputsTest {

inline QString fromCodePoints(std::initializer_list<uint32> codePoints) {
	QString result;
	for (const auto codePoint : codePoints) {
		const char32_t value = codePoint;
		result += QString::fromUcs4(&value, 1);
	}
	return result;
}

// Text an input method commits, as emoji and other scripts arrive from one.
inline void commit(QWidget *widget, const QString &text) {
	QInputMethodEvent event;
	event.setCommitString(text);
	QApplication::sendEvent(widget, &event);
}

inline void paste(QWidget *widget, const QString &text) {
	QApplication::clipboard()->setText(text);
	QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
}

// True when the key was taken (not left to the parent).
inline bool sendKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
	QKeyEvent e(QEvent::KeyPress, key, modifiers);
	QApplication::sendEvent(widget, &e);
	return e.isAccepted();
}

inline int imageCount(const QTextDocument *document) {
	auto result = 0;
	for (auto block = document->begin(); block.isValid(); block = block.next()) {
		for (auto i = block.begin(); !i.atEnd(); ++i) {
			if (i.fragment().charFormat().isImageFormat()) {
				result += i.fragment().length();
			}
		}
	}
	return result;
}

struct RecordDone {
	QByteArray data;
	int samples = 0;
	QString peer;
};

// The chat screen as the field, the composer and the bar see it: it answers as set and records
// what reaches it.
class ChatScreen : public MessageFieldDelegate {
public:
	void onFieldUploadImage(const QImage &image, PrepareMediaType type, const QString &text, bool flag) override {
		images.push_back(image);
		imageTexts.push_back(text);
		types.push_back(type);
	}
	void onFieldUploadFile(const QString &path, PrepareMediaType type, bool flag) override {
		files.push_back(path);
		types.push_back(type);
	}
	void fieldSend(bool ctrlShiftEnter) override {
		sends.push_back(ctrlShiftEnter);
	}
	void fieldCancel() override {
		calls << "cancel";
	}
	void fieldTabbed() override {
	}
	void fieldResized() override {
		++resizes;
	}
	void fieldFocused() override {
	}
	void fieldTextChanged() override {
		calls << "text";
	}
	void fieldPreviewParse() override {
	}
	void fieldPreviewCheck() override {
	}
	void fieldScrolled() override {
	}
	void fieldCursorChanged() override {
	}
	void fieldContentChanged() override {
	}
	void documentClicked() override {
		calls << "document";
	}
	void photoClicked() override {
		calls << "photo";
	}
	void screenShotClicked() override {
		calls << "screenshot";
	}
	void atClicked() override {
		calls << "at";
	}
	bool isGroupChat() override {
		return mention;
	}
	void videoCallClicked() override {
	}
	bool canStartCall() override {
		return videoCall;
	}
	void sendClicked() override {
		calls << "send";
	}
	void muteUnmuteClicked() override {
	}
	void groupVoteClicked() override {
	}
	void groupReviewClicked() override {
	}
	bool isGroupChatForTools() override {
		return voteReview;
	}
	QString fieldPeer() override {
		return peer;
	}
	void recordDone(const QByteArray &data, int samples, const QString &text, const QString &peer) override {
		done.push_back({ data, samples, peer });
	}
	void recordUnavailable() override {
		++unavailable;
	}
	void botMenuUrlClicked(const QString &url) override {
		if (forward) {
			MessageFieldDelegate::botMenuUrlClicked(url);
		}
		urls << url;
	}
	void botMenuTextClicked(const QString &text) override {
		texts << text;
	}

	bool mention = false;
	bool videoCall = false;
	bool voteReview = false;
	bool forward = false; // bot links go on the default path
	QString peer = "ann@example.org";

	QList<QImage> images;
	QStringList imageTexts;
	QStringList files;
	QList<PrepareMediaType> types;
	QList<bool> sends;
	QStringList calls;
	QList<RecordDone> done;
	QStringList urls;
	QStringList texts;
	int resizes = 0;
	int unavailable = 0;
};

// The capture object's signal contract without a microphone: it records the commands and the
// test plays the progress.
class Capture : public QObject {
	Q_OBJECT

public:
	Capture() {
		connect(this, &Capture::captureOnStart, [this] { ++starts; });
		connect(this, &Capture::captureOnStop, [this](bool needResult) { stops.push_back(needResult); });
	}

	int starts = 0;
	QList<bool> stops;

signals:
	void captureOnStart();
	void captureOnStop(bool needResult);
	void onUpdate(short level, int samples);
	void onDone(QByteArray data, int samples);
	void onError();
	void onNoDevice();
	void updateCapture();
};

} // namespace InputsTest
