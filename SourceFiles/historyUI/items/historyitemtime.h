// The two rows of the attention tree that are not messages: the date row heading one local day and
// the tip row of a tips message. Both paint a centred rounded label in the service style.
#pragma once

#include "gui/text/text.h"
#include "historyUI/items/historyitembase.h"

#include <QSize>

class HistoryItemTime : public HistoryItemBase {
	Q_OBJECT

public:
	static const QString DateKeyPrefix; // filled with the day start

	// time: the local midnight that starts the day.
	HistoryItemTime(quint64 time, QObject *parent);

	int type() const override {
		return TimeItem;
	}
	quint64 time() const override {
		return _time;
	}
	int resize(int width) override;
	void paint(QPainter *painter, const PaintOption &option) override;

	QString dateText() const {
		return _dateText;
	}

private:
	quint64 _time = 0;
	int _width = 0;
	int _height = 0;
	QString _dateText;
	Text _textLayout;
	QSize _labelSize;
};

class HistoryItemTip : public HistoryItemBase {
	Q_OBJECT

public:
	HistoryItemTip(const QString &text, const QString &key, quint64 time, QObject *parent);

	int type() const override {
		return TipItem;
	}
	quint64 time() const override {
		return _time;
	}
	int resize(int width) override;
	void paint(QPainter *painter, const PaintOption &option) override;

	QString text() const {
		return _text;
	}

private:
	QString _text;
	quint64 _time = 0;
	int _width = 0;
	int _height = 0;
	QSize _labelSize;
	int _textWidth = 0;
	Text _textLayout;
};
