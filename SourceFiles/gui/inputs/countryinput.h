// The read-only fields at the top of the login screens: the country of the phone number, with a
// small pointer under it, and the enterprise server, which opens the server search when pressed.
#pragma once

#include "style/style.h"

#include <QPixmap>
#include <QWidget>

class CountryInput : public QWidget {
	Q_OBJECT

public:
	CountryInput(QWidget *parent, const style::countryInput &st);

	// Stores text elided to the room between the text margins; does not repaint.
	void setDisplayedText(const QString &text);
	const QString &displayedText() const {
		return _displayedText;
	}

signals:
	void codeChanged(const QString &code);

public slots:
	void onChooseCode(const QString &code);
	// iso as in the country table; false when it names no country.
	bool onChooseCountry(const QString &country);

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	QPixmap _pointerPixmap;
	QRect _innerRect;
	QRect _pointerRect;
	style::countryInput _st;
	QString _displayedText;
};

class EnterpriseInput : public QWidget {
	Q_OBJECT

public:
	EnterpriseInput(QWidget *parent, const style::countryInput &st);

	void setDisplayedText(const QString &text);
	const QString &displayedText() const {
		return _displayedText;
	}

signals:
	void clicked();
	void enterpriseChanged();
	void enterpriseBoxCloed();

public slots:
	void onEServerSelected();
	void onEServerSearchsing();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	QRect _innerRect;
	style::countryInput _st;
	bool _active = false;
	QString _displayedText;
};
