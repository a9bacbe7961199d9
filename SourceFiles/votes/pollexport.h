#pragma once

// Exports of a vote's or review's answers: the feedback as text and the review scores as CSV, in
// UTF-8 without a byte-order mark and with CRLF line ends. The viewers ask, write the file through
// these and offer it for sending into a chat; a file that could not be written whole is not offered.

#include "voterecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct ExportedFeedback {
	QString name; // the member's display name
	QString feedback;
};

struct ExportedScores {
	QString name;
	QStringList scores; // the member's own items, in their order
	QString feedback;
};

// "<prefix> <first 50 units of the subject>.<extension>"
QString exportFileName(const QString &prefix, const QString &subject, const QString &extension);

// The first line, then one paragraph per member with a feedback (empty ones are left out).
QByteArray feedbackExportText(const QString &prefix, const QString &subject, const QList<ExportedFeedback> &entries);
// The header (subject, expert, "name(max)" per item, feedback) and one line per member.
QByteArray scoreExportText(const QString &subject, const QList<ReviewItem> &items, const QList<ExportedScores> &rows);

// Writes bytes to path (truncated first); false when the file could not be opened or written whole
// or closed cleanly.
bool writeExportFile(const QString &path, const QByteArray &bytes);

class PollWindow;

// Asks the question over window; once confirmed, bytes go to the file chosen for fileName and the file is
// offered for sending. tip shows a failure. The bytes are what was shown when asked: a refreshed copy of
// the vote may replace (and free) the record while the question is open.
void askExport(PollWindow *window, const QString &question, const QString &fileName, const QByteArray &bytes,
	std::function<void(QString)> tip);

// The members of results as the store knows them (unknown ones left out), for the exports.
QList<ExportedFeedback> exportedFeedback(const QList<UserVoteResult*> &results);
QList<ExportedFeedback> exportedFeedback(const QList<UserReviewResult*> &results);
QList<ExportedScores> exportedScores(const QList<UserReviewResult*> &results);
