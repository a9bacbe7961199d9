// The program's multi-line plain-text editor: emoji and mentions live in its document as images,
// it hands out plain text, paints its own background and a placeholder that slides aside and fades
// when text arrives, grows with its text between two heights, keeps a maximum length and the
// ranges of the links in its text, and turns Return, Escape and Tab into signals.
#pragma once

#include "gui/animation.h"
#include "gui/emoji/emoji_config.h"
#include "gui/inputs/input_common.h"
#include "gui/inputs/link_ranges.h"
#include "style/style.h"

#include <QTextEdit>

class FlatTextarea : public QTextEdit, public Animated {
	Q_OBJECT

public:
	FlatTextarea(QWidget *parent, const style::flatTextarea &st, const QString &placeholder = QString(),
		const QString &value = QString());

	void setTextFast(const QString &text);

	// The automatic height is on only while both bounds are >= 0; both answer fitHeight().
	bool setMinHeight(int h);
	bool setMaxHeight(int h);
	// -1: no limit. Text already longer stays: a lower limit only refuses what is added while the
	// text does not fit, so lowering it never deletes text.
	void setMaxLength(int length);
	void setPlaceholder(const QString &text);

	const QString &lastText() const {
		return _lastText;
	}
	bool fitHeight();
	void fitHeightAndNotify();

	QRect textRect() const;
	bool canUndo() const {
		return _undoAvailable;
	}
	bool canRedo() const {
		return _redoAvailable;
	}

	// Plain text of [start, end): emoji images give their text, mentions their name and a space;
	// end -1 reads to the end.
	QString extractText(int start = 0, int end = -1) const;
	bool containsText() const;

	// The emoji image just before the cursor (none while text is selected).
	EmojiPtr emojiBeforeCursor() const;
	void removeEmojiBeforeCursor();
	// Sets start to the '@', '#' or '/' word ending at the cursor; leaves it unchanged when none.
	void triggerWordBeforeCursor(QString &start) const;

	QImage mentionImage(const QString &text) const;
	void insertEmojiImage(EmojiPtr emoji, QTextCursor cursor);

	// The jids of the mentions present in the text, in text order: a mention deleted or undone
	// takes its jid with it. The list operations work on the mention images: add gives jids to the
	// mentions that have none, in order; remove and clear take them off again.
	QStringList mentionJids() const;
	void addMentionJid(const QString &jid);
	void addMentionJids(const QStringList &jids);
	void removeMentionJidAt(int index);
	void clearMentionJids();

	// Links: a new search replaces the stored ranges (linksChanged() when they differ); between
	// searches the ranges follow every edit, the area's own corrections included.
	void findLinks();
	QStringList linkTexts() const;

	bool animStep(double ms) override;

	virtual void mouseLeftToChild(QEvent *e) {
	}
	virtual void mouseEnteredFromChild(QEvent *e) {
	}

signals:
	void resized();
	void changed();
	void submitted(bool ctrlShiftEnter);
	void cancelled();
	void tabbed();
	void spacedReturnedPasted();
	void linksChanged();

public slots:
	void onDocumentContentsChange(int position, int charsRemoved, int charsAdded);
	void onDocumentContentsChanged();
	void onUndoAvailable(bool avail);
	void onRedoAvailable(bool avail);
	void onMentionHashtagOrBotCommandInsert(QString str, QString jid = QString());

protected:
	// Run after each document change with the text before and after it; changes nothing here.
	virtual void correctInput(const QString &wasText, QString &nowText) {
	}

	QSize sizeHint() const override;
	QSize minimumSizeHint() const override;
	void keyPressEvent(QKeyEvent *e) override;
	void focusInEvent(QFocusEvent *e) override;
	void focusOutEvent(QFocusEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;
	void dragEnterEvent(QDragEnterEvent *e) override;
	void dropEvent(QDropEvent *e) override;
	bool viewportEvent(QEvent *e) override;
	QVariant loadResource(int type, const QUrl &name) override;
	QMimeData *createMimeDataFromSelection() const override;
	void insertFromMimeData(const QMimeData *source) override;

private:
	void updatePlaceholder();
	void updateLinks();

	int _minHeight = -1;
	int _maxHeight = -1;
	int _maxLength = -1;
	QString _placeholderFull;
	QString _lastText;
	bool _placeholderVisible = true;
	anim::IntValue _placeholderOffset;
	anim::FloatValue _placeholderOpacity;
	anim::ColorValue _placeholderColor;
	style::flatTextarea _st;
	bool _undoAvailable = false;
	bool _redoAvailable = false;
	bool _inDrop = false;
	bool _inHeightCheck = false;
	int _extraMargin = 0;
	TouchLongPress _touch;
	bool _correcting = false;
	LinkRanges _links;
	QString _linksText; // the plain text the ranges refer to
	bool _linksDropped = false;
};
