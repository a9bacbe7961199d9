#pragma once

// The one application object of the client. Its constructor decides whether this process is the
// first instance for the user and working folder (a D-Bus service name, then a local socket), hands
// a later start's requests over to the running instance, prepares scale, fonts, language and
// styles, and starts the client. It also keeps the away status, the update state and the profile
// photo uploads, and releases everything in a fixed order at the end.

#include "app/update/autoupdater.h"
#include "app/update/installedversion.h"
#include "app/platform/awaystatus.h"
#include "app/root/profilephotos.h"
#include "app/platform/pspecific_linux.h"
#include "app/platform/singleinstance.h"
#include "model/conversations.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <functional>

class DBusAdapter;
class FileUploader;
class TWindow;
class QTranslator;
class Translator;

// Counts key presses, mouse moves and show events of every object as user activity.
class EventFilterForKeys : public QObject {
	Q_OBJECT

public:
	explicit EventFilterForKeys(QObject *parent);
	~EventFilterForKeys() override;

protected:
	bool eventFilter(QObject *object, QEvent *event) override;
};

class Application : public PsApplication {
	Q_OBJECT

public:
	Application(int &argc, char **argv);
	~Application() override;

	TWindow *window() const { return _window; }

	// The user is active (throttled to one report per 3 s).
	void activateApp();
	// Tells the server the client is active without touching the away state.
	void activateAppTemporary();
	bool isAway() const { return _awayStatus.isAway(); }

	int32 updatingState() const;
	int32 updatingReady() const;
	int32 updatingSize() const;
	QString releaseNotes() const;
	void stopUpdate();
	UpdateChecker &updateChecker() { return _updateChecker; }

	// A start from outside (local socket, D-Bus, launch URL) asks to open the chat with a phone
	// number or a group. A contact's or a joined group's chat opens at once; a friend request or a
	// join application is sent only after the user confirmed it.
	void openPhoneFromOutside(const QString &phoneNumber);
	void openGroupFromOutside(const QString &group);

	// A new profile picture of the user or a group, and its cancellation (0 or 1 entries removed).
	void uploadProfilePhoto(const QImage &image, const QString &peer);
	int cancelPhotoUpdate(const QString &peer);
	// The process-wide file uploader, created on first use.
	FileUploader *uploader();

	// Milliseconds a later start waits for the running instance's answer, and this process for the
	// loopback token service.
	static constexpr int kHandOverTimeoutMs = 5000;
	static constexpr int kTokenTimeoutMs = 3000;

	// What the first instance runs, once, before it looks at the access token: the desktop's token
	// service answers while Qt and the styles start. Set before the object is made.
	static void setTokenWait(std::function<void()> wait);

	// The program's bus name asked for on the session bus, as the object does when nobody asked
	// before it: on the token's thread while Qt starts, its answer taken through the wait set here.
	using BusNameReply = QDBusReply<QDBusConnectionInterface::RegisterServiceReply>;
	static BusNameReply requestBusName();
	static void setBusNameWait(std::function<BusNameReply()> wait);

	// Reads the language files on a thread of its own while Qt starts (the language is known once
	// the settings are read); the object takes them where it would read them.
	static void loadLanguageAhead();

	// The first window is on the screen and painted: the tray and the reachability lookup, which
	// it does not need, start then.
	void firstWindowShown();

signals:
	void updateChecking();
	void updateLatest();
	void updateDownloading(qint64 ready, qint64 total);
	void updateReady();
	void updateFailed();
	void peerPhotoDone(QString peer);
	void peerPhotoFail(QString peer);
	void adjustSingleTimers();
	void zurodazCloudDiskFull();
	void zurodazUploadFileError(QString error);
	void zurodazGroupUploadFileError(QString error);
	void groupVoteExportFeedback(QString filePath);
	void changedTestMode();

public slots:
	void onServerDiscoverSucceed();
	void onLoginSucceed();

	void socketConnected();
	void socketError(QLocalSocket::LocalSocketError error);
	void socketDisconnected();
	void socketWritten(qint64 bytes);
	void socketReading();
	void newInstanceConnected();
	void closeApplication();

	void readClients();
	void removeClients();

	void startUpdateCheck(bool forceWait = false, bool forceCheck = false);
	void startUpdateFileDownload(const QString &url);
	void onUpdateReady();
	void onUpdateFailed();

	void onChangedTestMode();
	void onUpdateStatus();
	void onDBusActivateApp();

	void startApp();

private slots:
	void onHandOverTimeout();

private:
	void startAfterFirstWindow();
	// Another version installed in this program's place: a restart takes it; needed, what the
	// user asked for waits on it. One box at a time.
	void offerRestartForInstalled(const QString &version, bool needed);

	struct LocalClient {
		QLocalSocket *socket = nullptr;
		SingleInstance::CommandReader reader;
	};

	bool registerDBusService();
	void loadLanguage();
	// The code of the chosen built-in language, empty for a language file.
	QString languageCode() const;
	void becomeFirstInstance(QLocalSocket::LocalSocketError error);
	void requestToken();
	void onTokenReply(QNetworkReply *reply);
	void execExternal(const QString &word);
	void executeCommand(LocalClient &client, const QString &command);
	void openChat(const QString &peer);
	void shareFromOutside(const QString &content);

	ProfilePhotos _photos;
	QString _localServerName;
	// Held while this instance owns the name; a start that finds it held waits for its holder.
	SingleInstance::NameLock _nameLock;
	QElapsedTimer _nameWaited;
	QLocalSocket _localSocket;
	QString _localSocketReadData;
	QLocalServer _localServer;
	QList<LocalClient> _localClients;
	bool _secondInstance = false;
	TWindow *_window = nullptr;

	UpdateChecker _updateChecker;
	InstalledVersionWatch _installedVersion;
	QPointer<QWidget> _restartBox;
	Translator *_translator = nullptr;
	QTranslator *_toolkitTranslator = nullptr;

	AwayStatus _awayStatus;

	QTimer _handOverTimer;
	QNetworkReply *_tokenReply = nullptr;
	bool _started = false;
	bool _firstWindowShown = false;
	bool _trayStarted = false;

	QDBusConnection _dbus;
	DBusAdapter *_dbusAdapter = nullptr;
	bool _dbusNameOwned = false;
	FileUploader *_uploader = nullptr;
	// The chats' messages over the signed-in session.
	// Over the signed-in session and the message and peer stores, installed first.
	Conversations _conversations;
};
