#pragma once

// Video meetings on the conferencing engine: rooms are scheduled and joined through the one
// manager, which reports the outcomes as signals and asks a host widget (the meeting window) to
// show the video. No conferencing engine is linked into this build: every request reports that it
// could not be issued. The requests are virtual so that an engine (or a scripted double in the
// tests) can stand behind them.

#include <QObject>
#include <QString>

class QWidget;

// The widget that renders a meeting.
class ITee3VideoHostWidget {
public:
	virtual void addVideoWidget(const QString &userId, QWidget *widget) = 0;
	virtual void removeVideoWidget(const QString &userId) = 0;
	virtual QWidget *createVideoWidget(const QString &userId) = 0;
	// Restores the window when minimised, shows it when hidden and activates it.
	virtual void showHostWindow() = 0;
};

class Tee3AVDManager : public QObject {
	Q_OBJECT

public:
	// The process-wide manager (the installed one, if a test installed one).
	static Tee3AVDManager *instance();
	// Installs manager instead of the built-in one (not owned); null goes back.
	static void setInstance(Tee3AVDManager *manager);

	Tee3AVDManager() = default;
	~Tee3AVDManager() override;

	// Asks for a room named after owner with text as its topic; true when the request went out.
	// The outcome comes as createRoomResult(createId, ...).
	virtual bool scheduleRoom(quint32 createId, const QString &owner, const QString &text);
	// true when the join request went out; the outcome comes as joinRoomResult.
	virtual bool joinRoomByRoomID(const QString &roomId);
	// Leaves the room; leaveRoomResult tells the outcome before this returns.
	virtual bool leaveRoom(const QString &roomId);
	// Shuts the engine down; true when it reported success.
	virtual bool uninitEngine();

	void setHostWidget(ITee3VideoHostWidget *host) {
		_hostWidget = host;
	}
	ITee3VideoHostWidget *hostWidget() const {
		return _hostWidget;
	}
	void showHostWindow();

	// 1 while a call box of the meeting back end is open: further invitations are busy.
	int isBusy() const {
		return _busy;
	}
	void setBusy(int busy) {
		_busy = busy;
	}

signals:
	void createRoomResult(uint createId, QString roomid, bool result);
	void joinRoomResult(QString roomid, bool result);
	void leaveRoomResult(QString roomid, bool result);

private:
	ITee3VideoHostWidget *_hostWidget = nullptr;
	int _busy = 0;
};
