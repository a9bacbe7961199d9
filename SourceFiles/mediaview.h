#pragma once

// The photo viewer: a window of its own over the desktop that shows one photo. For now the least
// the main window needs: the photo at the largest size that fits, Escape or a click closes it; its
// controls, the photo list and the zoom grow here.

#include <QWidget>

class PhotoData;
class HistoryItem;

namespace Xmpp {
class Peer;
} // namespace Xmpp

class MediaView : public QWidget {
	Q_OBJECT

public:
	MediaView();

	void showPhoto(PhotoData *photo, HistoryItem *item);
	void showPhoto(PhotoData *photo, Xmpp::Peer *peer);
	void showSingleMsgPhoto(PhotoData *photo);
	void hideViewer();
	// Repaints with the photo's picture once it has loaded.
	void updateControls();

	PhotoData *photo() const { return _photo; }

protected:
	void paintEvent(QPaintEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;

private:
	void showPhotoWindow(PhotoData *photo);

	PhotoData *_photo = nullptr;
};
