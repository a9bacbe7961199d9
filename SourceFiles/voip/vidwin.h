#pragma once

// The window of a SIP call's remote video. The stack renders straight into a native child window
// of ours (VidWin); the top-level VideoWidget holds it, and closing that window ends the call.

#include <QWidget>

class QBoxLayout;
class QVBoxLayout;

namespace Voip {

class VidWin : public QWidget {
	Q_OBJECT

public:
	explicit VidWin(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

	// Takes its place in the layout with stretch 1, shows itself and activates its window.
	void addToLayout(QBoxLayout *layout);
	// The native window the stack draws into.
	quintptr nativeWindow();

	QSize sizeHint() const override;
	// The stack paints the window; Qt must not.
	QPaintEngine *paintEngine() const override;

protected:
	void paintEvent(QPaintEvent *e) override;
};

class VideoWidget : public QWidget {
	Q_OBJECT

public:
	explicit VideoWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
	~VideoWidget() override;

	// A new video surface in place of the current one, shown in the layout.
	VidWin *newVideoWindow();
	VidWin *videoWindow() const {
		return _vidWin;
	}

signals:
	void closed();

protected:
	void closeEvent(QCloseEvent *e) override;

private:
	VidWin *_vidWin = nullptr;
	QVBoxLayout *_videoLayout = nullptr;
};

} // namespace Voip
