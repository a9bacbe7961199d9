#pragma once

// A QR code in a square box, encoded here from a text or given as a finished picture (base64),
// with "Save As..." to write it as a 200 x 200 black and white picture.

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"

class QRCodeBox : public AbstractBox {
	Q_OBJECT

public:
	QRCodeBox(QObject *owner, const QString &content, bool pictureMode);
	~QRCodeBox() override;

	void setContent(const QString &content);
	// Draws the code into a width x width square; returns the margin it left.
	double paintQRCode(QPainter &p, int width, int height) const;
	// The code as it is saved: 200 x 200, black on white.
	QImage codeImage() const;
	// Writes the code to path, as PNG when the name has no known picture suffix; false on failure.
	bool saveTo(const QString &path) const;

	bool hasCode() const;
	// The symbol of the text as the box draws it: width x width dots, 1 dark; false when the text
	// does not fit or the encoder cannot be loaded (the reason logged).
	static bool encode(const QString &text, int *width, QByteArray *dots);
	BoxButton *saveButton() {
		return &_save;
	}
	BoxButton *cancelButton() {
		return &_cancel;
	}

public slots:
	void onSaveQRCode();
	void onCancle();

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	BoxButton _save;
	BoxButton _cancel;
	QString _content;
	int _codeWidth = 0; // 0: no code
	QByteArray _codeDots;
	QByteArray _pictureData;
	QPixmap _picture;
	bool _pictureMode = false;
};
