#pragma once

// The object the pages of the browser window reach as "pexiwebkitbridge": messages and log lines
// for the main program, and a synchronous question for the signed-in user's information, which
// waits up to about 3 s for the main program's answer while the program keeps running.

#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QString>

class PexiJsBridge : public QObject {
	Q_OBJECT

public:
	static constexpr int kWaitRounds = 100;
	static constexpr int kRoundMs = 30;

	explicit PexiJsBridge(QObject *parent = nullptr);

	// The main program's answer to a "currentuserinfo" request (its JSON payload).
	void onCurrentUserInfo(const QByteArray &json);

	// True while a page waits in getCurrentUserInfo(); the window is then kept and no new page
	// is loaded until the call has returned.
	static bool isWaiting();
	// The link is gone: every waiting call returns an empty text at once.
	static void abortWaits();

signals:
	void receiveLog(QString log);
	void receiveMessage(QString msg);
	void getWebMessage(QString msg);
	void currentUserInfo(QString requestID);

public slots:
	void postLog(QString log);
	bool postMessage(QString msg);
	QString getCurrentUserInfo();

private:
	QSemaphore _sem;
	QMutex _mutex;
	QString _requestCurrentUserInfoID;
	QString _requestCurrentUserInfoValue;
};
