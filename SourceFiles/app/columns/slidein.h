#pragma once

// The main widget's slide: what it showed goes left (or comes back from the left) while what it
// shows now comes in from the right edge, both as pictures; the columns stay hidden meanwhile.

#include <QObject>
#include <QPixmap>
#include <QTimer>

#include <functional>

class QPainter;
class QWidget;

class SlideIn {
public:
	struct Steps {
		// Shows the columns as they are to end up, and hides them again for the slide.
		std::function<void()> showAll;
		std::function<void()> hideAll;
		// The slide is over: the columns show again.
		std::function<void()> finished;
	};

	SlideIn(QWidget *area, Steps steps);

	// back: what was shown comes back from the left instead.
	void start(const QPixmap &oldPicture, bool back);
	// ms since the start; false once the slide is over.
	bool step(double ms);
	void finish();
	bool running() const { return _timer.isActive(); }
	// Paints the slide's frame over the whole area; false when none runs.
	bool paint(QPainter &p) const;

private:
	QWidget *_area = nullptr;
	Steps _steps;
	QTimer _timer;
	qint64 _started = 0;
	bool _back = false;
	QPixmap _oldPicture;
	QPixmap _newPicture;
	double _progress = 1.;
};
