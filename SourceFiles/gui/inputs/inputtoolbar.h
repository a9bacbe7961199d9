// The bottom bar of the chat screen: the message composer with its tool row, field, send button
// and press-and-hold voice notes, and a bot's menu of links and texts on a second page.
#pragma once

#include "gui/animation.h"
#include "gui/painter.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/bot_menu_items.h"
#include "gui/inputs/messagefield.h"
#include "gui/twidget.h"

#include <QPointer>
#include <QSharedPointer>
#include <QStackedWidget>

class QHBoxLayout;
class QLayout;

class InputToolBarText : public TWidget {
	Q_OBJECT

public:
	InputToolBarText(QWidget *parent, MessageFieldDelegate *host, const style::flatTextarea &st,
		const QString &placeholder = QString(), const QString &value = QString());
	~InputToolBarText() override;

	void installFieldEventFilter(QObject *filter);
	void installAttachEventFilter(QObject *filter);
	void installEmojiEventFilter(QObject *filter);
	void installScreenShotEventFilter(QObject *filter);
	int screenShotLeft() const;
	int shadowTop() const;
	void setFieldFocus();
	// Ignored in voice-only mode.
	void setText(const QString &text);
	QString getLastText() const;
	QTextCursor textCursor() const;
	void setTextCursor(const QTextCursor &cursor);
	void onMentionHashtagOrBotCommandInsert(QString str, QString jid);
	void triggerWordBeforeCursor(QString &start) const;
	bool hasSendText() const;
	// -1 while the whole text fits and nothing scrolls.
	int scrollTop() const;
	void setScrollTop(int top);
	void setFieldAcceptDrops(bool on);
	QStringList linkTexts() const;
	void findLinks();
	// 0 outside the document.
	QChar characterAt(int position) const;
	QStringList mentionJids() const;
	void addMentionJids(const QStringList &jids);
	void addMentionJid(const QString &jid);
	void removeMentionJidAt(int index);
	void clearMentionJids();
	void setSendVisible(bool on);
	bool isSendHidden() const;
	bool isOverSend(QPoint p) const;
	void updateControls();
	void setVoiceOnly(bool on);
	bool isVoiceOnly() const {
		return _voiceOnly;
	}
	bool isRecording() const {
		return _recording;
	}

	MessageField *field() {
		return &_field;
	}
	ImageButton *documentButton() {
		return &_documentButton;
	}
	ImageButton *videoCallButton() {
		return &_videoCallButton;
	}
	FlatButton *sendButton() {
		return &_sendButton;
	}

	bool recordStep(double ms);
	bool recordingStep(double ms);

public slots:
	void onRecordError();
	void onRecordNoDevice();
	void onRecordDone(QByteArray result, int samples);
	void onRecordUpdate(short level, int samples);
	void onUpdateCapture();
	void onEmojiInsert(EmojiPtr emoji);
	void onFieldSend(bool ctrlShiftEnter);
	void onFieldCancel();
	void onFieldTabbed();
	void onFieldResize();
	void onFieldFocused();
	void onFieldTextChange();
	void onFieldSpacedReturnedPasted();
	void onFieldLinksChanged();
	void onFieldVSrolled();
	void onFieldCursorChanged();
	void onFieldContentChanged();
	void onDocumentClick();
	void onPhotoClick();
	void onScreenShotClick();
	void onAtClick();
	void onVideoCallClick();
	void onGroupVoteClick();
	void onGroupReviewClick();
	void onSendClick();
	void onMuteUnmuteClick();

protected:
	bool eventFilter(QObject *watched, QEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void hideEvent(QHideEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;

private:
	void showChatControls();
	void hideChatControls();
	void layout();
	void updateHover(const QPoint *position);
	void hideSendForRecord();
	void stopRecording(bool send);
	void paintRecordButton(Painter &p);
	void paintRecording(Painter &p);
	void paintVoiceOnly(Painter &p);
	QPoint recordButtonPoint() const;
	int textBaseline() const;
	void emitCapture(const char *command, bool needResult = false);
	void attachCapture(QObject *capture);
	// Tells that recording cannot be done here and gives the send button back.
	void recordingUnavailable();

	MessageFieldDelegate *_host = nullptr;
	MessageField _field;
	ImageButton _screenShotButton;
	ImageButton _screenShotNoAppButton;
	ImageButton _atButton;
	ImageButton _documentButton;
	ImageButton _photoButton;
	ImageButton _videoCallButton;
	ImageButton _emojiButton;
	ImageButton _groupVoteButton;
	ImageButton _groupReviewButton;
	FlatButton _sendButton;
	FlatButton _muteButton;
	PlainShadow _shadow;
	Animation _recordAnimation;
	Animation _recordingAnimation;
	bool _recording = false;
	bool _inRecordButton = false;
	bool _inField = false;
	bool _voiceOnly = false;
	anim::IntValue _recordingLevel;
	int _recordingSamples = 0;
	anim::FloatValue _recordOver;
	anim::FloatValue _recordDown;
	anim::ColorValue _recordCancelColor;

	QPointer<QObject> _capture;
	// The chats of the recordings whose results are still on their way, oldest first.
	QStringList _pendingRecordPeers;
	bool _inLayout = false;
};

class InputToolBarBotMenu : public TWidget {
	Q_OBJECT

public:
	struct BotMenuItem {
		QString name;
		QString content;
		int type = ::BotMenuItem::Text;
	};

	InputToolBarBotMenu();

	void setMenu(const QString &json);
	bool hasItems() const {
		return !_items.isEmpty();
	}
	void updateHeight();
	void addSeparator(QLayout *row, Qt::Alignment alignment);

	QHBoxLayout *row() const {
		return _row;
	}

signals:
	void menuItemChanged();
	void clickURL(QString url);
	void clickText(QString text);

private slots:
	void onClickedBtn();

protected:
	void resizeEvent(QResizeEvent *e) override;

private:
	QList<QSharedPointer<BotMenuItem>> _items;
	QString _menuJson;
	QHBoxLayout *_row = nullptr;
};

class InputToolBar : public TWidget {
	Q_OBJECT

public:
	InputToolBar(QWidget *parent, MessageFieldDelegate *host, const style::flatTextarea &st,
		const QString &placeholder = QString(), const QString &value = QString());

	InputToolBarText *text() {
		return _text;
	}
	InputToolBarBotMenu *botMenu() {
		return _botMenu;
	}
	ImageButton *switchButton() {
		return &_switchButton;
	}
	bool menuShown() const {
		return _stack.currentIndex() == 1;
	}

	void setBotMenu(const QString &json);

	// The composer's operations, passed straight to it.
	void installFieldEventFilter(QObject *filter) {
		_text->installFieldEventFilter(filter);
	}
	void installAttachEventFilter(QObject *filter) {
		_text->installAttachEventFilter(filter);
	}
	void installEmojiEventFilter(QObject *filter) {
		_text->installEmojiEventFilter(filter);
	}
	void installScreenShotEventFilter(QObject *filter) {
		_text->installScreenShotEventFilter(filter);
	}
	int screenShotLeft() const {
		return _text->screenShotLeft();
	}
	int shadowTop() const {
		return _text->shadowTop();
	}
	void setFieldFocus() {
		_text->setFieldFocus();
	}
	void setText(const QString &text) {
		_text->setText(text);
	}
	QString getLastText() const {
		return _text->getLastText();
	}
	QTextCursor textCursor() const {
		return _text->textCursor();
	}
	void setTextCursor(const QTextCursor &cursor) {
		_text->setTextCursor(cursor);
	}
	void onMentionHashtagOrBotCommandInsert(QString str, QString jid) {
		_text->onMentionHashtagOrBotCommandInsert(str, jid);
	}
	void triggerWordBeforeCursor(QString &start) const {
		_text->triggerWordBeforeCursor(start);
	}
	bool hasSendText() const {
		return _text->hasSendText();
	}
	int scrollTop() const {
		return _text->scrollTop();
	}
	void setScrollTop(int top) {
		_text->setScrollTop(top);
	}
	void setFieldAcceptDrops(bool on) {
		_text->setFieldAcceptDrops(on);
	}
	QStringList linkTexts() const {
		return _text->linkTexts();
	}
	void findLinks() {
		_text->findLinks();
	}
	QChar characterAt(int position) const {
		return _text->characterAt(position);
	}
	QStringList mentionJids() const {
		return _text->mentionJids();
	}
	void addMentionJids(const QStringList &jids) {
		_text->addMentionJids(jids);
	}
	void addMentionJid(const QString &jid) {
		_text->addMentionJid(jid);
	}
	void removeMentionJidAt(int index) {
		_text->removeMentionJidAt(index);
	}
	void clearMentionJids() {
		_text->clearMentionJids();
	}
	void setSendVisible(bool on) {
		_text->setSendVisible(on);
	}
	bool isSendHidden() const {
		return _text->isSendHidden();
	}
	bool isOverSend(QPoint p) const {
		return _text->isOverSend(p);
	}
	void updateControls() {
		_text->updateControls();
	}
	void setVoiceOnly(bool on) {
		_text->setVoiceOnly(on);
	}
	bool isVoiceOnly() const {
		return _text->isVoiceOnly();
	}
	bool isRecording() const {
		return _text->isRecording();
	}
	void onDocumentClick() {
		_text->onDocumentClick();
	}
	void onPhotoClick() {
		_text->onPhotoClick();
	}
	void onScreenShotClick() {
		_text->onScreenShotClick();
	}

signals:
	void emojiSelected(EmojiPtr emoji);

private slots:
	void onSwitch();
	void onMenuBarItemChanged();
	void onClickURL(QString url);
	void onClickText(QString text);

protected:
	void resizeEvent(QResizeEvent *e) override;

private:
	MessageFieldDelegate *_host = nullptr;
	QStackedWidget _stack;
	InputToolBarText *_text = nullptr;
	InputToolBarBotMenu *_botMenu = nullptr;
	ImageButton _switchButton;
};
