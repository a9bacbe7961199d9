#pragma once

// The short-text boxes: a question with confirm and cancel (ConfirmBox), a message with one button
// (InformBox), the question before a link opens (ConfirmLinkBox) or a failed message is sent again
// (ResendComfirmBox), a tip that may lock the window (TipsMessageBox) and a picture with a caption
// (ShowQPixmapBox). Their texts may hold links, tracked under the mouse and opened on click.

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"
#include "gui/text/text.h"

#include <functional>

using ConfirmBoxCallback = std::function<void(const QString &)>;

class Painter;
struct TextParseOptions;

// The text of a one-text box, under the box padding: its height, its links followed under the mouse
// and opened on release, its painting.
class BoxText {
public:
	explicit BoxText(QWidget *box);

	void setText(const QString &text, const TextParseOptions &options);
	const Text &text() const {
		return _text;
	}
	int height() const {
		return _height;
	}

	void mouseMove(const QPoint &globalPos);
	void mousePress(const QPoint &globalPos);
	void mouseRelease(const QPoint &globalPos, Qt::MouseButton button);
	void leave();
	void paint(Painter &p) const;

private:
	void updateHover();

	QWidget *_box = nullptr;
	Text _text;
	int _width = 0;
	int _height = 0;
	QPoint _lastMousePos;
	TextLinkPtr _myLink;
};

// Opens a link clicked in a box: http, https and e-mail addresses at once, anything else only
// after the user confirmed it in the link confirmation box.
void openBoxTextLink(const TextLinkPtr &link, Qt::MouseButton button);

class ConfirmBox : public AbstractBox {
	Q_OBJECT

public:
	ConfirmBox(const QString &text, const QString &doneText = QString(),
		const style::BoxButton &doneStyle = st::defaultBoxButton, const QString &cancelText = QString(),
		const style::BoxButton &cancelStyle = st::cancelBoxButton);
	ConfirmBox(const QString &text, ConfirmBoxCallback confirmedCallback, ConfirmBoxCallback cancelledCallback,
		const QString &doneText = QString(), const style::BoxButton &doneStyle = st::defaultBoxButton,
		const QString &cancelText = QString(), const style::BoxButton &cancelStyle = st::cancelBoxButton);
	// The one-button form of InformBox.
	ConfirmBox(const QString &text, const QString &doneText, const style::BoxButton &doneStyle, bool informative);

	void hideChildren() override;
	void showChildren() override;

	const Text &text() const {
		return _body.text();
	}
	int textHeight() const {
		return _body.height();
	}
	BoxButton *confirmButton() {
		return &_confirm;
	}
	BoxButton *cancelButton() {
		return &_cancel;
	}
	bool informative() const {
		return _informative;
	}

signals:
	void confirmed();
	void cancelled();
	void cancelPressed();

public slots:
	void onCancel();
	void onConfirmed();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void onCloseClicked() override;

private:
	void init(const QString &text);

	bool _informative = false;
	BoxText _body;
	BoxButton _confirm;
	BoxButton _cancel;
	ConfirmBoxCallback _confirmedCallback;
	ConfirmBoxCallback _cancelledCallback;
};

class InformBox : public ConfirmBox {
	Q_OBJECT

public:
	explicit InformBox(const QString &text, const QString &doneText = QString(),
		const style::BoxButton &doneStyle = st::defaultBoxButton);
};

class ConfirmLinkBox : public ConfirmBox {
	Q_OBJECT

public:
	explicit ConfirmLinkBox(const QString &url);

	const QString &url() const {
		return _url;
	}

	// False for a link the desktop's handler must not get: a local file that could run as a
	// program (the check of received files), or a file on another machine that cannot be checked.
	static bool opensWithDesktop(const QString &url);

public slots:
	void onOpenLink();

private:
	QString _url;
};

class ResendComfirmBox : public ConfirmBox {
	Q_OBJECT

public:
	ResendComfirmBox(const QString &text, const QString &doneText = QString(), const QString &cancelText = QString());

	void setPeerMsg(const QString &peer, const QString &msgId);

signals:
	void confirmed(const QString &peer, const QString &msgId);

public slots:
	void onConfirmed();

private:
	QString _peer;
	QString _msgId;
};

class TipsMessageBox : public AbstractBox {
	Q_OBJECT

public:
	TipsMessageBox(const QString &text, const QString &doneText = QString(),
		const style::BoxButton &doneStyle = st::defaultBoxButton);
	// A locked tip has no button and ignores every key: whoever opened it closes it.
	TipsMessageBox(const QString &text, bool locked);

	void hideChildren() override;
	void showChildren() override;

	const Text &text() const {
		return _body.text();
	}
	bool locked() const {
		return _locked;
	}
	BoxButton *doneButton() {
		return &_done;
	}

signals:
	void cancelled();
	void cancelPressed();

public slots:
	void onCancel();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void onCloseClicked() override;

private:
	void init(const QString &text);

	bool _locked = false;
	BoxText _body;
	BoxButton _done;
};

// A picture, for example a code to scan, with a caption under it.
class ShowQPixmapBox : public AbstractBox {
	Q_OBJECT

public:
	explicit ShowQPixmapBox(const QPixmap &picture);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QPixmap _picture;
	Text _caption;
};
