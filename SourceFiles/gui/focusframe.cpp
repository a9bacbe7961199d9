#include "gui/focusframe.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

namespace {

// The colour of a focused text field's border.
const QColor kFrameColor(98, 192, 247);
constexpr int kFrameWidth = 2;

class Overlay final : public QWidget {
public:
	explicit Overlay(QWidget *window) : QWidget(window) {
		setAttribute(Qt::WA_TransparentForMouseEvents);
		setAttribute(Qt::WA_NoSystemBackground);
		setFocusPolicy(Qt::NoFocus);
	}

protected:
	void paintEvent(QPaintEvent *e) override {
		QPainter p(this);
		p.setRenderHint(QPainter::Antialiasing);
		QPen pen(kFrameColor);
		pen.setWidth(kFrameWidth);
		p.setPen(pen);
		p.setBrush(Qt::NoBrush);
		const auto half = kFrameWidth / 2.;
		p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 3., 3.);
	}
};

bool showsOwnFocus(const QWidget *widget) {
	return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
		|| qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

bool byKeyboard(Qt::FocusReason reason) {
	return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

class Watcher final : public QObject {
public:
	using QObject::QObject;

	QWidget *framed() const {
		return _overlay ? _target.data() : nullptr;
	}
	QWidget *frame() const {
		return _overlay.data();
	}

protected:
	bool eventFilter(QObject *object, QEvent *e) override {
		switch (e->type()) {
		case QEvent::FocusIn:
			if (const auto widget = qobject_cast<QWidget*>(object)) {
				focusIn(widget, static_cast<QFocusEvent*>(e)->reason());
			}
			break;
		case QEvent::Move:
		case QEvent::Resize:
		case QEvent::Show:
			if (_target && (object == _target || object == _target->window())) {
				place();
			}
			break;
		case QEvent::Hide:
			if (object == _target) {
				drop();
			}
			break;
		default:
			break;
		}
		return false;
	}

private:
	void focusIn(QWidget *widget, Qt::FocusReason reason) {
		// A window coming back gives the focus back to the widget that had it, frame and all.
		const auto again = (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
			&& widget == _framedLast;
		if ((!byKeyboard(reason) && !again) || showsOwnFocus(widget)) {
			drop();
			_framedLast = nullptr;
			return;
		}
		_target = widget;
		_framedLast = widget;
		const auto window = widget->window();
		if (!_overlay || _overlay->parentWidget() != window) {
			delete _overlay.data();
			_overlay = new Overlay(window);
		}
		place();
	}
	void place() {
		if (!_overlay || !_target) {
			return;
		}
		const auto window = _target->window();
		if (!_target->isVisible() || _overlay->parentWidget() != window) {
			drop();
			return;
		}
		_overlay->setGeometry(QRect(_target->mapTo(window, QPoint(0, 0)), _target->size()));
		_overlay->raise();
		_overlay->show();
		_overlay->update();
	}
	void drop() {
		if (_overlay) {
			_overlay->deleteLater();
			_overlay->hide();
		}
		_overlay = nullptr;
		_target = nullptr;
	}

	QPointer<QWidget> _target;
	QPointer<QWidget> _framedLast;
	QPointer<Overlay> _overlay;
};

QPointer<Watcher> &watcher() {
	static QPointer<Watcher> instance;
	return instance;
}

} // namespace

namespace FocusFrame {

void install() {
	if (watcher() || !qApp) {
		return;
	}
	watcher() = new Watcher(qApp);
	qApp->installEventFilter(watcher());
}

QWidget *framed() {
	return watcher() ? watcher()->framed() : nullptr;
}

QWidget *frame() {
	return watcher() ? watcher()->frame() : nullptr;
}

} // namespace FocusFrame
