#pragma once

// The typed emoji shortcuts (":-)", "<3", ...): each emoji with the text that stands for it, in
// rows of seven.

#include "boxes/abstractbox.h"
#include "core/settings.h"

#include <QVector>

class EmojiBox : public AbstractBox {
	Q_OBJECT

public:
	EmojiBox();

	struct Block {
		EmojiPtr emoji = nullptr;
		QString text;
	};
	const QVector<QVector<Block>> &rows() const {
		return _blocks;
	}

protected:
	void keyPressEvent(QKeyEvent *e) override;
	void paintEvent(QPaintEvent *e) override;

private:
	void buildRows();

	int _esize = 0;
	int _blockHeight = 0;
	QVector<QVector<Block>> _blocks;
};
