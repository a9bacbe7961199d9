#pragma once

// The group page's two exports: the member list and the message history, as comma-separated
// UTF-8 files (no byte-order mark, CRLF line ends, fields quoted with csvExportField). Every write is
// checked and the file is closed before success is reported. The history walk follows the stored
// chain of messages from the group's last one back to the oldest reachable and then forward,
// stops on an id it has seen, and runs in short slices so the event loop keeps going. The history
// file is created owner-only: it holds decrypted messages.

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace Xmpp {
class Message;
} // namespace Xmpp

namespace ProfileExport {

// "male" or "female" for the gender a user gave, empty for an unknown one.
QString genderText(int gender);
// The department prefix ("Sales - ") without its separator.
QString organizationOf(const QString &departmentPrefix);
// The text that stands for a message in the history file.
QString messageContent(const Xmpp::Message *message);
// Every emoji sequence becomes "[emoji]".
QString replaceEmojisWithText(const QString &text);
// "yyyy-MM-dd hh:mm:ss:zzz" in local time; a timestamp that is no number counts as 0.
QString timeText(const QString &timestamp);

// The members file of the users (ids looked up in the store; unknown ones are left out). False with
// the reason when the file could not be written whole.
bool writeMembers(const QString &path, const QStringList &userIds, QString *error);

// Opens path for writing, owner-only; false with the reason.
bool openOwnerOnly(QFile &file, const QString &path, QString *error);

class HistoryExport : public QObject {
	Q_OBJECT

public:
	// groupName is the group's nickname for the title line.
	HistoryExport(const QString &groupId, const QString &groupName, const QString &path, QObject *parent = nullptr);
	~HistoryExport() override;

	// Opens the file and writes the title and header; the walk then runs in slices. False with the
	// reason when the file cannot be opened or written.
	bool start(QString *error);
	QString path() const { return _path; }
	int exported() const { return _exported; }
	// The longest slice of the walk, in ms.
	qint64 longestSlice() const { return _longestSlice; }
	// Runs the whole walk at once (a benchmark's floor and tests without an event loop).
	void runToEnd();

signals:
	// ok false: a write failed (error says why); the file then holds what was written.
	void finished(bool ok, QString path, QString error);

private:
	enum class Phase {
		Back,
		Forward,
		Release, // the walk has ended: the visited ids are let go, then finished is emitted
	};

	void step();
	bool walkSlice(qint64 budgetMs);
	bool writeLine(const Xmpp::Message *message);
	bool flushLines();
	void finish(bool ok, const QString &error);
	bool release(const QElapsedTimer &timer, qint64 budgetMs);

	// The ids the walk has seen, each with the pass that saw it last: flat tables, so neither the
	// turn nor the end lets a hundred thousand small blocks go at once. The ids are spread over
	// parts that each grow on their own, so no single step rehashes them all.
	class Visited {
	public:
		// 0 for an id not seen.
		quint8 pass(const QString &id) const;
		void mark(const QString &id, quint8 pass);
		// Empties up to count slots; true when the table is let go whole.
		bool release(int count);

	private:
		struct Part {
			std::vector<QString> ids;
			std::vector<quint8> passes;
			int size = 0;
		};
		static constexpr int kParts = 64;

		uint hashOf(const QString &id) const;
		static size_t partOf(uint hash);
		static int slotOf(const Part &part, const QString &id, uint hash);
		void grow(Part &part);

		std::array<Part, kParts> _parts;
		int _releasing = 0; // the part release() empties next, and its next slot
		int _released = 0;
		uint _seed = uint(qGlobalQHashSeed());
	};

	QString _groupId;
	QString _groupName;
	QString _path;
	QFile _file;
	Visited _visited;
	QString _cursor;
	Phase _phase = Phase::Back;
	bool _ok = true;
	QString _error;
	bool _done = false;
	int _exported = 0;
	qint64 _longestSlice = 0;
	// The line being made, its text as written, and the lines not yet written, in UTF-8.
	QString _line;
	QString _text;
	QByteArray _lines;
};

} // namespace ProfileExport
