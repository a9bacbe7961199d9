#include "profile/profileexport.h"

#include "core/local_time.h"
#include "core/text_utilities.h"
#include "gui/emoji/emoji_config.h"
#include "lang/lang.h"
#include "records/xmppmessageobject.h"
#include "records/xmppmessagestore.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"
#include "records/xmppuser.h"

#include <QDateTime>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProfileExport {
namespace {

constexpr auto kSliceMs = 8;
// The lines are written once they hold this many bytes.
constexpr auto kFlushBytes = 64 * 1024;
constexpr quint8 kSeenBack = 1;
constexpr quint8 kSeenForward = 2;
const auto kLineEnd = QStringLiteral("\r\n");

bool writeAll(QFile &file, const QByteArray &bytes, QString *error) {
	if (file.write(bytes) != bytes.size()) {
		if (error) {
			*error = file.errorString();
		}
		return false;
	}
	return true;
}

} // namespace

QString genderText(int gender) {
	// A member without a given gender is left blank, not written down as female.
	switch (gender) {
	case Xmpp::User::Male: return lang(lng_group_export_members_gender_ZH_male);
	case Xmpp::User::Female: return lang(lng_group_export_members_gender_ZH_female);
	}
	return QString();
}

QString organizationOf(const QString &departmentPrefix) {
	return departmentPrefix.isEmpty() ? QString() : departmentPrefix.left(std::max(departmentPrefix.size() - 3, 0));
}

QString messageContent(const Xmpp::Message *message) {
	const auto sent = (message->dir() == Xmpp::Message::Send);
	const auto pick = [&](LangKey sentKey, LangKey receivedKey) {
		return lang(sent ? sentKey : receivedKey);
	};
	if (message->burnType() != Xmpp::Message::BurnNever) {
		return pick(lng_in_dlg_burn_sent, lng_in_dlg_burn_recv);
	}
	switch (message->type()) {
	case Xmpp::Message::Text: return message->content();
	case Xmpp::Message::Audio: return pick(lng_in_dlg_audio_sent, lng_in_dlg_audio_recv);
	case Xmpp::Message::Image: return pick(lng_in_dlg_photo_sent, lng_in_dlg_photo_recv);
	case Xmpp::Message::Video: return pick(lng_in_dlg_video_sent, lng_in_dlg_video_recv);
	case Xmpp::Message::File: return pick(lng_in_dlg_file_sent, lng_in_dlg_file_recv);
	case Xmpp::Message::Card: return pick(lng_in_dlg_card_sent, lng_in_dlg_card_recv);
	case Xmpp::Message::GroupVote: return pick(lng_in_dlg_vote_sent, lng_in_dlg_vote_recv);
	case Xmpp::Message::GroupReview: return pick(lng_in_dlg_review_sent, lng_in_dlg_review_recv);
	case Xmpp::Message::ChannelArticle: return QStringLiteral("article");
	case Xmpp::Message::Share: return pick(lng_in_dlg_share_sent, lng_in_dlg_share_recv);
	default: return QStringLiteral("unkown");
	}
}

namespace {

void appendWithoutEmojis(QString &to, const QString &text) {
	const auto begin = text.constData();
	const auto end = begin + text.size();
	for (auto ch = begin; ch != end;) {
		auto length = 0;
		if (readEmojiAt(ch, end, &length) && length > 0) {
			to.append(QLatin1String("[emoji]"));
			ch += length;
		} else {
			to.append(*ch);
			++ch;
		}
	}
}

void appendDigits(QString &to, int value, int digits) {
	QChar text[4];
	for (auto i = digits; i != 0;) {
		text[--i] = QChar('0' + value % 10);
		value /= 10;
	}
	to.append(text, digits);
}

// As timeText, written into the line: the time in a file of a hundred thousand lines is formatted
// without the intermediate strings of QDateTime::toString.
void appendTimeText(QString &to, const QString &timestamp) {
	auto ok = false;
	auto ms = timestamp.toLongLong(&ok);
	if (!ok) {
		ms = 0;
	}
	const auto local = localDateTimeOf(ms);
	const auto date = local.date();
	const auto time = local.time();
	if (date.year() < 1000 || date.year() > 9999) {
		to.append(local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")));
		return;
	}
	appendDigits(to, date.year(), 4);
	to.append(QLatin1Char('-'));
	appendDigits(to, date.month(), 2);
	to.append(QLatin1Char('-'));
	appendDigits(to, date.day(), 2);
	to.append(QLatin1Char(' '));
	appendDigits(to, time.hour(), 2);
	to.append(QLatin1Char(':'));
	appendDigits(to, time.minute(), 2);
	to.append(QLatin1Char(':'));
	appendDigits(to, time.second(), 2);
	to.append(QLatin1Char(':'));
	appendDigits(to, time.msec(), 3);
}

} // namespace

QString replaceEmojisWithText(const QString &text) {
	QString result;
	result.reserve(text.size());
	appendWithoutEmojis(result, text);
	return result;
}

QString timeText(const QString &timestamp) {
	QString result;
	appendTimeText(result, timestamp);
	return result;
}

bool openOwnerOnly(QFile &file, const QString &path, QString *error) {
	const auto encoded = QFile::encodeName(path);
	const auto fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0) {
		if (error) {
			*error = QString::fromLocal8Bit(strerror(errno));
		}
		return false;
	}
	// An existing file chosen for overwriting keeps no wider rights either.
	::fchmod(fd, 0600);
	if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
		::close(fd);
		if (error) {
			*error = file.errorString();
		}
		return false;
	}
	return true;
}

bool writeMembers(const QString &path, const QStringList &userIds, QString *error) {
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
		if (error) {
			*error = file.errorString();
		}
		return false;
	}
	auto ok = writeAll(file, (lang(lng_group_export_members_organization) + QLatin1Char(',')
		+ lang(lng_group_export_members_name) + QLatin1Char(',') + lang(lng_group_export_members_gender)
		+ kLineEnd).toUtf8(), error);
	const auto peers = Xmpp::peerData();
	for (const auto &id : userIds) {
		if (!ok) {
			break;
		}
		const auto user = peers->user(id);
		if (!user) {
			continue;
		}
		const auto line = csvExportField(organizationOf(user->departmentPrefix())) + QLatin1Char(',')
			+ csvExportField(user->nickname()) + QLatin1Char(',') + genderText(user->gender()) + kLineEnd;
		ok = writeAll(file, line.toUtf8(), error) && file.flush();
	}
	if (ok && !file.flush()) {
		ok = false;
	}
	if (!ok && error && error->isEmpty()) {
		*error = file.errorString();
	}
	file.close();
	return ok && file.error() == QFileDevice::NoError;
}

HistoryExport::HistoryExport(const QString &groupId, const QString &groupName, const QString &path,
	QObject *parent)
: QObject(parent)
, _groupId(groupId)
, _groupName(groupName)
, _path(path) {
}

HistoryExport::~HistoryExport() = default;

bool HistoryExport::start(QString *error) {
	if (!openOwnerOnly(_file, _path, error)) {
		return false;
	}
	const auto head = _groupName + lang(lng_group_export_history_tip) + kLineEnd
		+ lang(lng_group_export_history_organization) + QLatin1Char(',') + lang(lng_group_export_history_sender)
		+ QLatin1Char(',') + lang(lng_group_export_history_time) + QLatin1Char(',')
		+ lang(lng_group_export_history_content) + kLineEnd;
	if (!writeAll(_file, head.toUtf8(), error)) {
		_file.close();
		return false;
	}
	_line.reserve(256);
	_text.reserve(256);
	_lines.reserve(kFlushBytes + 16 * 1024);
	const auto group = Xmpp::peerData()->peer(_groupId);
	_cursor = group ? group->lastMessage() : QString();
	_phase = Phase::Back;
	QTimer::singleShot(0, this, [this] { step(); });
	return true;
}

void HistoryExport::runToEnd() {
	while (!_done && walkSlice(-1)) {
	}
}

void HistoryExport::step() {
	if (_done) {
		return;
	}
	QElapsedTimer timer;
	timer.start();
	const auto more = walkSlice(kSliceMs);
	_longestSlice = std::max(_longestSlice, timer.elapsed());
	if (more) {
		QTimer::singleShot(0, this, [this] { step(); });
	}
}

// One slice of the walk: back along prev to the oldest message, then forward along next writing
// each line. False when the walk has ended (finished was emitted). The clock is read after every
// message: a single store read can take milliseconds.
bool HistoryExport::walkSlice(qint64 budgetMs) {
	QElapsedTimer timer;
	timer.start();
	const auto store = Xmpp::messageData();
	for (auto first = true; budgetMs < 0 || first || timer.elapsed() < budgetMs; first = false) {
		if (_phase == Phase::Release) {
			if (!release(timer, budgetMs)) {
				return true;
			}
			_done = true;
			emit finished(_ok, _path, _error);
			return false;
		}
		if (_phase == Phase::Back) {
			const auto message = _cursor.isEmpty() ? nullptr : store->message(_cursor);
			if (message && !_visited.pass(_cursor)) {
				_visited.mark(_cursor, kSeenBack);
				const auto prev = message->prev();
				const auto before = prev.isEmpty() ? nullptr : store->message(prev);
				if (before && !_visited.pass(prev)) {
					_cursor = prev;
					continue;
				}
			} else if (!message) {
				_cursor.clear();
			}
			// _cursor is the oldest reachable message: from here forward, each id once more.
			_phase = Phase::Forward;
			if (_cursor.isEmpty()) {
				finish(true, QString());
			}
			continue;
		}
		const auto message = _cursor.isEmpty() ? nullptr : store->message(_cursor);
		if (!message || _visited.pass(_cursor) == kSeenForward) {
			if (!flushLines()) {
				finish(false, _file.errorString());
				continue;
			}
			finish(true, QString());
			continue;
		}
		_visited.mark(_cursor, kSeenForward);
		if (!writeLine(message)) {
			finish(false, _file.errorString());
			continue;
		}
		_cursor = message->next();
	}
	return true;
}

// Lets the visited ids go a few thousand at a time; true when none is left.
bool HistoryExport::release(const QElapsedTimer &timer, qint64 budgetMs) {
	while (!_visited.release(4096)) {
		if (budgetMs >= 0 && timer.elapsed() >= budgetMs) {
			return false;
		}
	}
	return true;
}

uint HistoryExport::Visited::hashOf(const QString &id) const {
	return qHash(id, _seed);
}

// The high bits choose the part, the low ones the slot within it.
size_t HistoryExport::Visited::partOf(uint hash) {
	return (hash >> 26) % kParts;
}

quint8 HistoryExport::Visited::pass(const QString &id) const {
	const auto hash = hashOf(id);
	const auto &part = _parts[partOf(hash)];
	return part.ids.empty() ? 0 : part.passes[size_t(slotOf(part, id, hash))];
}

void HistoryExport::Visited::mark(const QString &id, quint8 pass) {
	const auto hash = hashOf(id);
	auto &part = _parts[partOf(hash)];
	if (2 * (part.size + 1) > int(part.ids.size())) {
		grow(part);
	}
	const auto slot = size_t(slotOf(part, id, hash));
	if (!part.passes[slot]) {
		part.ids[slot] = id;
		++part.size;
	}
	part.passes[slot] = pass;
}

// The slot holding id, or the empty one where it would go (open addressing, linear probing; a part
// is never more than half full).
int HistoryExport::Visited::slotOf(const Part &part, const QString &id, uint hash) {
	const auto mask = int(part.ids.size()) - 1;
	auto slot = int(hash) & mask;
	while (part.passes[size_t(slot)] && part.ids[size_t(slot)] != id) {
		slot = (slot + 1) & mask;
	}
	return slot;
}

void HistoryExport::Visited::grow(Part &part) {
	std::vector<QString> ids(std::max<size_t>(16, 2 * part.ids.size()));
	std::vector<quint8> passes(ids.size(), 0);
	std::swap(ids, part.ids);
	std::swap(passes, part.passes);
	for (size_t i = 0; i != ids.size(); ++i) {
		if (passes[i]) {
			const auto slot = size_t(slotOf(part, ids[i], hashOf(ids[i])));
			part.ids[slot] = std::move(ids[i]);
			part.passes[slot] = passes[i];
		}
	}
}

bool HistoryExport::Visited::release(int count) {
	while (_releasing != kParts) {
		auto &part = _parts[size_t(_releasing)];
		const auto end = std::min(part.ids.size(), size_t(_released) + size_t(std::max(count, 0)));
		for (auto i = size_t(_released); i != end; ++i) {
			part.ids[i] = QString();
		}
		count -= int(end) - _released;
		_released = int(end);
		if (end < part.ids.size()) {
			return false;
		}
		std::vector<QString>().swap(part.ids);
		std::vector<quint8>().swap(part.passes);
		part.size = 0;
		_released = 0;
		++_releasing;
		if (count <= 0 && _releasing != kParts) {
			return false;
		}
	}
	_releasing = 0;
	return true;
}

bool HistoryExport::writeLine(const Xmpp::Message *message) {
	const auto type = message->type();
	if (type == Xmpp::Message::Unknown || type == Xmpp::Message::Tips
		|| (type != Xmpp::Message::Text && !message->hasMedia())) {
		return true;
	}
	const auto user = Xmpp::peerData()->user(message->src());
	if (!user) {
		return true;
	}
	// The line is made in strings that keep their room from line to line, and the lines not yet
	// written keep theirs between writes: the heap of a long walk holds a hundred thousand messages,
	// each allocation there costs more than in a short one, and a large one makes the allocator
	// sort its small free blocks again.
	_line.resize(0);
	_line.append(csvExportField(organizationOf(user->departmentPrefix())));
	_line.append(QLatin1Char(','));
	_line.append(csvExportField(user->nickname()));
	_line.append(QLatin1Char(','));
	appendTimeText(_line, message->timestamp());
	_line.append(QLatin1Char(','));
	_line.append(csvExportField(messageContent(message)));
	_line.append(kLineEnd);
	_text.resize(0);
	appendWithoutEmojis(_text, _line);
	_lines.append(_text.toUtf8());
	++_exported;
	return _lines.size() < kFlushBytes || flushLines();
}

bool HistoryExport::flushLines() {
	if (_lines.isEmpty()) {
		return true;
	}
	const auto written = _file.write(_lines);
	const auto ok = (written == _lines.size());
	// Reserved: emptied, it keeps its room.
	_lines.resize(0);
	return ok;
}

// The file is closed here; finished follows once the visited ids are let go.
void HistoryExport::finish(bool ok, const QString &error) {
	auto reason = error;
	if (ok && !_file.flush()) {
		ok = false;
		reason = _file.errorString();
	}
	_file.close();
	if (ok && _file.error() != QFileDevice::NoError) {
		ok = false;
		reason = _file.errorString();
	}
	_ok = ok;
	_error = reason;
	_phase = Phase::Release;
	_cursor.clear();
	_line = QString();
	_text = QString();
	_lines = QByteArray();
}

} // namespace ProfileExport
