#pragma once

// The photo viewer: a frameless window over the screen of the main window that shows one photo
// with its place in the chat's photo list, the sender and the date; it steps through the chat's
// loaded photos, zooms, saves, copies, forwards and deletes. It keeps no record pointers between
// uses: the message is looked up again by (chat, message id) before every action.

#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class Dropdown;
class History;
class HistoryItem;
class IconedButton;
class PhotoData;
class PopupMenu;

namespace Xmpp {
class Peer;
} // namespace Xmpp

class MediaView : public QWidget {
	Q_OBJECT

public:
	static constexpr int kMinZoom = -7;
	static constexpr int kMaxZoom = 7;

	// The controls (texts, arrows, close, save, more) fade out after a while without input and come
	// back with the next move, press or photo.
	enum class Controls { Shown, Hiding, Hidden, Showing };
	// The controls that light up under the pointer.
	enum class Area { None, Close, Prev, Next, Save, More };

	MediaView();
	~MediaView() override;

	void showPhoto(PhotoData *photo, HistoryItem *item);
	void showPhoto(PhotoData *photo, Xmpp::Peer *peer);
	void showSingleMsgPhoto(PhotoData *photo);
	void hideViewer();
	// Texts, flags and the picture again (an image finished loading).
	void updateControls();

	PhotoData *photo() const { return _photo; }
	QString messageId() const { return _messageId; }
	int listIndex() const { return _listIndex; }
	QString headerText() const { return _headerText; }
	QString dateText() const { return _dateText; }
	QString senderText() const { return _senderText; }
	bool prevVisible() const { return _prevVisible; }
	bool nextVisible() const { return _nextVisible; }
	int zoomLevel() const { return _zoom; }
	QRect pictureRect() const;
	Controls controlsState() const { return _controlsState; }
	double controlsOpacity() const;
	// The saved-file notice: fades in, stays and fades out; 0 when gone.
	double noticeOpacity() const;
	// Whether something moves: the repaint ticks run only then.
	bool animating() const;
	Dropdown *dropdown() const { return _dropdown; }
	PopupMenu *contextMenu() const;
	QRect moreRect() const;
	// How lit a control is: 0 at rest, 1 under the pointer, fading between over a short while.
	double hoverLevel(Area area) const;

	// Steps through the chat's photos; only photo messages are stopped at.
	bool moveToNext(int delta);
	// Writes the full picture as JPEG: into the download folder, or where the user chooses.
	bool saveTo(const QString &path);
	void zoomIn();
	void zoomOut();
	void zoomReset();

public slots:
	void onDownload();
	void onSaveAs();
	void onCopy();
	void onForward();
	void onDelete();
	void onToMessage();
	void onHideControls(bool force = false);
	void onDropdown();
	void onDropdownHiding();
	void onMenuDestroy(QObject *obj);
	void receiveMouse();

protected:
	void paintEvent(QPaintEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void wheelEvent(QWheelEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;
	bool event(QEvent *e) override;

private:
	void showPhotoWindow();
	void displayPhoto(PhotoData *photo);
	void findCurrent();
	void preloadData(int delta);
	void updateHeader();
	void updateDate();
	void showNotice(const QString &text);
	QImage fullImage() const;
	QSize photoSize() const;
	QRect closeRect() const;
	QRect prevRect() const;
	QRect nextRect() const;
	QRect saveRect() const;
	HistoryItem *currentItem() const;
	// Any real input brings the controls back and restarts the wait before they hide.
	void activateControls();
	void startControlsFade(Controls state);
	void updateDropdown();
	void tick();
	void updateAnimating();
	void closeViewer();
	Area areaAt(const QPoint &pos) const;
	void setHoveredArea(Area area);
	void paintControls(QPainter &p);

	PhotoData *_photo = nullptr;
	History *_history = nullptr;
	QString _peerName;
	QString _messageId;
	int _listIndex = -1;
	bool _canForward = false;
	bool _canDelete = false;
	QString _headerText;
	QString _dateText;
	QString _senderText;
	bool _prevVisible = false;
	bool _nextVisible = false;
	int _zoom = 0;
	QPoint _offset;
	QPoint _pressPos;
	QPoint _pressOffset;
	bool _dragging = false;
	QString _noticeText;
	qint64 _noticeStart = 0;
	QPoint _touchStart;

	Controls _controlsState = Controls::Shown;
	double _controlsFrom = 1.;
	double _controlsTo = 1.;
	double _controlsNow = 1.;
	qint64 _controlsStart = 0;
	QTimer _controlsHideTimer;
	QTimer _tickTimer;
	QPoint _lastMousePos;

	Dropdown *_dropdown = nullptr;
	IconedButton *_toMessageButton = nullptr;
	IconedButton *_saveAsButton = nullptr;
	IconedButton *_copyButton = nullptr;
	IconedButton *_forwardButton = nullptr;
	IconedButton *_deleteButton = nullptr;
	QList<IconedButton*> _menuButtons;
	QPointer<QWidget> _menu; // the context menu while it is open
	bool _acceptMouse = true;
	bool _hideWhenDropdownCloses = false;

	struct Fade {
		double from = 0.;
		double to = 0.;
		qint64 start = 0;
	};
	Area _hovered = Area::None;
	QMap<Area, Fade> _fades;
};
