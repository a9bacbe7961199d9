#pragma once

// The object the client offers on the session bus at "/xol/pexi/chat", interface
// "xol.pexi.chat.entry": other programs ask for the client status and its contacts, test a phone
// number and open a chat; a later start of the client brings this one to the front with "activate".

#include <QObject>
#include <QString>

class DBusAdapter : public QObject {
	Q_OBJECT
	Q_CLASSINFO("D-Bus Interface", "xol.pexi.chat.entry")

public:
	explicit DBusAdapter(QObject *parent);

public slots:
	void activate();
	// The own nickname, or "disconnected", "connecting", "connected" by the stream state.
	QString getClientStatus();
	// [{"username":..., "nickname":...}] of every contact with a record, compact JSON.
	QString getOnlineContacts();
	// Opens the chat of a contact; for any other number the user is asked to add it first.
	void openSession(QString phoneNumber);
	// {"phonenumber":..., "iscontact":..., "isonline":...}, compact JSON.
	QString isContactAndOnline(QString phoneNumber);

signals:
	void activateApp();
};
