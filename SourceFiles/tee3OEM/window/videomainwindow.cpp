#include "tee3OEM/window/videomainwindow.h"

#include "lang/lang.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

VideoMainWindow::VideoMainWindow(const QString &groupId, const QString &roomId, const QString &caller,
	const QString &subject, const QStringList &members, bool video, bool conference, QWidget *parent,
	Qt::WindowFlags flags)
: FrameWindow(parent, flags)
, _groupName(groupId)
, _callId(roomId)
, _caller(caller)
, _subject(subject)
, _members(members)
, _video(video)
, _conference(conference) {
	setAttribute(Qt::WA_DeleteOnClose);
	const auto caption = !subject.isEmpty() ? subject
		: lang(conference ? lng_voip_video_conf_in_call_title : lng_voip_video_in_call_title);
	setWindowTitle(caption);
	auto layout = new QVBoxLayout(this);
	// Names and subjects come from other users: always plain text.
	_title = new QLabel(this);
	_title->setTextFormat(Qt::PlainText);
	_title->setText(caption + QStringLiteral("\n") + members.join(QStringLiteral(", ")));
	layout->addWidget(_title);
	_tiles = new QGridLayout();
	layout->addLayout(_tiles, 1);
	auto leaveButton = new QPushButton(lang(lng_voip_btn_end), this);
	layout->addWidget(leaveButton, 0, Qt::AlignRight);
	connect(leaveButton, &QPushButton::clicked, this, &QWidget::close);
}

VideoMainWindow::~VideoMainWindow() {
	const auto manager = Tee3AVDManager::instance();
	if (manager && manager->hostWidget() == this) {
		manager->setHostWidget(nullptr);
	}
}

void VideoMainWindow::addVideoWidget(const QString &userId, QWidget *widget) {
	if (!widget) {
		return;
	}
	removeVideoWidget(userId);
	_videoWidgets.insert(userId, widget);
	const auto index = _tiles->count();
	_tiles->addWidget(widget, index / 3, index % 3);
	widget->show();
}

void VideoMainWindow::removeVideoWidget(const QString &userId) {
	if (const auto widget = _videoWidgets.take(userId)) {
		_tiles->removeWidget(widget);
		widget->deleteLater();
	}
}

QWidget *VideoMainWindow::createVideoWidget(const QString &userId) {
	return new QWidget(this);
}

void VideoMainWindow::showHostWindow() {
	if (isMinimized()) {
		showNormal();
	}
	if (isHidden()) {
		show();
	}
	raise();
	activateWindow();
}

void VideoMainWindow::leave() {
	if (_left) {
		return;
	}
	_left = true;
	if (const auto manager = Tee3AVDManager::instance()) {
		if (manager->hostWidget() == this) {
			manager->setHostWidget(nullptr);
		}
		manager->leaveRoom(_callId);
	}
}

void VideoMainWindow::closeEvent(QCloseEvent *e) {
	leave();
	FrameWindow::closeEvent(e);
}
