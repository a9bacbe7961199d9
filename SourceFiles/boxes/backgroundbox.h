#pragma once

// The chat background chooser: a grid of thumbnails, three in a row, from the list the server
// offers (fetched once per run) after the built-in background.

#include "boxes/abstractbox.h"

#include <QImage>
#include <QNetworkRequest>
#include <QPointer>
#include <QVector>

class QNetworkAccessManager;
class QNetworkReply;

// One chat background: the built-in one has id 21.
struct WallPaper {
	int id = 0;
	QString thumbUrl;
	QString fullUrl;
	QImage thumb;
};

constexpr int kBuiltInWallPaperId = 21;

// The backgrounds known in this run; empty until the list was fetched.
QVector<WallPaper> &serverBackgrounds();
// The list from a reply body: the built-in background first, then every well-formed entry of
// "desktop" whose pictures are web addresses.
QVector<WallPaper> parseWallPaperList(const QByteArray &json);
// The list request: the access token goes with it only over HTTPS to the application server.
QNetworkRequest wallpaperListRequest(const QUrl &url, const QString &token, const QString &appServerHost);

class BackgroundInner : public QWidget {
	Q_OBJECT

public:
	BackgroundInner();
	~BackgroundInner() override;

	// The grid cell under pos, -1 for none.
	int indexAt(const QPoint &pos) const;
	int rows() const {
		return _rows;
	}
	bool failed() const {
		return _failed;
	}
	void applyWallpaperList();

signals:
	void backgroundChosen(int index);

public slots:
	void httpRequestFinished(QNetworkReply *reply);

protected:
	void paintEvent(QPaintEvent *e) override;
	void mousePressEvent(QMouseEvent *e) override;
	void mouseReleaseEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;

private:
	void requestList();
	void requestThumb(int index);
	void thumbFinished(QNetworkReply *reply, int id);

	int _bgCount = 0;
	int _rows = 0;
	int _over = -1;
	int _overDown = -1;
	bool _failed = false;
	QNetworkAccessManager *_manager = nullptr;
	QVector<int> _requested;
};

class BackgroundBox : public ItemListBox {
	Q_OBJECT

public:
	BackgroundBox();

	BackgroundInner *inner() const {
		return _inner;
	}

public slots:
	void onBackgroundChosen(int index);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	BackgroundInner *_inner = nullptr;
};
