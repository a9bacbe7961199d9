#include "pollexport.h"

#include "core/text_utilities.h"
#include "lang/lang.h"
#include "pollwindow.h"
#include "voteshost.h"
#include "xmpppeers.h"
#include "xmppuser.h"

#include <QFile>

namespace {

constexpr int kSubjectInName = 50;

QString displayNameOf(const QString &id) {
	const auto peers = Xmpp::peerData();
	const auto user = peers ? peers->user(id) : nullptr;
	return user ? user->displayName() : QString();
}

bool known(const QString &id) {
	const auto peers = Xmpp::peerData();
	return peers && peers->user(id);
}

} // namespace

QString exportFileName(const QString &prefix, const QString &subject, const QString &extension) {
	return QStringLiteral("%1 %2.%3").arg(prefix, subject.left(kSubjectInName), extension);
}

QByteArray feedbackExportText(const QString &prefix, const QString &subject, const QList<ExportedFeedback> &entries) {
	auto text = QStringLiteral("%1 %2\r\n\r\n\r\n").arg(prefix, subject);
	for (const auto &entry : entries) {
		if (!entry.feedback.isEmpty()) {
			text += QStringLiteral("%1: %2\r\n\r\n").arg(entry.name, entry.feedback);
		}
	}
	return text.toUtf8();
}

QByteArray scoreExportText(const QString &subject, const QList<ReviewItem> &items, const QList<ExportedScores> &rows) {
	QStringList head;
	for (const auto &item : items) {
		head.append(csvExportField(item.name) + QLatin1Char('(') + item.maxScore + QLatin1Char(')'));
	}
	auto text = QStringLiteral("%1,%2,%3,%4\r\n").arg(lang(lng_group_review_export_score_head_title),
		lang(lng_group_review_export_score_head_expert), head.join(QLatin1Char(',')),
		lang(lng_group_review_export_score_head_feedback));
	for (const auto &row : rows) {
		// A score of a free range is any text a reviewer typed: quoted and guarded like the names.
		QStringList scores;
		for (const auto &score : row.scores) {
			scores.append(csvExportField(score));
		}
		text += QStringLiteral("%1,%2,%3,%4\r\n").arg(csvExportField(subject), csvExportField(row.name),
			scores.join(QLatin1Char(',')), csvExportField(row.feedback));
	}
	return text.toUtf8();
}

bool writeExportFile(const QString &path, const QByteArray &bytes) {
	if (path.isEmpty()) {
		return false;
	}
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
		return false;
	}
	const auto written = file.write(bytes);
	const auto flushed = file.flush();
	file.close();
	return written == bytes.size() && flushed && file.error() == QFileDevice::NoError;
}

QList<ExportedFeedback> exportedFeedback(const QList<UserVoteResult*> &results) {
	QList<ExportedFeedback> list;
	for (const auto result : results) {
		if (result && !result->feedback.isEmpty() && known(result->voter)) {
			list.append({ displayNameOf(result->voter), result->feedback });
		}
	}
	return list;
}

QList<ExportedFeedback> exportedFeedback(const QList<UserReviewResult*> &results) {
	QList<ExportedFeedback> list;
	for (const auto result : results) {
		if (result && !result->feedback.isEmpty() && known(result->reviewer)) {
			list.append({ displayNameOf(result->reviewer), result->feedback });
		}
	}
	return list;
}

QList<ExportedScores> exportedScores(const QList<UserReviewResult*> &results) {
	QList<ExportedScores> list;
	for (const auto result : results) {
		if (!result || !known(result->reviewer)) {
			continue;
		}
		ExportedScores row;
		row.name = displayNameOf(result->reviewer);
		for (const auto &item : result->items) {
			row.scores.append(item.currentScore);
		}
		row.feedback = result->feedback;
		list.append(row);
	}
	return list;
}

void askExport(PollWindow *window, const QString &question, const QString &fileName, const QByteArray &bytes,
		std::function<void(QString)> tip) {
	window->ask(question, [=] {
		const auto path = votesHost().chooseSavePath(fileName);
		if (path.isEmpty()) {
			return;
		}
		if (!writeExportFile(path, bytes)) {
			// A file cut short is never offered for sending.
			tip(lang(lng_attach_failed));
			return;
		}
		votesHost().exportWritten(path);
	});
}
