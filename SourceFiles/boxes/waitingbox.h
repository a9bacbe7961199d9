#pragma once

// A square box with the loading animation, shown on a modal layer while a long task runs; the
// task emits exportHistoryFinish() when it is done and the box closes.

#include "boxes/abstractbox.h"

class QLabel;
class QMovie;

class WaitingBox : public AbstractBox {
	Q_OBJECT

public:
	explicit WaitingBox(QObject *owner = nullptr);
	~WaitingBox() override;

	QMovie *movie() const {
		return _movie;
	}
	QLabel *label() const {
		return _label;
	}

signals:
	void exportHistoryFinish();

public slots:
	void onExportFinish();

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	QMovie *_movie = nullptr;
	QLabel *_label = nullptr;
};
