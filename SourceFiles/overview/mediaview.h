#pragma once

// The photo viewer: a frameless window over the screen of the main window that shows one photo
// with its place in the chat's photo list, the sender and the date; it steps through the chat's
// loaded photos, zooms, saves, copies, forwards and deletes. It keeps no record pointers between
// uses: the message is looked up again by (chat, message id) before every action. A peer's picture is
// decoded off the window's thread: at the viewer's size when shown, whole only once zoomed past that
// (or copied, or saved when it is no JPEG), each once while the photo is shown.

#include "gui/text/text.h"

#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class Dropdown;
class History;
class HistoryItem;
class IconedButton;
class PhotoData;
class PopupMenu;
class QTouchEvent;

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
	// The parts that light up under the pointer and take a click.
	enum class Area { None, Prev, Next, Close, Header, Name, Date, Save, More };

	MediaView();
	~MediaView() override;

	void showPhoto(PhotoData *photo, HistoryItem *item);
	void showPhoto(PhotoData *photo, Xmpp::Peer *peer);
	void showSingleMsgPhoto(PhotoData *photo);
	void hideViewer();
	// Texts, flags and the bottom controls again (an image finished loading).
	void updateControls();

	PhotoData *photo() const { return _photo; }
	QString messageId() const { return _messageId; }
	int listIndex() const { return _listIndex; }
	QString headerText() const { return _headerText; }
	bool headerIsLink() const { return _headerIsLink; }
	QString dateText() const { return _dateText; }
	QString senderText() const { return _senderText; }
	bool prevVisible() const { return _prevVisible; }
	bool nextVisible() const { return _nextVisible; }
	int zoomLevel() const { return _zoom; }
	QRect pictureRect() const { return QRect(_x, _y, _w, _h); }
	Controls controlsState() const { return _controlsState; }
	double controlsOpacity() const;
	// The saved-file notice: fades in, stays and fades out; 0 when gone.
	double noticeOpacity() const;
	QRect noticeRect() const { return _noticeRect; }
	QString savedFilePath() const { return _savedFilePath; }
	// The picture is still waiting for its full image: the loading dots show over it.
	bool loadingShown() const;
	// The pixels of the picture drawn now: the picture at the viewer's size, or the whole one once
	// zoomed past that and decoded.
	QSize drawnResolution() const;
	// Whether something moves: the repaint ticks run only then.
	bool animating() const;
	Dropdown *dropdown() const { return _dropdown; }
	PopupMenu *contextMenu() const;
	QRect moreRect() const { return _moreArea; }
	// The rectangle of a part (empty when it is not shown).
	QRect areaRect(Area area) const;
	// How lit a control is: 0 at rest, 1 under the pointer, fading between over a short while.
	double hoverLevel(Area area) const;

	// Steps through the chat's photos; only photo messages are stopped at.
	bool moveToNext(int delta);
	// Writes the full picture as JPEG (a JPEG as its own bytes), into the download folder or where
	// the user chooses; done(ok) once written, on a pool thread when it must be encoded.
	void saveTo(const QString &path, std::function<void(bool ok)> done);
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
	void onOverview();
	void onHideControls(bool force = false);
	void onDropdown();
	void onDropdownHiding();
	void onMenuDestroy(QObject *obj);
	void receiveMouse();
	void onCheckActive();
	void onTouchTimer();
	void updateImage();
	// The notice's link: the folder of the saved file in the desktop's file manager.
	void showSaveMsgFile();

protected:
	void paintEvent(QPaintEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void contextMenuEvent(QContextMenuEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;
	bool event(QEvent *e) override;

private:
	struct Fade {
		double from = 0.;
		double to = 0.;
		qint64 start = 0;
	};

	void showPhotoWindow();
	void resetInput();
	void displayPhoto(PhotoData *photo, HistoryItem *item);
	void findCurrent();
	void preloadData(int delta);
	void updateHeader();
	void updateDate();
	QSize photoSize() const;
	// Fits the photo's size to the viewer at the level that shows it whole, centred.
	void fitPicture();
	// The picture as the viewer draws it at most: the photo's own size fitted to the viewer, in device
	// pixels.
	QSize fittedSize(const QSize &natural) const;
	// The whole picture for zooming, copying and saving: then has it at once when it is here, once
	// decoded otherwise (null when it cannot be).
	void requestWhole(std::function<void(const QImage &whole)> then);
	HistoryItem *currentItem() const;
	Xmpp::Peer *senderPeer() const;
	// The edge controls and the notice follow the viewer's size; the bottom ones its texts.
	void layoutEdges();
	void layoutBottom();
	void zoomTo(int level);
	void clampPosition();
	// Any real input brings the controls back and restarts the wait before they hide.
	void showControls();
	void startControlsFade(Controls state);
	void updateDropdown();
	void tick();
	void updateAnimating();
	void closeViewer();
	Area areaAt(const QPoint &pos) const;
	void updateHover(QPoint pos);
	void setHoveredArea(Area area);
	double areaLevel(Area area) const;
	void handleTouch(QTouchEvent *e);
	void choosePicture();
	void paintControls(QPainter &p, const QRect &clip);
	void paintText(QPainter &p, Area area, const QRect &rect, const QString &text, const QFont &font,
		const QRect &clip);
	void paintLoader(QPainter &p);
	void paintNotice(QPainter &p);

	PhotoData *_photo = nullptr;
	History *_history = nullptr;
	QString _peerName;
	// The peer whose avatar is shown, and the one whose name is shown (by id: records may go).
	QString _avatarPeer;
	QString _sender;
	QString _messageId;
	int _listIndex = -1;
	bool _canForward = false;
	bool _canDelete = false;
	QString _headerText;
	bool _headerIsLink = false;
	QString _dateText;
	QString _senderText;
	Text _senderName;
	bool _prevVisible = false;
	bool _nextVisible = false;
	bool _saveVisible = false;

	QPixmap _picture;
	int _pictureQuality = -1;
	// Counts the photos shown: a decode that ends after its photo went is not drawn.
	int _shownCount = 0;
	bool _fittedAsked = false;
	QImage _whole;
	bool _wholeFailed = false;
	using WholeWaiters = std::vector<std::function<void(const QImage&)>>;
	std::shared_ptr<WholeWaiters> _wholeWaiters; // the shown photo's whole decode while it runs
	int _photoWidth = 0;
	int _x = 0, _y = 0, _w = 0, _h = 0;
	QSize _fittedFor; // the photo's size when it was fitted
	int _zoom = 0;
	qint64 _loaderStart = 0;

	QRect _closeArea, _closeIcon, _prevArea, _prevIcon, _nextArea, _nextIcon;
	QRect _headerArea, _nameArea, _dateArea, _saveArea, _saveIcon, _moreArea, _moreIcon;

	Area _hovered = Area::None;
	Area _pressedArea = Area::None;
	QMap<Area, Fade> _fades;
	QPoint _lastNavClick;
	QPoint _lastMousePos;
	bool _suppressDropdown = false;
	bool _acceptMouse = true;
	bool _pressed = false;
	int _dragMode = 0; // 0 no drag yet, 1 moving the picture, -1 the press began outside it
	QPoint _pressPoint;
	int _dragStartX = 0, _dragStartY = 0;

	Controls _controlsState = Controls::Shown;
	double _controlsFrom = 1.;
	double _controlsTo = 1.;
	double _controlsNow = 1.;
	qint64 _controlsStart = 0;
	QTimer _controlsHideTimer;
	QTimer _tickTimer;

	bool _touchPressed = false;
	bool _touchMoved = false;
	bool _touchLongPress = false;
	QTimer _touchTimer;
	QPoint _touchStart;
	QPoint _wheelSum;

	QString _savedFilePath;
	qint64 _noticeStart = 0;
	Text _noticeText;
	QRect _noticeRect;
	QTimer _repaintTimer;

	Dropdown *_dropdown = nullptr;
	IconedButton *_toMessageButton = nullptr;
	IconedButton *_copyButton = nullptr;
	IconedButton *_forwardButton = nullptr;
	IconedButton *_deleteButton = nullptr;
	IconedButton *_saveAsButton = nullptr;
	QList<IconedButton*> _menuButtons;
	QPointer<QWidget> _menu; // the context menu while it is open
	bool _hideWhenDropdownCloses = false;
};
