#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QThread>
#include <QVariant>

namespace Local {
namespace DB {

// Converts the account's databases of the first version (plain values, old folder names) into the
// current form; run once per process before the databases are opened.
void upgradeDB(QString dbName, QMap<QString, QVariant> params);
void upgradeDB0To1(QString dbName, const QMap<QString, QVariant> &params);
// Drops the current-version database at path when an interrupted conversion left it half written.
void checkValidDB1(QString path, bool info = false);
// Copies one database, encrypting every value with key. The old folder is removed only after the
// whole copy was written and synced.
void moveOldDBToNew(QString oldPath, QString newPath, QByteArray key);

} // namespace DB

// Runs the upgrade on a thread of its own; params: "dbName" (the account's bare address) and
// "headKey" (the 32-byte database key).
class DBUpgradeThread : public QThread {
	Q_OBJECT

public:
	explicit DBUpgradeThread(const QMap<QString, QVariant> &params);

signals:
	void UpgradeFinish();

protected:
	void run() override;

private:
	QMap<QString, QVariant> _params;
};

} // namespace Local
