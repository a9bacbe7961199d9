// The chat screen's part of the top bar (status line, slide pictures), the slide between views,
// the return points of jumps inside a chat, content shared from other programs and the composer's
// link preview.
#include "chatscreen/historywidget.h"

#include "model/appart.h"
#include "model/appregistry.h"
#include "model/history.h"
#include "chatscreen/historyinner.h"
#include "chatscreen/pinnerwidget.h"
#include "model/shellhost.h"
#include "chatscreen/topbarwidget.h"

#include "boxes/confirmbox.h"
#include "historyUI/attentionwidget.h"
#include "core/logs.h"
#include "core/settings.h"
#include "chatscreen/dropdown/groupmembers.h"
#include "chatscreen/dropdown/mentions.h"
#include "gui/iconbutton.h"
#include "gui/inputs/inputtoolbar.h"
#include "gui/scrollarea.h"
#include "gui/text/format_text.h"
#include "gui/text/text_options.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppmessagefactory.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cmath>

namespace {

// The keys a share message carries; anything else handed over is dropped.
const char *const kShareKeys[] = {
	"px_share_content_type",
	"px_share_web_title",
	"px_share_web_url",
	"px_share_web_des",
	"px_share_web_thumb",
	"px_share_app_name",
	"px_share_app_icon",
	"px_share_app_id",
};

// Takes a value when it is a JSON string; a number, a nested object or a missing key gives an
// empty string.
QString jsonString(const QJsonObject &object, const char *key) {
	const auto value = object.value(QLatin1String(key));
	return value.isString() ? value.toString() : QString();
}

} // namespace

// Return points.

QList<QString> HistoryWidget::returnPoints() const {
	return _returnPoints;
}

// Items of another chat are refused because the ids are later looked up under the open chat's
// peer.
void HistoryWidget::addReturnPoint(HistoryItem *item) {
	if (!item || !_history || item->history() != _history) {
		return;
	}
	_returnPoints.push_back(item->id());
	refreshControls();
}

// The saved points replace the present ones and are trimmed from the end alone. With points a, b,
// c and c deleted, a and b stay; with only a deleted all three stay, and goToReturnPoint drops a
// when its turn comes.
void HistoryWidget::restoreReturnPoints(const PeerName &peer, const QList<QString> &points) {
	if (!_history || _history->peerName() != peer) {
		return;
	}
	_returnPoints = points;
	while (!_returnPoints.isEmpty() && !App::itemById(peer, _returnPoints.back())) {
		_returnPoints.pop_back();
	}
	refreshControls();
}

void HistoryWidget::clearReturnPoints() {
	_returnPoints.clear();
}

HistoryItem *HistoryWidget::returnItem() const {
	// Ids, not items: a message deleted meanwhile is skipped, never reached.
	return (_history && !_returnPoints.isEmpty()) ? App::itemById(_history->peerName(), _returnPoints.back()) : nullptr;
}

// Takes points newest first until one still finds its message. With a, b, c and c deleted, c is
// dropped, b is shown and a stays for the next call.
bool HistoryWidget::goToReturnPoint() {
	while (_history && _messageList && !_returnPoints.isEmpty()) {
		const auto id = _returnPoints.takeLast();
		if (App::itemById(_history->peerName(), id)) {
			_messageList->showAtMessage(id);
			highlightMessage(id);
			return true;
		}
	}
	return false;
}

// The slide between views.

bool HistoryWidget::isSliding() const {
	return _slideAnimation.isRunning();
}

// In the slide fields "old" is the lower layer and "new" the upper one, whichever way the slide
// goes, so the painting needs no notion of direction. The caller hands in pictures of the view
// being left; the other pair is grabbed here from the live widgets.
void HistoryWidget::startSlideIn(const QPixmap &content, const QPixmap &topBar, bool back) {
	const auto main = mainHubs().views;
	const auto bar = main ? main->topBar() : nullptr;
	// Stopped before the grabs below: while the animation runs, paintTopBar draws the pictures of
	// the previous slide instead of the chat.
	if (isSliding()) {
		_slideAnimation.stop();
	}
	// Going back the picture handed in slides away over the screen; forward the screen slides in
	// over it.
	(back ? _slideNewPicture : _slideOldPicture) = content;
	(back ? _slideNewTopBar : _slideOldTopBar) = topBar;
	show();
	// The screen has to be shown with its controls up to date before it is grabbed, since the
	// picture stands for it until the slide ends.
	refreshControls();
	(back ? _slideOldPicture : _slideNewPicture) = grabWidget(this);
	if (bar) {
		bar->stopAnim();
		(back ? _slideOldTopBar : _slideNewTopBar) = grabWidget(bar);
		bar->startAnim();
	}
	const auto w = width();
	// The lower layer travels part of the way: with a slideShift of 0.3 and a width of 800 it
	// moves 240 pixels while the upper layer crosses all 800. Going back runs the same tracks in
	// reverse.
	const auto shift = int(std::floor(double(st::slideShift) * w));
	if (back) {
		_slideOldX = anim::IntValue(-shift, 0);
		_slideNewX = anim::IntValue(0, w);
		_slideShade = anim::FloatValue(1., 0.);
	} else {
		_slideOldX = anim::IntValue(0, -shift);
		_slideNewX = anim::IntValue(w, 0);
		_slideShade = anim::FloatValue(0., 1.);
	}
	_slideAnimation.start();
	// Child widgets would paint over the slide pictures, so they are hidden, but not before the
	// grab that had to contain them.
	QWidget *const children[] = { _listScroll, _toNewestButton, _fieldBar, _mentionsDropdown, _memberDropdown,
		_stripCloseButton, _topEdgeShadow, _leftEdgeShadow };
	for (const auto child : children) {
		child->hide();
	}
	if (_pinner) {
		_pinner->hide();
	}
	if (_attention) {
		_attention->hide();
	}
	if (bar) {
		bar->update();
	}
	update();
	activate();
}

// One step of the slide, ms being the time since its start. With a duration of 200, 50 ms gives a
// dt of 0.25; from 1 on the slide is closed and the result is false.
bool HistoryWidget::animStep_show(double ms) {
	const auto main = mainHubs().views;
	const auto bar = main ? main->topBar() : nullptr;
	const auto dt = ms / double(st::slideDuration);
	if (dt >= 1.) {
		// Stopped first, so that isSliding() is already false for the calls below and no later
		// paint reaches for the pictures released here.
		_slideAnimation.stop();
		_leftEdgeShadow->setVisible(cWideMode());
		_topEdgeShadow->setVisible(_openPeer != nullptr);
		_slideOldX.finish();
		_slideNewX.finish();
		_slideShade.finish();
		_slideOldPicture = _slideNewPicture = _slideOldTopBar = _slideNewTopBar = QPixmap();
		if (bar) {
			bar->stopAnim();
			bar->update();
		}
		if (_pinner) {
			_pinner->show();
		}
		if (_attention && !_attention->hiding()) {
			_attention->show();
		}
		refreshControls();
		updateScrollerSize();
		// Called by hand to lay the children out again. There is no event, so the handler must not
		// read its argument.
		resizeEvent(nullptr);
		boxLayerHost().checkHistoryActivation();
		setInnerFocus();
		update();
		return false;
	}
	_slideOldX.update(dt, st::slideFunction);
	_slideNewX.update(dt, st::slideFunction);
	_slideShade.update(dt, st::slideFunction);
	update();
	if (bar) {
		bar->update();
	}
	return true;
}

void HistoryWidget::finishSlideIn() {
	if (isSliding()) {
		// The full duration makes dt exactly 1, which takes the closing branch at once.
		animStep_show(double(st::slideDuration));
	}
}

void HistoryWidget::paintSlide(QPainter &p) {
	const auto ratio = std::max(cRetinaFactor(), 1.);
	const auto newX = _slideNewX.current();
	if (newX > 0) {
		// The source rectangle counts the picture's own pixels, hence the ratio. With newX 300,
		// the lower layer at -100 and a ratio of 2, it starts at 200 and is 600 wide, which fills
		// the strip of 300 left of the upper layer.
		p.drawPixmap(QRect(0, 0, newX, height()), _slideOldPicture,
			QRect(int(-_slideOldX.current() * ratio), 0, int(newX * ratio), int(height() * ratio)));
		// The shade is 1 when the upper layer covers everything, so the lower layer darkens while
		// it is being covered and clears while it is uncovered.
		p.setOpacity(_slideShade.current() * double(st::slideFadeOut));
		p.fillRect(0, 0, newX, height(), st::black->brush);
		p.setOpacity(1.);
	}
	p.drawPixmap(newX, 0, _slideNewPicture);
	p.setOpacity(_slideShade.current());
	p.drawPixmap(QRect(newX - int(st::slideShadow.width()), 0, int(st::slideShadow.width()), height()), spriteSheet(),
		st::slideShadow);
	p.setOpacity(1.);
}

// The top bar's part of the open chat.

void HistoryWidget::topBarClick() {
	if (!cWideMode() && _history && _hubs.send) {
		_hubs.send->closeChat();
	}
}

void HistoryWidget::updateStatusText() {
	if (!_history || !_openPeer) {
		return;
	}
	QString text;
	const auto peer = _openPeer;
	// The own account is tested first because asUser() can answer for it too, and the user branch
	// would show a remark. With cNoFile() the text stays empty, and paintTopBar then centres the
	// title.
	if (peer->isSelf()) {
		if (!cNoFile()) {
			const auto user = peer->asUser();
			text = user ? lng_pexi_cloud_capacity(lt_current, sizeToTextWithUnits(qint64(user->sessionCurrentCapacity())),
				lt_max, sizeToTextWithUnits(qint64(user->sessionMaxCapacity()))) : QString();
		}
	} else if (const auto group = peer->asGroup()) {
		// Forbidden wins over voice only; the member count is for groups that are neither.
		text = group->forbiddenState() ? lang(lng_chat_status_forbidden)
			: group->voiceState() ? lang(lng_chat_status_voice_only)
			: langPluralText(lng_chat_status_members__count0, lt_count, double(group->members().size()));
	} else if (const auto user = peer->asUser()) {
		text = user->remark();
	} else if (peer->isChannel() && !peer->pexiId().isEmpty()) {
		text = lang(lng_channel_id_text) + peer->pexiId();
	} else if (peer->isBot() && !peer->pexiId().isEmpty()) {
		text = lang(lng_bot_id_text) + peer->pexiId();
	}
	// An equal string is not enough to stop here: the laid-out text must also agree on being
	// empty. If it was cleared while the remembered value is still "5 members", it is set again.
	if (text == _statusTextValue && !_statusText.isEmpty() == !text.isEmpty()) {
		return;
	}
	_statusTextValue = text;
	_statusText.setText(st::dlgHistFont, text, _textNameOptions);
	if (const auto main = mainHubs().views; main && main->topBar()) {
		main->topBar()->update();
	}
}

void HistoryWidget::paintTopBar(QPainter &p, double over, int decreaseWidth) {
	if (isSliding()) {
		p.drawPixmap(_slideOldX.current(), 0, _slideOldTopBar);
		p.drawPixmap(_slideNewX.current(), 0, _slideNewTopBar);
		p.setOpacity(_slideShade.current());
		p.drawPixmap(QRect(_slideNewX.current() - int(st::slideShadow.width()), 0, int(st::slideShadow.width()),
			int(st::topBarHeight)), spriteSheet(), st::slideShadow);
		p.setOpacity(1.);
		return;
	}
	if (!_history || !_openPeer) {
		return;
	}
	const auto peer = _openPeer;
	const auto &pad = st::topBarForwardPadding;
	// In narrow mode the arrow is on the left, so the name starts after the wider padding. With
	// paddings of 10 and 40 the shift is 30: the name starts at 40 instead of 10 and, being 30
	// narrower, ends at the same place.
	const auto shift = cWideMode() ? 0 : int(pad.right() - pad.left());
	decreaseWidth += shift;
	QRect name(int(pad.left()) + shift, int(pad.top()), width() - decreaseWidth - int(pad.left() + pad.right()),
		st::msgNameFont->height);
	const auto statusTop = int(st::topBarHeight) - int(pad.bottom()) - st::dlgHistFont->height;
	auto statusLeft = name.left();
	const auto user = peer->asUser();
	if (user && !peer->isSelf() && !peer->isCustomerService()) {
		const auto session = Xmpp::xmppManager();
		const auto state = session ? session->contactOnlineState(peer->name())
			: qMakePair(0, QString(lang(lng_user_online_unavailable)));
		p.setFont(st::msgNameFont->qfont);
		p.setPen((state.first ? st::mainGreen : st::titleStatusColor)->pen);
		p.drawText(statusLeft, statusTop + st::msgNameFont->ascent, state.second);
		statusLeft += st::msgNameFont->width(state.second) + convertScale(3);
	}
	if (const auto group = peer->asGroup()) {
		const auto icon = group->forbiddenState() ? App::voiceOnlyBlackIcon()
			: group->voiceState() ? App::voiceOnlyIcon() : QPixmap();
		if (!icon.isNull()) {
			p.drawPixmap(name.left() + st::dlgChatImgPos.x(), name.top() + st::dlgChatImgPos.y() / 2, icon);
			// Moving the left edge narrows the rectangle and keeps its right edge, so the title is
			// elided where it would be without an icon.
			name.setLeft(name.left() + st::dlgImgSkip);
		}
	} else if (!_statusText.isEmpty()) {
		p.setPen(st::titleStatusColor->pen);
		// QRect::right() is one less than the true edge: a name at 10 that is 100 wide has a
		// right() of 109 and ends at 110. A long online text can use up the room, and the width is
		// then 0, not negative.
		_statusText.paintElided(p, statusLeft, statusTop, qMax(name.right() + 1 - statusLeft, 0), 1,
			Qt::AlignLeft | Qt::AlignVCenter);
	}
	QString title;
	if (peer->isSelf()) {
		title = lang(lng_my_pexi_cloud);
		if (cNoFile()) {
			name.moveTop((int(st::topBarHeight) - name.height()) / 2);
		}
	} else {
		title = peer->displayName();
		const auto prefix = user ? user->departmentPrefix() : QString();
		if (!prefix.isEmpty()) {
			// The department is cut from the middle; the name after it stays whole.
			title = App::elideTextMiddle(title, name.width(), st::dlgDateFont, prefix.size() - 1);
		}
	}
	p.setFont(st::msgNameFont->qfont);
	p.setPen(st::dlgNameColor->pen);
	p.drawText(name.left(), name.top() + st::msgNameFont->ascent,
		st::msgNameFont->metrics.elidedText(title, Qt::ElideRight, qMax(name.width(), 0)));
	// The arrow brightens with over: with a topBarForwardAlpha of 0.6 and over at 0.5 it is drawn
	// at 0.8.
	p.setOpacity(double(st::topBarForwardAlpha) + (1. - double(st::topBarForwardAlpha)) * over);
	if (cWideMode()) {
		const auto &img = st::topBarForwardImg;
		p.drawPixmap(QPoint(width() - (int(pad.right()) + img.width()) / 2, (int(st::topBarHeight) - img.height()) / 2),
			spriteSheet(), img);
	} else {
		const auto &img = st::topBarBackwardImg;
		p.drawPixmap(QPoint((int(pad.right()) - img.width()) / 2, (int(st::topBarHeight) - img.height()) / 2),
			spriteSheet(), img);
	}
	p.setOpacity(1.);
}

// Content shared from other programs.

void HistoryWidget::sendSharedContent(const QString &content, const QString &extra) {
	// The second argument, here called extra, is used as the receiving peer's name; empty means
	// the open chat.
	sendShareContent(content, extra);
}

// Stores the message, shows it in the chat and returns its id, but does not send it. An empty
// string means that no message was made: no receiver, or the factory gave none.
QString HistoryWidget::sendShareContent(const QString &shareText, const QString &peerName) {
	const auto input = QJsonDocument::fromJson(shareText.toUtf8()).object();
	QJsonObject share;
	for (const auto key : kShareKeys) {
		share.insert(QLatin1String(key), jsonString(input, key));
	}
	const auto content = QString::fromUtf8(QJsonDocument(share).toJson(QJsonDocument::Compact));
	const auto to = !peerName.isEmpty() ? peerName : (_history ? _history->peerName() : PeerName());
	if (to.isEmpty()) {
		return QString();
	}
	std::unique_ptr<Xmpp::MessageFactory> factory(Xmpp::MessageFactory::create(Xmpp::Message::Share));
	if (!factory) {
		return QString();
	}
	factory->setContent(content);
	factory->setWith(to);
	factory->setAttention(false);
	const auto message = factory->create();
	if (!message) {
		return QString();
	}
	const auto uid = message->uniqueId();
	const auto messages = Xmpp::messageData();
	// The message goes into the store before the chat and the search hear of it, as the search's
	// answers find it again by this id alone.
	messages->cacheMessage(to, message);
	messages->addMessage(to, message);
	cancelReply();
	if (_hubs.send) {
		_hubs.send->newMessageReceived(message);
	}
	// Sent once the application it comes from is known (onParseShareSuccess, onParseShareFailed).
	if (const auto main = mainHubs().reports) {
		main->searchShareParth(jsonString(input, "px_share_app_id"), uid);
	}
	return uid;
}

void HistoryWidget::onParseShareSuccess(QString msgUID) {
	const auto message = Xmpp::messageData()->message(msgUID);
	if (!message) {
		return;
	}
	// The content is replaced before sending, so that the completed share goes out and not the one
	// stored at first.
	message->setContent(cToShareContent());
	sendStored(message);
	const auto peer = message->with();
	// The chat may have no row for the message; the stored message is updated and sent all the
	// same.
	if (const auto item = App::itemById(peer, msgUID)) {
		item->refreshMedia(message, true);
		if (const auto history = item->history()) {
			history->itemChanged(item);
		}
	}
}

void HistoryWidget::onParseShareFailed(QString msgUID) {
	if (const auto message = Xmpp::messageData()->message(msgUID)) {
		reportFailed(msgUID);
		// The content is the peer's and stays out of the log: the id names the message.
		PEXI_LOG_INFO(QStringLiteral("parsing share message %1 failed").arg(msgUID));
	} else {
		PEXI_LOG_INFO(QStringLiteral("paresing share message failed but it is not exit, id is %1 ").arg(msgUID));
	}
	if (boxLayerHost().hasMainWindow()) {
		boxLayerHost().showBox(new InformBox(lang(lng_share_id_illegal), QString(), st::defaultBoxButton));
	}
}

// Link preview: this client never fills the record, the composer's links are kept parsed.

void HistoryWidget::fieldPreviewParse() {
	if (!_linkPreviewDismissed) {
		_fieldBar->findLinks();
	}
}

void HistoryWidget::fieldPreviewCheck() {
	if (_linkPreviewDismissed) {
		return;
	}
	const auto links = _fieldBar->linkTexts().join(QLatin1Char(' '));
	if (links != _previewLinks) {
		_previewLinks = links;
	}
}

void HistoryWidget::clearPreview() {
	_previewLinks.clear();
	updatePreviewBar();
}

void HistoryWidget::updatePreviewBar() {
	_previewTimer.stop();
	// The strip may still be in use for something else, so its close button goes only when
	// stripShown() says no.
	if (!stripShown()) {
		_stripCloseButton->hide();
	}
	resizeEvent(nullptr);
	update();
}
