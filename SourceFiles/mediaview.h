#pragma once

// The photo viewer: a frameless window over the screen of the main window that shows one photo
// with its place in the chat's photo list, the sender and the date; it steps through the chat's
// loaded photos, zooms, saves, copies, forwards and deletes. It keeps no record pointers between
// uses: the message is looked up again by (chat, message id) before every action.

#include <QPointer>
#include <QTimer>
#include <QWidget>

class PhotoData;
class HistoryItem;
class History;

namespace Xmpp {
class Peer;
} // namespace Xmpp

class MediaView : public QWidget {
	Q_OBJECT

public:
	static constexpr int kMinZoom = -7;
	static constexpr int kMaxZoom = 7;

	MediaView();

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
	QString noticeText() const { return _noticeText; }
	bool prevVisible() const { return _prevVisible; }
	bool nextVisible() const { return _nextVisible; }
	int zoomLevel() const { return _zoom; }
	QRect pictureRect() const;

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
	QTimer _noticeTimer;
	QPoint _touchStart;
};
