#pragma once

#include "XcClientExtension.h"
#include "XcPresence.h"
#include "XcRosterIq.h"

#include <QMap>

#include <memory>

class XcRosterManagerPrivate;

// Keeps the roster and the latest presence of every contact resource.
class XcRosterManager : public XcClientExtension {
	Q_OBJECT

public:
	explicit XcRosterManager(XcClient *client);
	~XcRosterManager() override;

	bool handleStanza(const XcNode &element) override;
	bool handleStanza(const QDomElement &element) override;

	bool isRosterReceived() const;
	QStringList rosterBareJids() const;
	QStringList getRosterBareJids() const { return rosterBareJids(); }
	XcRosterIq::Item getRosterEntry(const QString &bareJid) const;
	QStringList resources(const QString &bareJid) const;
	QMap<QString, XcPresence> allPresences(const QString &bareJid) const;
	QMap<QString, XcPresence> getAllPresencesForBareJid(const QString &bareJid) const { return allPresences(bareJid); }
	XcPresence presence(const QString &bareJid, const QString &resource) const;

	void requestRoster();

public slots:
	bool acceptSubscription(const QString &bareJid, const QString &reason = QString());
	bool refuseSubscription(const QString &bareJid, const QString &reason = QString());
	bool addItem(const QString &bareJid, const QString &name = QString(), const QSet<QString> &groups = QSet<QString>());
	bool removeItem(const QString &bareJid);
	bool renameItem(const QString &bareJid, const QString &name);
	bool subscribe(const QString &bareJid, const QString &reason = QString());
	bool unsubscribe(const QString &bareJid, const QString &reason = QString());

signals:
	void rosterReceived();
	// The roster request was answered with an error or with no roster in the answer.
	void rosterFailed();
	void presenceChanged(const QString &bareJid, const QString &resource);
	void subscriptionReceived(const QString &bareJid, const QString &reason);
	void itemAdded(const QString &bareJid);
	void itemChanged(const QString &bareJid);
	void itemRemoved(const QString &bareJid);

private slots:
	void _q_connected();
	void _q_disconnected();
	void _q_presenceReceived(const XcPresence &presence);

private:
	template <typename Element>
	bool takeRoster(const Element &element);
	// The roster's items in the turn's slice, the rest in later turns; told once all are taken.
	void takeRosterSlice();
	void stopTaking();
	void holdStream(bool held);
	bool sendPresence(XcPresence::Type type, const QString &to, const QString &reason);

	std::unique_ptr<XcRosterManagerPrivate> d;
};
