#pragma once

// The window of a running video meeting. For now the least the call box needs: the meeting's
// subject and members, the video widgets the conferencing manager asks for, and leaving the room
// when the window closes. Its title bar, member list, tiles and controls grow here.

#include "tee3OEM/tee3avdmanager.h"
#include "tee3OEM/window/framewindow.h"

#include <QMap>
#include <QStringList>

class QLabel;
class QGridLayout;

class VideoMainWindow : public FrameWindow, public ITee3VideoHostWidget {
	Q_OBJECT

public:
	VideoMainWindow(const QString &groupId, const QString &roomId, const QString &caller, const QString &subject,
		const QStringList &members, bool video, bool conference, QWidget *parent = nullptr,
		Qt::WindowFlags flags = Qt::WindowFlags());
	~VideoMainWindow() override;

	void addVideoWidget(const QString &userId, QWidget *widget) override;
	void removeVideoWidget(const QString &userId) override;
	QWidget *createVideoWidget(const QString &userId) override;
	void showHostWindow() override;

	const QString &roomId() const {
		return _callId;
	}

protected:
	void closeEvent(QCloseEvent *e) override;

private:
	void leave();

	QString _groupName;
	QString _callId;
	QString _caller;
	QString _subject;
	QStringList _members;
	bool _video = false;
	bool _conference = false;
	bool _left = false;
	QLabel *_title = nullptr;
	QGridLayout *_tiles = nullptr;
	QMap<QString, QWidget *> _videoWidgets;
};
