#pragma once

// The footer of the download view: a shaded band and the button that clears the whole history.

#include <QPushButton>
#include <QWidget>

class DownloadFileTreeFoot : public QWidget {
	Q_OBJECT

public:
	explicit DownloadFileTreeFoot(QWidget *parent = nullptr);

	QPushButton *clearAllButton() { return &_clearAll; }

signals:
	void clearAll();

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	QPushButton _clearAll;
};
