#pragma once

// The top articles of the user's channels in a separate window: asked from the service 60 at a
// time while the user scrolls towards the end, shown as cards (title, channel, cover). The window
// base here also serves the workspace window: header band, security-mode colours, and a place on
// the screen kept in the settings between runs.

#include "boxes/windowpicture.h"
#include "core/settings.h"
#include "gui/listview/listview.h"

#include <QMap>
#include <QStringList>

class ScrollableBoxShadow;

// A separate window of the program with a header band under the system frame; it keeps its place
// in place (read at construction, taken and written to the settings when it goes).
class SeparateWindow : public QWidget {
	Q_OBJECT

public:
	using PlaceGetter = const WindowGeometry &(*)();
	using PlaceSetter = void (*)(const WindowGeometry &);

	SeparateWindow(PlaceGetter getPlace, PlaceSetter setPlace);
	~SeparateWindow() override;

	// The first place of a window of that size within the available area: centred, or a margin
	// smaller than the area when it does not fit.
	static QRect defaultPlace(const QRect &available, QSize size, int margin);
	// Puts the window where it was, or at its default place.
	void restorePlace();
	// Takes the window's place into the settings record; true when it changed.
	bool takePlace();

	// A short notice along the window's bottom edge, gone after the given time or at a click.
	void showNotice(const QString &text, int durationMs = 8000);
	// The notice shown now, null when there is none.
	QWidget *notice() const;
	// Shows the notice in the separate window that is active; false when none is.
	static bool showNoticeInActiveWindow(const QString &text);

signals:
	// The window goes: the main window comes forward.
	void closing();

public slots:
	void onClose();
	void onMinisize();
	void onMaxSize();
	void onRestore();
	virtual void onSecurityModeChange();

protected:
	void paintHeader(QPainter &p, const QString &title, int titleLeft);
	void closeEvent(QCloseEvent *e) override;
	void changeEvent(QEvent *e) override;
	void enterEvent(QEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	// Escape closes the window.
	void keyPressEvent(QKeyEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void placeNotice();

	PlaceGetter _getPlace;
	PlaceSetter _setPlace;
	bool _maximized = false;
	QPointer<QWidget> _notice;
};

struct TopArticleItem {
	explicit TopArticleItem(const QString &id) : article_id(id) {
	}
	// The compact JSON the article view takes ("allow_forwarding" always present).
	QString toJson() const;

	QString article_id;
	QString title;
	QString title_img_key;
	WindowPicturePtr cover;
	QString digest;
	QString channel_inner_id;
	qint64 update_time = 0;
	QString channel_name;
	int layoutWidth = 0;
	QString cutTitle;
	int titleHeight = 0;
	bool allow_forwarding = true;
};

class ChannelTopArticleListView : public TWidget, public ListViewDelegate, public ListViewDataSource {
	Q_OBJECT

public:
	static constexpr int kPageSize = 60;

	explicit ChannelTopArticleListView(QWidget *parent);
	~ChannelTopArticleListView() override;

	// Connects the replies and asks the first page.
	void init();

	// The title as painted in two lines at most of width: cut to 100 characters, then shortened
	// with "..." until it fits; height is its laid-out height.
	static QString cutTitle(const QString &title, int width, int &height);
	// The size a cover of size image is scaled to so that it fills target (cut on the right and at
	// the bottom); empty for an empty image.
	static QSize coverSize(QSize image, QSize target);

	const QStringList &ids() const {
		return _ids;
	}
	const TopArticleItem *article(const QString &id) const {
		return _articles.value(id);
	}
	int total() const {
		return _total;
	}
	bool loading() const {
		return _loading;
	}
	bool ended() const {
		return _ended;
	}
	const QString &pendingRequestId() const {
		return _requestId;
	}
	// The text painted behind the rows.
	QString stateText() const;
	ListView *listView() const {
		return _list;
	}

	void paintRow(Painter &p, ListView *view, int index, int state) override;
	void mouseEventItemIndex(ListView *view, qint32 index, MouseEventType type) override;
	void rowCursor(ListView *view, int index, MouseEventType type, int *cursorShape) override;
	int rowCount(ListView *view) override;
	void prepareRow(ListView *view, int index, int width) override;

signals:
	void articleChosen(QString channelInnerId, QString articleId, QString articleJson);

public slots:
	void onScrolled();
	void queryChannelTopArticleResult(QString id, QString articleContent, qulonglong total, int errorcode, QString info);

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void requestNextPage();
	void appendArticles(const QString &text);
	void paintArticle(Painter &p, TopArticleItem *item, int w, int h);
	bool inCardColumn(int x, int w) const;

	ListView *_list = nullptr;
	QStringList _ids;
	QMap<QString, TopArticleItem*> _articles;
	QString _highlightedId;
	bool _loading = false;
	// A short page came: there is nothing more to ask.
	bool _ended = false;
	bool _inScroll = false;
	int _total = 0;
	QString _requestId;
	QString _failure;
};

class ChannelTopArticleBox : public SeparateWindow {
	Q_OBJECT

public:
	ChannelTopArticleBox();

	ChannelTopArticleListView *list() const {
		return _list;
	}

public slots:
	void onSecurityModeChange() override;

protected:
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	ChannelTopArticleListView *_list = nullptr;
	ScrollableBoxShadow *_titleShadow = nullptr;
	int _listTop = 0;
};
