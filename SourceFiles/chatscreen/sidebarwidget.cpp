#include "chatscreen/sidebarwidget.h"

#include "model/hubpanes.h"
#include "model/shellhost.h"
#include "chatscreen/sidehistoryinner.h"

#include "boxes/confirmbox.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/flatbutton.h"
#include "gui/flatlabel.h"
#include "gui/iconbutton.h"
#include "gui/painter.h"
#include "gui/scrollarea.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "style/style.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPropertyAnimation>

namespace {

constexpr int kSlideDuration = 100;
constexpr int kCloseRight = 14;
constexpr int kCloseTop = 13;

// The back arrow's size on screen.
int imageWidth() {
	return st::topBarBackImg.width() / cIntRetinaFactor();
}

int imageHeight() {
	return st::topBarBackImg.height() / cIntRetinaFactor();
}

} // namespace

TopicBar::TopicBar(QWidget *parent)
: TWidget(parent)
, _export(new FlatButton(this, lang(lng_topbar_export_topic), st::topBarButton))
, _shadow(new PlainShadow(this, st::shadowColor))
, _hover(0.) {
	resize(width(), int(st::topBarHeight));
	connect(_export, &FlatButton::clicked, this, &TopicBar::exportTopic);
	_export->show();
}

void TopicBar::setTopic(const QString &topic) {
	_topic = topic;
	layoutTopic();
	update();
}

void TopicBar::layoutTopic() {
	const auto &padding = st::topBarBackPadding;
	_text.setText(st::topBarBackFont, _topic, _textNameOptions);
	const auto available = qMax(0, _export->x() - (padding.left() + padding.right() + imageWidth()));
	const auto textWidth = qMin(_text.maxWidth(), available);
	_backArea = QRect(padding.left(), (int(st::topBarHeight) - imageHeight()) / 2,
		imageWidth() + padding.right() + textWidth, imageHeight());
}

bool TopicBar::animStep(double ms) {
	const auto dt = ms / double(st::topBarDuration);
	auto result = true;
	if (dt >= 1) {
		_hover.finish();
		result = false;
	} else {
		_hover.update(dt, anim::linear);
	}
	update();
	return result;
}

void TopicBar::startHover(double to) {
	_hover.start(to);
	anim::startAnimation(this);
}

void TopicBar::resizeEvent(QResizeEvent *e) {
	_export->move(width() - _export->width(), 0);
	layoutTopic();
	_shadow->setGeometry(0, height() - int(st::lineWidth), width(), int(st::lineWidth));
}

void TopicBar::paintEvent(QPaintEvent *e) {
	Painter p(this);
	p.fillRect(rect(), st::white->brush);
	p.setOpacity(st::topBarBackAlpha + (1. - st::topBarBackAlpha) * _hover.current());
	const auto &padding = st::topBarBackPadding;
	p.paintSpriteAt(padding.left(), (int(st::topBarHeight) - imageHeight()) / 2, width(), st::topBarBackImg);
	p.setPen(st::topBarBackColor->pen);
	p.setFont(st::topBarBackFont->qfont);
	const auto left = padding.left() + imageWidth() + padding.right();
	_text.paintElided(p, left, (int(st::topBarHeight) - st::topBarBackFont->height) / 2, _backArea.right() - left + 1);
}

void TopicBar::enterEvent(QEvent *e) {
	startHover(1.);
	setMouseTracking(true);
	TWidget::enterEvent(e);
}

void TopicBar::leaveEvent(QEvent *e) {
	startHover(0.);
	setCursor(Qt::ArrowCursor);
	setMouseTracking(false);
	TWidget::leaveEvent(e);
}

void TopicBar::mouseMoveEvent(QMouseEvent *e) {
	setCursor(_backArea.contains(e->pos()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TopicBar::mouseReleaseEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton && _backArea.contains(e->pos())) {
		emit goBack();
	}
}

// The scroll area gives its content back when it goes instead of deleting it.
SideBarWidget::~SideBarWidget() {
	delete _scroll->takeWidget();
}

SideBarWidget::SideBarWidget(QWidget *parent, ChatViewsHub *views)
: TWidget(parent)
, _views(views)
, _scroll(new ScrollArea(this, st::historyScroll))
, _inner(new SideHistoryInner(this, _scroll))
, _shadow(new PlainShadow(this, st::shadowColor))
, _close(new ImageButton(this, QPixmap(cRetina() ? QStringLiteral(":/gui/art/close_16@2x.png")
	: QStringLiteral(":/gui/art/close_16.png"))))
, _topicBar(new TopicBar(this))
, _exporting(new WaitingLabel(this, lang(lng_export_history_topic_exec), 1000)) {
	_scroll->setWidget(_inner);
	_scroll->setFocusPolicy(Qt::NoFocus);
	_scroll->show();
	_inner->show();
	_close->hide();
	_topicBar->hide();
	_exporting->hide();
	connect(_close, &Button::clicked, this, &SideBarWidget::onSideBarClose);
	connect(_scroll, &ScrollArea::scrolled, this, &SideBarWidget::onScrolled);
	connect(_inner, &SideHistoryInner::msgLoaded, this, &SideBarWidget::onScrolled);
	connect(_inner, &SideHistoryInner::startExportTopic, _exporting, &QWidget::show);
	connect(_inner, &SideHistoryInner::finishExportTopic, _exporting, &QWidget::hide);
	connect(_inner, &SideHistoryInner::heightChangeOffset, this, &SideBarWidget::onHeightChangeOffset);
	connect(_topicBar, &TopicBar::goBack, this, &SideBarWidget::onGoBack);
	connect(_topicBar, &TopicBar::exportTopic, this, &SideBarWidget::onExportTopic);
	hide();
}

PeerName SideBarWidget::peer() const {
	return _inner->peer();
}

QString SideBarWidget::topic() const {
	return _inner->topic();
}

void SideBarWidget::clear() {
	_inner->clear();
	_area = QRect();
}

void SideBarWidget::showTopic(const PeerName &peer, const QString &topic) {
	if (peer.isEmpty() || topic.isEmpty()) {
		clear();
		return;
	}
	if (peer != _inner->peer() || topic != _inner->topic() || _inner->mode() != SideHistoryInner::Topic) {
		_inner->clear();
		_area = QRect();
		_close->hide();
		_topicBar->setTopic(topic);
		_topicBar->show();
		_inner->setTopic(peer, topic);
		_scroll->scrollToY(_inner->height());
	}
	resizeEvent(nullptr);
}

void SideBarWidget::showMember(const PeerName &group, const PeerName &member) {
	if (group.isEmpty() || member.isEmpty()) {
		clear();
		return;
	}
	if (group != _inner->peer() || member != _inner->member() || _inner->mode() != SideHistoryInner::MemberHistory) {
		_inner->clear();
		_area = QRect();
		_close->show();
		_topicBar->hide();
		_inner->setMemberHistory(group, member);
		_inner->resizeToWidth(_scroll->width());
		_scroll->scrollToY(_inner->height());
	}
	resizeEvent(nullptr);
	onScrolled();
}

void SideBarWidget::itemRemoved(const QString &uid) {
	_inner->itemRemoved(uid);
}

void SideBarWidget::onScrolled() {
	// Older pages come while the view is near the top.
	if (_scroll->scrollPosition() < 3 * _scroll->height()) {
		_inner->loadMore();
	}
}

void SideBarWidget::onHeightChangeOffset(int offset) {
	_scroll->scrollToY(_scroll->scrollPosition() + offset);
}

void SideBarWidget::setAreaGeometry(const QRect &area, bool wide) {
	if (area == _area && wide == _wide) {
		return;
	}
	_area = area;
	_wide = wide;
	placeInArea();
}

void SideBarWidget::placeInArea() {
	switch (_inner->mode()) {
	case SideHistoryInner::MemberHistory:
		if (_wide) {
			const auto w = _area.width() * 3 / 4;
			setGeometry(_area.x() + (_area.width() - w), _area.y(), w, _area.height());
		} else {
			setGeometry(_area);
		}
		break;
	case SideHistoryInner::Topic: setGeometry(_area); break;
	default: break;
	}
}

void SideBarWidget::slideIn() {
	if (isHidden()) {
		show();
	}
	raise();
	const auto to = geometry();
	const auto animation = new QPropertyAnimation(this, "geometry", this);
	animation->setDuration(kSlideDuration);
	animation->setStartValue(QRect(to.x() + to.width(), to.y(), to.width(), to.height()));
	animation->setEndValue(to);
	animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SideBarWidget::slideOut() {
	const auto from = geometry();
	const auto animation = new QPropertyAnimation(this, "geometry", this);
	animation->setDuration(kSlideDuration);
	animation->setStartValue(from);
	animation->setEndValue(QRect(from.x() + from.width() - 10, from.y(), from.width(), from.height()));
	connect(animation, &QPropertyAnimation::finished, this, [this, from] {
		showMember(PeerName(), PeerName());
		hide();
		// The next opening slides in from the place it had.
		setGeometry(from);
		boxLayerHost().setMainWindowInnerFocus();
	});
	animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SideBarWidget::onSideBarClose() {
	showMember(PeerName(), PeerName());
	slideOut();
}

void SideBarWidget::onGoBack() {
	showTopic(PeerName(), QString());
	slideOut();
}

void SideBarWidget::onExportTopic() {
	if (_inner->isExporting()) {
		if (boxLayerHost().hasMainWindow()) {
			boxLayerHost().showBox(new InformBox(lang(lng_export_history_topic_exec_and_waiting), QString(),
				st::defaultBoxButton));
		}
		return;
	}
	QString path;
	// The export is plain text ("name: message" and its time), so it is offered as a text file.
	const auto filter = QStringLiteral("Text files (*.txt);;") + cFileFilterAll();
	if (fileDialogGetSaveFile(path, lang(lng_save_file), filter, QStringLiteral("%1.txt").arg(_inner->topic()))) {
		_inner->exportTopicTo(path);
	}
}

void SideBarWidget::resizeEvent(QResizeEvent *e) {
	const auto shadow = int(st::lineWidth);
	_shadow->setGeometry(0, 0, shadow, height());
	auto top = 0;
	if (!_topicBar->isHidden()) {
		_topicBar->setGeometry(shadow, 0, width() - shadow, _topicBar->height());
		top = _topicBar->height();
	}
	_scroll->setGeometry(shadow, top, width() - shadow, height() - top);
	_inner->resize(_scroll->width(), _inner->height());
	_inner->setVisibleHeight(_scroll->height());
	_close->raise();
	_close->move(width() - kCloseRight - _close->width(), kCloseTop);
	_exporting->raise();
	_exporting->move(width() - _exporting->width(), top);
}

void SideBarWidget::paintEvent(QPaintEvent *e) {
	Painter p(this);
	const auto top = _topicBar->isHidden() ? 0 : _topicBar->height();
	// Over the main widget the bar shows the chat background at the place it has there.
	const auto main = (_views && parentWidget()) ? _views : nullptr;
	const auto area = QRect(0, top, width(), (main ? parentWidget()->height() : height()) - top);
	if (e->rect() != rect()) {
		p.setClipRect(e->rect());
	}
	int x = 0, y = 0;
	const auto cached = main ? main->cachedBackground(area, x, y) : QPixmap();
	if (!cached.isNull()) {
		p.drawPixmap(x, y + top, cached);
	} else if (const auto background = cChatBackground(); background && !background->isNull() && main
			&& cTileBackground()) {
		// Tiles of the picture's logical size from the area's corner, only those the update needs.
		const auto tileW = qMax(1, int(background->width() / cRetinaFactor()));
		const auto tileH = qMax(1, int(background->height() / cRetinaFactor()));
		const auto clip = e->rect().intersected(area);
		for (auto x = (clip.left() / tileW) * tileW; x <= clip.right(); x += tileW) {
			for (auto y = top + ((clip.top() - top) / tileH) * tileH; y <= clip.bottom(); y += tileH) {
				p.drawPixmap(QRect(x, y, tileW, tileH), *background);
			}
		}
	} else if (const auto background = cChatBackground(); background && !background->isNull() && main) {
		QRect to, from;
		main->backgroundParams(area, to, from);
		const auto smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
		p.setRenderHint(QPainter::SmoothPixmapTransform);
		p.drawPixmap(to.translated(0, top), *background, from);
		p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
	} else {
		p.fillRect(area, st::white->brush);
	}
}
