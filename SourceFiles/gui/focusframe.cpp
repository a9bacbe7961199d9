/*
 * Draws a frame around the widget that got the focus from the keyboard. An event filter on the
 * whole application remembers the last kind of input and, at each FocusIn, weighs it against Qt's
 * focus reason. The frame is a separate child of the target's window, laid over the target and
 * moved along with it, so the target's own painting is not involved. install() needs an existing
 * QApplication; until it has run, framed() and frame() return null.
 */
#include "gui/focusframe.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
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
		// The overlay lies on top of the target, so without this it would take the target's
		// clicks.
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
		// A pen is centred on its path, so the path is inset by half the pen width to keep the
		// stroke inside. With a width of 2, a widget of 100 by 30 gets a path of 98 by 28.
		const auto half = kFrameWidth / 2.;
		p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 3., 3.);
	}
};

bool showsOwnFocus(const QWidget *widget) {
	// QPlainTextEdit does not derive from QTextEdit and needs its own test.
	return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
		|| qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// A widget drawn into a window of its own (a video picture): the frame, drawn in its parent's
// window, cannot be painted over it, and would spoil it.
bool drawsNatively(const QWidget *widget) {
	const auto native = [](const QWidget *one) {
		return one->testAttribute(Qt::WA_NativeWindow) || one->testAttribute(Qt::WA_PaintOnScreen);
	};
	if (native(widget)) {
		return true;
	}
	// findChildren() searches at every depth, so one native widget deep inside rules out the whole
	// container.
	for (const auto child : widget->findChildren<QWidget*>()) {
		if (native(child)) {
			return true;
		}
	}
	return false;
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
		case QEvent::KeyPress: {
			const auto key = static_cast<QKeyEvent*>(e)->key();
			_lastInput = (key == Qt::Key_Tab || key == Qt::Key_Backtab) ? Input::Tab : Input::OtherKey;
		} break;
		case QEvent::MouseButtonPress:
		case QEvent::MouseButtonDblClick:
		case QEvent::TouchBegin:
		case QEvent::Wheel:
			_lastInput = Input::Pointer;
			break;
		case QEvent::FocusIn:
			if (const auto widget = qobject_cast<QWidget*>(object)) {
				focusIn(widget, static_cast<QFocusEvent*>(e)->reason());
			}
			break;
		case QEvent::Move:
		case QEvent::Resize:
		case QEvent::Show:
			// The overlay's own Move, Resize and Show events pass through here too. It is neither
			// the target nor the window, so place() does not call itself again.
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
		// The filter only watches: returning true would keep the event from its receiver.
		return false;
	}

private:
	enum class Input {
		None,
		Tab,
		OtherKey,
		Pointer,
	};

	// Qt gives the Tab reason also when the focused widget goes away and the focus moves on:
	// only a Tab the user pressed counts, and a shortcut only after a key.
	bool byKeyboard(Qt::FocusReason reason) const {
		switch (reason) {
		case Qt::TabFocusReason:
		// If a click closes the focused widget and Qt moves the focus on with the Tab reason, the
		// last input is Pointer and no frame appears.
		case Qt::BacktabFocusReason: return _lastInput == Input::Tab;
		case Qt::ShortcutFocusReason: return _lastInput == Input::Tab || _lastInput == Input::OtherKey;
		default: return false;
		}
	}
	void focusIn(QWidget *widget, Qt::FocusReason reason) {
		// A window coming back gives the focus back to the widget that had it, frame and all.
		const auto again = (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
			&& widget == _framedLast;
		if ((!byKeyboard(reason) && !again) || showsOwnFocus(widget) || drawsNatively(widget)) {
			drop();
			// Forgets the earlier widget, so a window coming back does not frame one focused by
			// mouse. drop() alone keeps _framedLast, so a target that was merely hidden can get
			// its frame back.
			_framedLast = nullptr;
			return;
		}
		_target = widget;
		_framedLast = widget;
		const auto window = widget->window();
		// A child widget cannot be drawn outside its window, so a target in another window needs a
		// new overlay; within one window it is reused.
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
		// The target may have been moved to another window since it was framed; the old overlay is
		// of no use there.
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
			// Deletion waits for the event loop because this runs inside event delivery; hide()
			// takes the frame off the screen at once.
			_overlay->deleteLater();
			_overlay->hide();
		}
		_overlay = nullptr;
		_target = nullptr;
	}

	QPointer<QWidget> _target;
	QPointer<QWidget> _framedLast;
	QPointer<Overlay> _overlay;
	Input _lastInput = Input::None;
};

// The watcher is a child of qApp and dies with it. The QPointer then turns null, and install() can
// work again for a new application object.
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
