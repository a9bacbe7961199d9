#pragma once

// The boxes that show what is about to be sent: a picture scaled into the box, or a file as an
// outgoing document with its name and size. Neither sends anything: Send hands the picture or the
// path to the opener's callback and closes.

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"

#include <QImage>
#include <functional>

class PhotoSendPreviewBox : public AbstractBox {
	Q_OBJECT

public:
	PhotoSendPreviewBox(const QImage &picture, std::function<void(QImage)> confirmCallback,
		std::function<void()> cancelCallback);

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;

	QRect previewRect() const {
		return QRect(_previewX, _previewY, _previewWidth, _previewHeight);
	}
	const QPixmap &preview() const {
		return _preview;
	}
	BoxButton *sendButton() {
		return &_send;
	}
	BoxButton *cancelButton() {
		return &_cancel;
	}

public slots:
	void onConfirm();
	void onCancel();

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QImage _picture;
	QPixmap _preview;
	int _previewX = 0;
	int _previewY = 0;
	int _previewHeight = 0;
	int _previewWidth = 0;
	BoxButton _send;
	BoxButton _cancel;
	std::function<void(QImage)> _confirmCallback;
	std::function<void()> _cancelCallback;
};

class FileSendPreviewBox : public AbstractBox {
	Q_OBJECT

public:
	FileSendPreviewBox(const QString &path, std::function<void(QString)> confirmCallback,
		std::function<void()> cancelCallback);

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;

	const QString &name() const {
		return _name;
	}
	const QString &sizeText() const {
		return _sizeText;
	}
	// The document bubble as it is painted.
	QRect bubbleRect() const;
	BoxButton *sendButton() {
		return &_send;
	}
	BoxButton *cancelButton() {
		return &_cancel;
	}

public slots:
	void onConfirm();
	void onCancel();

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	QString _path;
	QString _name;
	int _nameWidth = 0;
	QString _sizeText;
	int _sizeWidth = 0;
	int _textWidth = 0;
	BoxButton _send;
	BoxButton _cancel;
	std::function<void(QString)> _confirmCallback;
	std::function<void()> _cancelCallback;
};
