#include "tee3OEM/window/videolayout.h"

#include "core/settings.h"
#include "gui/text/text_elide.h"
#include "style/style.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QDateTime>
#include <QDebug>
#include <QResizeEvent>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <poll.h>

namespace {

// A tile back this soon after it went is taken for the same pictures made anew.
constexpr qint64 kComebackMs = 10000;

// How long a new native window may take to be mapped before the render goes ahead anyway.
constexpr int kMapWaitMs = 2000;

int ignoreXErrors(Display *, XErrorEvent *) {
	// Our windows can go away with their Qt parents first; nothing to do about a late request.
	return 0;
}

bool waitForMap(Display *display, Window window) {
	XFlush(display);
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMapWaitMs);
	while (true) {
		while (XPending(display)) {
			XEvent event;
			XNextEvent(display, &event);
			if (event.type == MapNotify && event.xmap.window == window) {
				return true;
			}
		}
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now()).count();
		if (left <= 0) {
			return false;
		}
		pollfd waiting{ConnectionNumber(display), POLLIN, 0};
		::poll(&waiting, 1, int(left));
	}
}

} // namespace

Tee3VideoWidget::Tee3VideoWidget(QWidget *parent) : QWidget(parent) {
	setAttribute(Qt::WA_PaintOnScreen);
	setFocusPolicy(Qt::StrongFocus);
	show();
	auto palette = this->palette();
	palette.setColor(QPalette::Window, Qt::lightGray);
	setPalette(palette);
	setAutoFillBackground(true);
}

Tee3VideoWidget::~Tee3VideoWidget() {
	qDebug() << "==========Tee3VideoWidget::~Tee3VideoWidget release";
	releaseNative();
}

void Tee3VideoWidget::releaseNative() {
	if (_render) {
		avd_render_destory(_render);
		_render = nullptr;
	}
	_ownWindow = 0;
	if (_display) {
		if (_nativeWindow) {
			XDestroyWindow(_display, Window(_nativeWindow));
		}
		XCloseDisplay(_display);
	}
	_display = nullptr;
	_nativeWindow = 0;
}

bool Tee3VideoWidget::createRender() {
	releaseNative();
	static std::once_flag handlerSet;
	std::call_once(handlerSet, [] { XSetErrorHandler(ignoreXErrors); });
	const auto display = XOpenDisplay(nullptr);
	if (!display) {
		return false;
	}
	const auto screen = DefaultScreen(display);
	XVisualInfo visual;
	if (!XMatchVisualInfo(display, screen, 24, TrueColor, &visual)) {
		XCloseDisplay(display);
		return false;
	}
	auto parent = Window(winId());
	if (!parent) {
		parent = RootWindow(display, screen);
	}
	XSetWindowAttributes attributes{};
	attributes.background_pixel = 0;
	attributes.border_pixel = 0;
	attributes.event_mask = StructureNotifyMask | ExposureMask;
	attributes.colormap = XCreateColormap(display, parent, visual.visual, AllocNone);
	const auto window = XCreateWindow(display, parent, 0, 0, std::max(width(), 1), std::max(height(), 1), 0,
		visual.depth, InputOutput, visual.visual, CWBackPixel | CWBorderPixel | CWEventMask | CWColormap, &attributes);
	if (!window) {
		XCloseDisplay(display);
		return false;
	}
	XStoreName(display, window, "VE MM Local Window");
	XSetIconName(display, window, "VE MM Local Window");
	XSelectInput(display, window, StructureNotifyMask);
	XMapWindow(display, window);
	waitForMap(display, window);
	_display = display;
	_nativeWindow = window;
	if (parent != RootWindow(display, screen)) {
		_ownWindow = parent;
		keepNativeSize();
	}
	if (avd_render_create(&_render, _nativeWindow, 0, 0) != 0) {
		_render = nullptr;
		return false;
	}
	avd_render_setScalingType(_render, 2);
	return true;
}

// The toolkit's window of the widget clips the pictures. On a loaded machine it now and then kept
// the size the widget had before its tile was laid out (100 x 30) while the widget took the tile's,
// and the member's pictures stayed a strip at the tile's top: the server is asked, from this
// connection, and given the widget's size where it holds another.
void Tee3VideoWidget::keepNativeSize() {
	if (!_display || !_ownWindow || width() < 1 || height() < 1) {
		return;
	}
	XWindowAttributes attributes;
	if (XGetWindowAttributes(_display, Window(_ownWindow), &attributes)
		&& (attributes.width != width() || attributes.height != height())) {
		XResizeWindow(_display, Window(_ownWindow), unsigned(width()), unsigned(height()));
		XFlush(_display);
	}
}

void Tee3VideoWidget::resizeRender(int width, int height) {
	resize(width, height);
	keepNativeSize();
	if (_nativeWindow && _display) {
		XMoveResizeWindow(_display, Window(_nativeWindow), 0, 0, std::max(width, 1), std::max(height, 1));
		Window root = 0;
		int x = 0, y = 0;
		unsigned w = 0, h = 0, border = 0, depth = 0;
		XGetGeometry(_display, Window(_nativeWindow), &root, &x, &y, &w, &h, &border, &depth);
	}
	if (_render) {
		avd_render_updateSize(_render);
	}
}

VideoRenderWidget::VideoRenderWidget(const QString &prefix, const QString &name, QWidget *parent)
: QWidget(parent)
, _prefix(prefix)
, _name(name)
, _nameLabel(name, this) {
	// Names come from other users: never read as markup.
	_nameLabel.setTextFormat(Qt::PlainText);
	_nameLabel.setAutoFillBackground(true);
	auto palette = _nameLabel.palette();
	palette.setColor(QPalette::Window, QColor(192, 192, 192, 255));
	_nameLabel.setPalette(palette);
	_nameLabel.setFont(st::contactsNameFont->qfont);
	_nameLabel.adjustSize();
}

VideoRenderWidget::~VideoRenderWidget() {
	qDebug() << "==========VideoRenderWidget::~VideoRenderWidget release";
}

void VideoRenderWidget::setVideoWidget(QWidget *video) {
	if (!video) {
		return;
	}
	video->setParent(this);
	video->installEventFilter(this);
	if (const auto render = qobject_cast<Tee3VideoWidget *>(video)) {
		render->resizeRender(width(), height());
	} else {
		video->resize(size());
	}
	video->move(0, 0);
	video->show();
	_video = video;
}

void VideoRenderWidget::raiseChildren() {
	if (_video) {
		_video->raise();
	}
	_nameLabel.raise();
}

void VideoRenderWidget::fitVideo() {
	const auto w = width(), h = height();
	if (_video && _video->size() != QSize(w, h)) {
		if (const auto render = qobject_cast<Tee3VideoWidget *>(_video)) {
			render->resizeRender(w, h);
		} else {
			_video->resize(w, h);
		}
	}
}

bool VideoRenderWidget::eventFilter(QObject *watched, QEvent *e) {
	// The video's native window follows what the server says of its size, and a late word of an
	// earlier size (100 x 30, before the tile was laid out) left the member's pictures a strip at
	// the tile's top on a loaded machine: the video is given the tile's size again.
	if (watched == _video && e->type() == QEvent::Resize && _video->size() != size()) {
		QMetaObject::invokeMethod(this, [this] { fitVideo(); }, Qt::QueuedConnection);
	}
	return QWidget::eventFilter(watched, e);
}

void VideoRenderWidget::resizeEvent(QResizeEvent *e) {
	const auto w = width(), h = height();
	fitVideo();
	if (w != _labelWidth) {
		// Always shortened from the full text, so a wider tile shows more again.
		auto text = _prefix + _name;
		if (!_prefix.isEmpty()) {
			text = TextElide::elideTextMiddle(text, w - 2 * convertScale(5), st::contactsNameFont, _prefix.size() - 1);
		}
		_nameLabel.setText(text);
		_nameLabel.adjustSize();
		_labelWidth = w;
	}
	_nameLabel.move((w - _nameLabel.width()) / 2, int(h - _nameLabel.height() - st::boxScrollSkip));
	if (_nameHidden && !_nameLabel.isHidden()) {
		_nameLabel.hide();
	} else if (!_nameHidden && _nameLabel.isHidden()) {
		_nameLabel.show();
	}
	QWidget::resizeEvent(e);
}

VideoLayout::VideoLayout(QWidget *parent, bool) : QWidget(parent) {
	// Painted over whole: a tile that went or moved leaves nothing of it behind (the window's
	// mask is drawn from what lies under it).
	auto palette = this->palette();
	palette.setColor(QPalette::Window, Qt::white);
	setPalette(palette);
	setAutoFillBackground(true);
}

VideoLayout::~VideoLayout() {
	qDebug() << "VideoLayout::~VideoLayout release";
}

Tee3VideoWidget *VideoLayout::createVideoWidget(QString) {
	// Made inside the layout: shown without a parent it would be a window of its own for a moment,
	// which a window manager takes and frames, and keeps when the widget moves into its tile.
	return new Tee3VideoWidget(this);
}

void VideoLayout::addVideoWidget(QString userId, QWidget *video) {
	const auto had = _tiles.contains(userId);
	removeVideoWidget(userId);
	const auto gone = _gone.take(userId);
	const auto now = QDateTime::currentMSecsSinceEpoch();
	const auto before = gone.after.isEmpty() ? 0 : _members.indexOf(gone.after) + 1;
	if (!had && gone.at && now - gone.at <= kComebackMs && (gone.after.isEmpty() || before > 0)) {
		// Back in a moment: in its place again, not at the end.
		_members.insert(before, userId);
	} else {
		_members.push_back(userId);
	}
	QString prefix, name;
	if (const auto user = Xmpp::peerData()->user(userId)) {
		prefix = user->departmentPrefix();
		name = user->nickname();
	} else if (_nameSource) {
		name = _nameSource(userId);
	}
	const auto tile = new VideoRenderWidget(prefix, name, this);
	tile->setVideoWidget(video);
	tile->raiseChildren();
	tile->show();
	_tiles.insert(userId, tile);
	relayout();
}

void VideoLayout::removeVideoWidget(QString userId) {
	if (const auto index = _members.indexOf(userId); index >= 0 && _tiles.contains(userId)) {
		_gone.insert(userId, Gone{index > 0 ? _members[index - 1] : QString(), QDateTime::currentMSecsSinceEpoch()});
	}
	if (const auto tile = _tiles.take(userId)) {
		tile->hide();
		tile->setParent(nullptr);
		tile->deleteLater();
	}
	_members.removeAll(userId);
	relayout();
}

void VideoLayout::onSwitchFormat() {
}

void VideoLayout::resizeEvent(QResizeEvent *e) {
	QWidget::resizeEvent(e);
	relayout();
}

void VideoLayout::relayout() {
	const auto W = width(), H = height();
	const auto m = convertScale(10);
	const auto n = _members.size();
	if (n == 0) {
		return;
	}
	auto place = [&](QWidget *tile, int x, int y, int s) {
		static_cast<VideoRenderWidget *>(tile)->setNameHidden(false);
		// Moved and resized at once: a native tile grown at its old place first covered, for a
		// moment, parts of the area that were then never shown again.
		tile->setGeometry(x, y, s, s);
	};
	if (n == 1) {
		const auto s = std::min(W - 2 * m, H - 2 * m);
		if (const auto tile = _tiles.value(_members[0]); tile && s >= 1) {
			place(tile, (W - s) / 2, (H - s) / 2, s);
		}
		return;
	} else if (n == 2) {
		const auto s = std::min((W - 2 * m) / 2, H - 2 * m);
		if (s < 1) {
			return;
		}
		const auto y = (H - s) / 2;
		auto x = m;
		for (const auto &id : _members) {
			if (const auto tile = _tiles.value(id)) {
				place(tile, x, y, s);
				x += s;
			}
		}
		return;
	}
	// Three or more: a grid of squares two wide, the first four placed (a window receives three
	// members' pictures besides its own); nothing fits below one pixel.
	const auto s = std::min((W - 2 * m) / 2, (H - 2 * m) / 2);
	if (s < 1) {
		return;
	}
	const auto columns = W / s;
	const auto x0 = (W - 2 * s) / 2, y0 = (H - 2 * s) / 2;
	auto placed = 0;
	auto x = x0, y = y0, column = 0;
	for (const auto &id : _members) {
		if (placed == 4) {
			break;
		}
		const auto tile = _tiles.value(id);
		if (!tile) {
			continue;
		}
		place(tile, x, y, s);
		++placed;
		if (++column >= columns) {
			column = 0;
			x = x0;
			y += s;
		} else {
			x += s;
		}
	}
}
