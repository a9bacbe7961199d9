#include "gui/inputs/countryinput.h"

#include "gui/inputs/country_table.h"
#include "gui/guihost.h"
#include "lang/lang.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// The pointer under the country field: a triangle in the field's colour, made for each field's
// own size.
QPixmap pointerPicture(const QSize &size, const style::color &color) {
	QImage image(size, QImage::Format_ARGB32_Premultiplied);
	{
		QPainter p(&image);
		p.setRenderHint(QPainter::Antialiasing);
		p.setCompositionMode(QPainter::CompositionMode_Source);
		p.fillRect(image.rect(), st::transparent->color);
		p.setPen(Qt::NoPen);
		p.setBrush(color->brush);
		const QPointF points[] = { QPointF(0, 0), QPointF(size.width(), 0),
			QPointF(std::ceil(image.width() / 2.), image.height()) };
		p.drawPolygon(points, 3, Qt::OddEvenFill);
	}
	return QPixmap::fromImage(image, Qt::ColorOnly);
}

QString elidedFor(const style::countryInput &st, int width, const QString &text) {
	return st.font->elided(text, width - st.textMargins.left() - st.textMargins.right());
}

void paintText(QPainter &p, const QRect &rect, const style::countryInput &st, const QString &text) {
	p.setFont(st.font->qfont);
	// Names come from the table or from a server: always plain text.
	p.drawText(rect.marginsRemoved(st.textMargins), text, QTextOption(Qt::Alignment(st.align)));
}

} // namespace

CountryInput::CountryInput(QWidget *parent, const style::countryInput &st)
: QWidget(parent)
, _st(st)
, _displayedText(lang(lng_country_code)) {
	ensureCountryLookups();
	resize(int(_st.width), int(_st.height) + _st.ptrSize.height());
	_pointerPixmap = pointerPicture(_st.ptrSize, _st.bgColor);
	_innerRect = QRect(0, 0, int(_st.width), int(_st.height));
	_pointerRect = QRect(int((st::inpIntroCountryCode.width - _pointerPixmap.width() - 1) / 2), int(_st.height),
		_pointerPixmap.width(), _pointerPixmap.height());
}

void CountryInput::setDisplayedText(const QString &text) {
	_displayedText = elidedFor(_st, width(), text);
}

void CountryInput::onChooseCode(const QString &code) {
	guiHost().hideBox();
	if (code.isEmpty()) {
		setDisplayedText(lang(lng_country_code));
	} else {
		const auto &byCode = countriesByCode();
		const auto i = byCode.constFind(code);
		if (i != byCode.cend()) {
			lastChosenIso() = QString::fromLatin1(i.value()->iso);
			setDisplayedText(countryName(*i.value()));
		} else {
			setDisplayedText(lang(lng_bad_country_code));
		}
	}
	update();
}

bool CountryInput::onChooseCountry(const QString &country) {
	guiHost().hideBox();
	const auto &byIso = countriesByIso();
	const auto i = byIso.constFind(country);
	if (i == byIso.cend()) {
		return false;
	}
	lastChosenIso() = QString::fromLatin1(i.value()->iso);
	setDisplayedText(countryName(*i.value()));
	emit codeChanged(QString::fromLatin1(i.value()->code));
	update();
	return true;
}

void CountryInput::mousePressEvent(QMouseEvent *e) {
}

void CountryInput::mouseMoveEvent(QMouseEvent *e) {
}

void CountryInput::enterEvent(QEvent *e) {
	setMouseTracking(true);
}

void CountryInput::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	setCursor(Qt::ArrowCursor);
}

void CountryInput::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(_innerRect, _st.bgColor->brush);
	p.drawPixmap(_pointerRect.topLeft(), _pointerPixmap);
	paintText(p, rect(), _st, _displayedText);
}

EnterpriseInput::EnterpriseInput(QWidget *parent, const style::countryInput &st)
: QWidget(parent)
, _innerRect(0, 0, int(st.width), int(st.height))
, _st(st)
, _displayedText(lang(lng_pexiserver_title)) {
	ensureCountryLookups();
	resize(int(_st.width), int(_st.height) + _st.ptrSize.height());
}

void EnterpriseInput::setDisplayedText(const QString &text) {
	_displayedText = elidedFor(_st, width(), text);
}

void EnterpriseInput::onEServerSelected() {
	setDisplayedText(guiHost().enterpriseName());
	update();
	emit enterpriseChanged();
}

void EnterpriseInput::onEServerSearchsing() {
	setDisplayedText(lang(lng_pexiserver_title));
	update();
	emit enterpriseChanged();
}

void EnterpriseInput::mousePressEvent(QMouseEvent *e) {
	mouseMoveEvent(e);
	if (!_active) {
		return;
	}
	emit clicked();
	if (const auto box = guiHost().createEnterpriseBox()) {
		connect(box, SIGNAL(eServerSelected()), this, SLOT(onEServerSelected()));
		connect(box, SIGNAL(eServerSearching()), this, SLOT(onEServerSearchsing()));
		connect(box, &QObject::destroyed, this, &EnterpriseInput::enterpriseBoxCloed);
		guiHost().showBox(box);
	}
}

void EnterpriseInput::mouseMoveEvent(QMouseEvent *e) {
	const auto active = _innerRect.contains(e->pos());
	if (active != _active) {
		_active = active;
		setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
	}
}

void EnterpriseInput::enterEvent(QEvent *e) {
	setMouseTracking(true);
}

void EnterpriseInput::leaveEvent(QEvent *e) {
	setMouseTracking(false);
	_active = false;
	setCursor(Qt::ArrowCursor);
}

void EnterpriseInput::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(_innerRect, _st.bgColor->brush);
	paintText(p, rect(), _st, _displayedText);
}
