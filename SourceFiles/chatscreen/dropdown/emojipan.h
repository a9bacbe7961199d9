#pragma once

// The composer's emoji panel: eight categories of emoji in a scrolled grid with sticky section
// headers over a row of tabs, the colour picker of emoji with skin tones, and the recent list
// that every choice counts in. A chosen emoji leaves the panel as emojiSelected.

#include "gui/animation.h"
#include "gui/boxshadow.h"
#include "gui/emoji/emoji_config.h"
#include "gui/twidget.h"

#include <QMap>
#include <QTimer>
#include <QMetaType>
#include <QVector>

Q_DECLARE_METATYPE(EmojiPtr)

class FlatRadiobutton;
class InputToolBar;
class ScrollArea;

// Positions in the grid: category index (0 Recent .. 7 Symbols) * 40000 + index in the category.
constexpr int kEmojiPositionStep = 40000;
constexpr int kEmojiCategories = 8;
constexpr int kEmojiColumns = 7;

EmojiCategory emojiCategoryAt(int index);

// Counts one use of an emoji in the recent list, most used first.
void countRecentEmoji(EmojiPtr emoji);

class EmojiColorPicker : public TWidget, public Animated {
	Q_OBJECT

public:
	EmojiColorPicker();

	void showVariants(uint32 code);
	void showStart();
	void clearSelection(bool fast = false);
	// The grid hands on the pointer while it holds the button; without an event, the cursor.
	void handleMouseRelease(QMouseEvent *e = nullptr);
	void handleMouseMove(QMouseEvent *e = nullptr);
	bool animStep(double ms) override;

	EmojiPtr variant(int slot) const { return (slot >= 0 && slot < 6) ? _variants[slot] : nullptr; }
	// A slot's rectangle in the picker.
	QRect slotRect(int slot) const;
	bool isHiding() const { return _hiding; }

signals:
	void emojiSelected(EmojiPtr emoji);
	void hidden();

public slots:
	void hideStart(bool fast);
	void hideStart() { hideStart(false); }

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void enterEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	void updateSelected();
	QRect contentRect() const;

	bool _showSuppressed = false;
	EmojiPtr _variants[6] = {};
	QMap<int, uint64> _fades;
	double _hover[6] = {};
	int _selected = -1;
	int _pressed = -1;
	QPoint _lastPointer;
	bool _hiding = false;
	QPixmap _cache;
	anim::FloatValue _opacity;
	BoxShadow _shadow;
	int _shadowWidth = 0;
	int _shadowHeight = 0;
};

// The header of one category, pinned at the top while its category scrolls by.
class EmojiPanel : public TWidget {
	Q_OBJECT

public:
	EmojiPanel(QWidget *parent, const QString &title, int wantedY);

	void setTitle(const QString &title);
	void setStuck(bool stuck);
	bool stuck() const { return _stuck; }
	int wantedY() const { return _wantedY; }
	void setWantedY(int y) { _wantedY = y; }

signals:
	void mousePressed();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	void updateShownTitle();

	int _wantedY = 0;
	QString _fullTitle;
	QString _shownTitle;
	bool _stuck = true;
};

class EmojiPanInner : public TWidget, public Animated {
	Q_OBJECT

public:
	EmojiPanInner();

	void setVisibleTop(int top);
	EmojiCategory categoryAt(int y) const;
	void scrollToCategory(EmojiCategory category);
	void reloadRecent();
	void createSectionHeaders(QVector<EmojiPanel*> &headers);
	void relayoutSectionHeaders(QVector<EmojiPanel*> &headers);
	void clearSelection(bool fast = false);
	void dropPicker();
	bool animStep(double ms) override;

	int contentHeight() const;
	QRect cellRect(int categoryIndex, int index) const;
	int categoryTop(int categoryIndex) const;
	int pickerPosition() const { return _pickerPosition; }
	EmojiColorPicker *picker() { return &_picker; }
	// The emoji of a cell as it shows (a remembered variant in place of its base); loads the category.
	EmojiPtr emojiAt(int categoryIndex, int index);

	void mouseLeftToChild(QEvent *e) override;
	void mouseEnteredFromChild(QEvent *e) override;

signals:
	void selected(EmojiPtr emoji);
	void scrollToY(int y);
	void disableScroll(bool dis);
	void needRefreshPanels();

public slots:
	void updateSelected();
	void onSaveConfig();
	void onShowPicker();
	void onPickerHidden();
	void onColorSelected(EmojiPtr emoji);
	bool checkPickerHide();

protected:
	void paintEvent(QPaintEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void leaveEvent(QEvent *e) override;

private:
	void ensureLoaded(int categoryIndex);
	void chooseEmoji(EmojiPtr emoji);
	int categoryFullHeight(int categoryIndex) const;

	int _count[kEmojiCategories] = {};
	QVector<EmojiPtr> _emoji[kEmojiCategories];
	QVector<double> _hover[kEmojiCategories];
	QMap<int, uint64> _fades;
	int _selected = -1;
	int _pressed = -1;
	int _pickerPosition = -1;
	QPoint _lastPointer;
	int _visibleTop = 0;
	int _spriteSize = 0;
	QTimer _saveTimer;
	QTimer _pickerTimer;
	EmojiColorPicker _picker;
};

class EmojiPan : public TWidget, public Animated {
	Q_OBJECT

public:
	explicit EmojiPan(QWidget *parent);
	~EmojiPan() override;

	// Opens from the composer's emoji button and inserts what is chosen into its text.
	void attachTo(InputToolBar *composer);
	void setMaxHeight(int h);
	bool overlaps(const QRect &globalRect) const;
	bool eventFilter(QObject *obj, QEvent *e) override;
	bool animStep(double ms) override;

	EmojiPanInner *grid() { return _inner; }
	ScrollArea *scrollArea() { return _scroll; }
	FlatRadiobutton *tab(int index) { return _tabs[index]; }
	const QVector<EmojiPanel*> &headers() const { return _headers; }
	bool isHiding() const { return _hiding; }
	int tabsTop() const { return _tabsTop; }

signals:
	void emojiSelected(EmojiPtr emoji);

public slots:
	void showStart();
	void hideStart();
	void hideFinish();
	void onTabChange();
	void onScroll();
	void onRefreshPanels();

protected:
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;

private:
	void buttonEntered();
	void buttonLeft();
	void showChildren();
	void hideChildren();
	void placeSectionHeaders(int top);
	QRect contentRect() const;

	int _maxHeight = 0;
	int _width = 0;
	int _height = 0;
	bool _noTabUpdate = false;
	bool _hiding = false;
	// Opened by the pointer resting on the emoji button: the click that follows keeps it open.
	bool _openedByHover = false;
	QPixmap _cache;
	anim::FloatValue _opacity;
	QTimer _hideTimer;
	BoxShadow _shadow;
	FlatRadiobutton *_tabs[kEmojiCategories] = {};
	int _tabsTop = 0;
	ScrollArea *_scroll = nullptr;
	EmojiPanInner *_inner = nullptr;
	QVector<EmojiPanel*> _headers;
};
