#pragma once

// The window of a SIP call's remote video. The stack hands each decoded picture of the call to a
// surface (deliverVideoFrame, any thread); VidWin shows the surface's latest picture, scaled to
// fit. VideoWidget is the agent's one top-level video window; closing it ends the call.

#include <QImage>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace Voip {

class VidWin : public QWidget {
	Q_OBJECT

public:
	explicit VidWin(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
	~VidWin() override;

	// Takes its place in the layout with stretch 1, shows itself and activates its window.
	void addToLayout(QBoxLayout *layout);

	// What the stack is given as the call's window: the key of this surface.
	quintptr surface() const {
		return _surface;
	}
	const QImage &frame() const {
		return _frame;
	}
	void setFrame(const QImage &frame);

	QSize sizeHint() const override;

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	quintptr _surface = 0;
	QImage _frame;
};

// A decoded picture for a surface, from any thread; the newest one wins, and a picture for a
// surface that is gone is dropped.
void deliverVideoFrame(quintptr surface, const QImage &frame);

class VideoWidget : public QWidget {
	Q_OBJECT

public:
	explicit VideoWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
	~VideoWidget() override;

	// A new surface in place of the current one, shown in the layout.
	VidWin *newVideoWindow();
	VidWin *videoWindow() const {
		return _vidWin;
	}
	// A line above the picture (the call's microphone or speaker gone); empty: none.
	void setSoundNotice(const QString &text);
	QString soundNotice() const;

signals:
	void closed();

protected:
	void closeEvent(QCloseEvent *e) override;

private:
	VidWin *_vidWin = nullptr;
	QVBoxLayout *_videoLayout = nullptr;
	QLabel *_soundNotice = nullptr;
};

} // namespace Voip
