#include "chatscreen/historyhider.h"

#include "model/appart.h"
#include "model/shellhost.h"
#include "boxes/confirmbox.h"
#include "lang/lang.h"

#include "core/settings.h"
#include "gui/painter.h"
#include "style/style.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTextOption>

namespace {

constexpr double kFadeMs = 200.;
// A file name longer than this is cut to its first eight characters and "..".
constexpr int kLongFileName = 10;
constexpr int kShortFileName = 8;

} // namespace

HistoryHider::HistoryHider(QWidget *parent, HistoryHiderHost *host, const QString &articleId)
: TWidget(parent), _host(host), _mode(Mode::Article), _articleId(articleId), _shadow(st::boxShadow) {
	init();
}

HistoryHider::HistoryHider(QWidget *parent, HistoryHiderHost *host, bool forwardSelected)
: TWidget(parent), _host(host), _mode(Mode::Forward), _forwardSelected(forwardSelected), _shadow(st::boxShadow) {
	init();
}

HistoryHider::HistoryHider(QWidget *parent, HistoryHiderHost *host, Xmpp::Peer *card)
: TWidget(parent), _host(host), _mode(Mode::Card), _card(card), _shadow(st::boxShadow) {
	init();
}

HistoryHider::HistoryHider(QWidget *parent, HistoryHiderHost *host)
: TWidget(parent), _host(host), _mode(Mode::SendPaths), _shadow(st::boxShadow) {
	init();
}

HistoryHider::HistoryHider(QWidget *parent, HistoryHiderHost *host, const QString &url, const QString &text)
: TWidget(parent), _host(host), _mode(Mode::Link), _url(url), _text(text), _shadow(st::boxShadow) {
	init();
}

HistoryHider::HistoryHider(QWidget *parent, HistoryHiderHost *host, const QStringList &files)
: TWidget(parent), _host(host), _mode(Mode::FileList), _files(files), _shadow(st::boxShadow) {
	init();
}

void HistoryHider::init() {
	_toText = Text(0x7fffff);
	_opacity = anim::FloatValue(0, 1);
	_send = new BoxButton(this, lang(lng_forward_send), st::defaultBoxButton);
	_cancel = new BoxButton(this, lang(lng_cancel), st::cancelBoxButton);
	connect(_send, SIGNAL(clicked()), this, SLOT(forward()));
	connect(_cancel, SIGNAL(clicked()), this, SLOT(startHide()));
	boxLayerHost().followHiderClicked(this);
	_chooseWidth = st::forwardFont->width(lang(lng_forward_choose));
	resizeEvent(nullptr);
	anim::startAnimation(this);
}

HistoryHider::~HistoryHider() {
	if (_mode == Mode::SendPaths) {
		cSetSendPaths(QStringList());
	}
	boxLayerHost().setHiderOpacity(0.);
	if (_host) {
		_host->hiderGone(this);
	}
}

bool HistoryHider::asksConfirmation() const {
	return _mode == Mode::Card || _mode == Mode::SendPaths || _mode == Mode::FileList || _mode == Mode::Article;
}

QString HistoryHider::offeredText() const {
	return _toText.sourceText(0, 0xFFFF, LinkExpandAll);
}

void HistoryHider::clearOffer() {
	_offered = nullptr;
	_toText.setText(st::boxTextFont, QString(), _textNameOptions);
	_toTextWidth = 0;
	resizeEvent(nullptr);
	update();
}

void HistoryHider::setOfferText(const QString &text) {
	_toText.setText(st::boxTextFont, text, _textNameOptions);
	_toTextWidth = qMin(_toText.maxWidth(), int(st::boxWidth - st::boxPadding.left() - st::boxButtonPadding.right()));
	resizeEvent(nullptr);
	update();
}

void HistoryHider::refuse(const QString &text) {
	clearOffer();
	if (boxLayerHost().hasMainWindow()) {
		boxLayerHost().showBox(new InformBox(text, QString(), st::defaultBoxButton));
	}
}

bool HistoryHider::offerChat(const PeerName &peer) {
	if (peer.isEmpty()) {
		clearOffer();
		return false;
	}
	const auto offered = Xmpp::peerData()->peer(peer);
	if (!offered) {
		// A chat the peer store cannot give is refused, not acted on.
		refuse(lang(lng_forward_cant));
		return true;
	}
	const auto user = offered->isUser() || offered->isCustomerService();
	const auto plain = offered->displayName();
	const auto recipient = user ? plain : (QString::fromUtf8("\xC2\xAB") + plain + QString::fromUtf8("\xC2\xBB"));
	QString text;
	switch (_mode) {
	case Mode::Card:
		if (offered->isCustomerService()) {
			refuse(lang(lng_attach_card_not_send_to_pexi_gandor));
			return true;
		} else if (offered->isSelf()) {
			text = lang(lng_forward_card_to_pexi_cloud);
		} else if (offered->isBot()) {
			refuse(lang(lng_bot_not_support_send_card));
			return true;
		} else if (offered->isChannel()) {
			refuse(lang(lng_channel_not_support_send_card));
			return true;
		} else if (offered->isGroup()) {
			text = lng_forward_card_to_group(lt_recipient, recipient);
		} else {
			text = lng_forward_card_to_friend(lt_recipient, recipient);
		}
		break;
	case Mode::Article:
		if (offered->isCustomerService()) {
			refuse(lang(lng_channel_cant_share_to_customer_server));
			return true;
		} else if (offered->isBot()) {
			refuse(lang(lng_channel_cant_share_to_bot));
			return true;
		} else if (offered->isChannel()) {
			refuse(lang(lng_channel_cant_share_to_channel));
			return true;
		} else if (offered->isSelf()) {
			text = lang(lng_channel_share_to_pexi_cloud);
		} else if (offered->isGroup()) {
			text = lng_channel_share_to_group(lt_recipient, plain);
		} else {
			text = lng_channel_share_to_friend(lt_recipient, plain);
		}
		break;
	case Mode::SendPaths:
	case Mode::FileList: {
		const auto files = (_mode == Mode::SendPaths) ? cSendPaths() : _files;
		if (files.size() == 1) {
			auto name = QFileInfo(files.front()).fileName();
			if (name.size() > kLongFileName) {
				name = name.left(kShortFileName) + QStringLiteral("..");
			}
			text = lng_forward_send_file_confirm(lt_name, name, lt_recipient, recipient);
		} else {
			// No first file to name for an empty list: the plural question.
			text = lng_forward_send_files_confirm(lt_recipient, recipient);
		}
	} break;
	case Mode::Link:
	case Mode::Forward:
		clearOffer();
		if (act(peer)) {
			startHide();
		}
		return false;
	}
	_offered = offered;
	setOfferText(text);
	return true;
}

bool HistoryHider::act(const PeerName &peer) {
	if (!_host) {
		return false;
	}
	switch (_mode) {
	case Mode::Article: return _host->shareArticleToPeer(peer, _articleId);
	case Mode::Forward: return _host->forwardTo(peer, _forwardSelected ? 0 : 1);
	case Mode::Card: return _host->shareCardToPeer(peer, _card);
	case Mode::SendPaths: return _host->sendPathsToPeer(peer);
	case Mode::Link: return _host->shareUrlToPeer(peer, _url, _text);
	case Mode::FileList: return _host->sendFilesToPeer(peer, _files);
	}
	return false;
}

void HistoryHider::forward() {
	if (!_hiding && _offered) {
		act(_offered->name());
	}
	emit forwarded();
}

void HistoryHider::startHide() {
	if (_hiding) {
		return;
	}
	_hiding = true;
	if (!cWideMode()) {
		deleteLater();
		return;
	}
	if (_offered) {
		_cache = grabWidget(this, _box);
	}
	_opacity.start(0);
	_send->hide();
	_cancel->hide();
	anim::startAnimation(this);
}

bool HistoryHider::animStep(double ms) {
	const auto dt = ms / kFadeMs;
	auto result = true;
	if (dt >= 1) {
		_opacity.finish();
		if (_hiding) {
			deleteLater();
		}
		result = false;
	} else {
		_opacity.update(dt, anim::linear);
	}
	// The title bar is dimmed with the overlay.
	boxLayerHost().setHiderOpacity(_opacity.current());
	update();
	return result;
}

void HistoryHider::resizeEvent(QResizeEvent *e) {
	const auto boxWidth = int(st::boxWidth);
	auto boxHeight = st::boxPadding.top() + st::boxPadding.bottom();
	if (_offered) {
		boxHeight += st::boxTextFont->height + st::boxButtonPadding.top() + _send->height() + st::boxButtonPadding.bottom();
		if (!_hiding) {
			_send->show();
			_cancel->show();
		}
	} else {
		boxHeight += st::forwardFont->height;
		_send->hide();
		_cancel->hide();
	}
	_box = QRect((width() - boxWidth) / 2, (height() - boxHeight) / 2, boxWidth, boxHeight);
	_send->move(_box.x() + _box.width() - st::boxButtonPadding.right() - _send->width(),
		_box.y() + _box.height() - st::boxButtonPadding.bottom() - _send->height());
	_cancel->move(_send->x() - st::boxButtonPadding.left() - _cancel->width(), _send->y());
}

void HistoryHider::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (!_hiding || !_cache.isNull() || !_offered) {
		p.setOpacity(_opacity.current() * st::layerAlpha);
		p.fillRect(rect(), st::layerBg->brush);
		p.setOpacity(_opacity.current());
	}
	if (_cache.isNull() || !_offered) {
		p.setFont(st::forwardFont->qfont);
		if (!_offered) {
			const auto &m = st::forwardMargins;
			const auto w = m.left() + _chooseWidth + m.right();
			const auto h = m.top() + st::forwardFont->height + m.bottom();
			App::paintRoundedRect(p, (width() - w) / 2, (height() - h) / 2, w, h, st::forwardBg, CornerStyle::ForwardBg);
			p.setPen(st::white->pen);
			p.drawText(_box, lang(lng_forward_choose), QTextOption(Qt::AlignCenter));
		} else {
			_shadow.paint(p, _box, int(st::boxShadowShift));
			p.fillRect(_box, st::boxBg->brush);
			p.setPen(st::black->pen);
			_toText.paintElided(p, _box.left() + st::boxPadding.left(), _box.top() + st::boxPadding.top(), _toTextWidth + 2);
		}
	} else {
		p.drawPixmap(_box.topLeft(), _cache);
	}
}

void HistoryHider::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Escape) {
		if (_offered) {
			clearOffer();
			if (_host) {
				_host->activateChatList();
			}
		} else {
			startHide();
		}
	} else if (e->key() == Qt::Key_Enter || e->key() == Qt::Key_Return) {
		if (_offered) {
			forward();
		}
	}
}

void HistoryHider::mousePressEvent(QMouseEvent *e) {
	if (e->button() == Qt::LeftButton && !_box.contains(e->pos())) {
		startHide();
	}
}
