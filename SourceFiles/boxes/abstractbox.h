#pragma once

// The base of every box: a panel shown over the main window's content. For now a plain panel that
// closes itself; the box layer with its animations grows here.

#include <QWidget>

class AbstractBox : public QWidget {
	Q_OBJECT

public:
	explicit AbstractBox(QWidget *parent = nullptr);

signals:
	void closed();

public slots:
	void onClose();

protected:
	void paintEvent(QPaintEvent *e) override;
	void keyPressEvent(QKeyEvent *e) override;
};
