#include "XcLogger.h"

#include "core/logs.h"

#include <QChildEvent>
#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include <cstdio>

XcLogger *XcLogger::m_logger = nullptr;

namespace {

QLatin1String typeName(XcLogger::MessageType type) {
	switch (type) {
	case XcLogger::DebugMessage: return QLatin1String("DEBUG");
	case XcLogger::InformationMessage: return QLatin1String("INFO");
	case XcLogger::WarningMessage: return QLatin1String("WARNING");
	case XcLogger::ReceivedMessage: return QLatin1String("RECEIVED");
	case XcLogger::SentMessage: return QLatin1String("SENT");
	default: return QLatin1String();
	}
}

QString formatted(XcLogger::MessageType type, const QString &text) {
	return QDateTime::currentDateTime().toString(Qt::TextDate)
		+ QLatin1Char(' ') + typeName(type) + QLatin1Char(' ') + text;
}

// The local date and time a line starts with, to the second, as UTF-8.
QByteArray lineTime(qint64 &cachedSecond, QByteArray &cachedText) {
	const auto ms = QDateTime::currentMSecsSinceEpoch();
	const auto second = ms / 1000;
	if (second != cachedSecond || cachedText.isEmpty()) {
		cachedSecond = second;
		cachedText = QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::TextDate).toUtf8();
	}
	return cachedText;
}

} // namespace

// The open log file, on the log's writing thread: the bound is kept there too, so that the
// rotation's removal and rename stall no caller either.
struct XcLogger::File {
	std::unique_ptr<QFile> file; // tried once until closed: a failed open stays unopened
	qint64 bytes = 0; // in the open log file

	void open(const QString &path) {
		file = std::make_unique<QFile>(path);
		// The traffic log is for the user alone.
		const auto existed = file->exists();
		// Unbuffered: each line goes to the file in one write, as a flush after it did.
		if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered) && !existed) {
			file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
		}
		bytes = file->isOpen() ? file->size() : 0;
	}

	void write(const QString &path, qint64 maxBytes, const QByteArray &line) {
		if (!file) {
			open(path);
		}
		if (!file->isOpen()) {
			return;
		}
		if (bytes > 0 && bytes + line.size() > maxBytes) {
			file.reset();
			const auto older = path + QStringLiteral(".1");
			QFile::remove(older);
			QFile::rename(path, older);
			open(path);
		}
		if (file->write(line) > 0) {
			bytes += line.size();
		}
	}
};

XcLogger::XcLogger(QObject *parent)
: QObject(parent)
, _file(std::make_shared<File>())
, _logFilePath(QStringLiteral("XcClientLog.log")) {
	qRegisterMetaType<XcLogger::MessageType>("XcLogger::MessageType");
}

XcLogger::~XcLogger() {
	reopen();
}

void XcLogger::flush() {
	flushDebugLog();
}

XcLogger *XcLogger::sharedLogger() {
	if (!m_logger) {
		m_logger = new XcLogger();
	}
	return m_logger;
}

XcLogger::LoggingType XcLogger::loggingType() const {
	return _loggingType;
}

void XcLogger::setLoggingType(LoggingType type) {
	if (_loggingType != type) {
		_loggingType = type;
		reopen();
	}
}

QString XcLogger::logFilePath() const {
	return _logFilePath;
}

void XcLogger::setLogFilePath(const QString &path) {
	if (_logFilePath != path) {
		_logFilePath = path;
		reopen();
	}
}

XcLogger::MessageTypes XcLogger::messageTypes() const {
	return _messageTypes;
}

void XcLogger::setMessageTypes(MessageTypes types) {
	_messageTypes = types;
}

bool XcLogger::accepts(MessageType type) const {
	if (_loggingType != FileLogging && _loggingType != StdoutLogging && _loggingType != SignalLogging) {
		return false;
	}
	return type ? ((int(_messageTypes) & int(type)) == int(type)) : !_messageTypes;
}

void XcLogger::setGauge(const QString &gauge, double value) {
}

void XcLogger::updateCounter(const QString &counter, qint64 amount) {
}

void XcLogger::log(XcLogger::MessageType type, const QString &text) {
	if (!accepts(type)) {
		return;
	}
	switch (_loggingType) {
	case FileLogging: {
		// Every received and sent stanza passes here: the time's text is made once a second and the
		// line put together in one buffer, which the log's writing thread takes to the file.
		const auto time = lineTime(_lineSecond, _lineTime);
		const auto name = typeName(type);
		const auto utf8 = text.toUtf8();
		QByteArray line;
		line.reserve(time.size() + name.size() + utf8.size() + 3);
		line.append(time).append(' ').append(name.data(), name.size()).append(' ').append(utf8).append('\n');
		runOnLogWriter([file = _file, path = _logFilePath, maxBytes = _maxFileBytes, line = std::move(line)] {
			file->write(path, maxBytes, line);
		});
	} break;
	case StdoutLogging: {
		const auto line = formatted(type, text).toLocal8Bit();
		std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
		std::fputc('\n', stdout);
		std::fflush(stdout);
	} break;
	case SignalLogging:
		emit message(type, text);
		break;
	default:
		break;
	}
}

void XcLogger::setMaxFileBytes(qint64 bytes) {
	_maxFileBytes = bytes;
}

void XcLogger::reopen() {
	// Closed after the lines queued before, opened again by the next one.
	runOnLogWriter([file = _file] { file->file.reset(); });
}

XcLoggable::XcLoggable(QObject *parent) : QObject(parent) {
	if (const auto loggable = qobject_cast<XcLoggable*>(parent)) {
		connect(this, &XcLoggable::logMessage, loggable, &XcLoggable::logMessage);
		connect(this, &XcLoggable::setGauge, loggable, &XcLoggable::setGauge);
		connect(this, &XcLoggable::updateCounter, loggable, &XcLoggable::updateCounter);
	}
}

void XcLoggable::childEvent(QChildEvent *event) {
	// qobject_cast is not yet possible when a child is added from its own base constructor;
	// that case is covered by the constructor above.
	const auto child = qobject_cast<XcLoggable*>(event->child());
	if (!child) {
		return;
	}
	if (event->added()) {
		connect(child, &XcLoggable::logMessage, this, &XcLoggable::logMessage, Qt::UniqueConnection);
		connect(child, &XcLoggable::setGauge, this, &XcLoggable::setGauge, Qt::UniqueConnection);
		connect(child, &XcLoggable::updateCounter, this, &XcLoggable::updateCounter, Qt::UniqueConnection);
	} else if (event->removed()) {
		disconnect(child, &XcLoggable::logMessage, this, &XcLoggable::logMessage);
		disconnect(child, &XcLoggable::setGauge, this, &XcLoggable::setGauge);
		disconnect(child, &XcLoggable::updateCounter, this, &XcLoggable::updateCounter);
	}
}
