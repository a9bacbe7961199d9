#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>

#include <memory>

// The XMPP core's own log: sent and received traffic and the core's messages.
class XcLogger : public QObject {
	Q_OBJECT
	Q_PROPERTY(QString logFilePath READ logFilePath WRITE setLogFilePath)
	Q_PROPERTY(LoggingType loggingType READ loggingType WRITE setLoggingType)
	Q_PROPERTY(MessageTypes messageTypes READ messageTypes WRITE setMessageTypes)

public:
	enum LoggingType {
		NoLogging = 0,
		FileLogging = 1,
		StdoutLogging = 2,
		SignalLogging = 4,
	};
	Q_ENUM(LoggingType)

	enum MessageType {
		NoMessage = 0,
		DebugMessage = 1,
		InformationMessage = 2,
		WarningMessage = 4,
		ReceivedMessage = 8,
		SentMessage = 16,
		AnyMessage = 31,
	};
	Q_DECLARE_FLAGS(MessageTypes, MessageType)
	Q_FLAG(MessageTypes)

	explicit XcLogger(QObject *parent = nullptr);
	~XcLogger() override;

	static XcLogger *sharedLogger();

	LoggingType loggingType() const;
	void setLoggingType(LoggingType type);
	QString logFilePath() const;
	void setLogFilePath(const QString &path);
	MessageTypes messageTypes() const;
	void setMessageTypes(MessageTypes types);
	// The log file's bound: once a line would pass it, the file becomes its path with ".1" (an
	// older one of that name replaced) and a new one is started, so that the two together hold
	// at most twice this. A client that reconnects again and again logs the whole sign-in each time.
	static constexpr qint64 kDefaultMaxFileBytes = 64 * 1024 * 1024;
	void setMaxFileBytes(qint64 bytes);

	// Whether a message of this type would be written anywhere.
	bool accepts(MessageType type) const;
	// The file's lines are written on the log's writing thread: waits until every line logged so
	// far is in its file.
	static void flush();

private:
	struct File;

public slots:
	virtual void setGauge(const QString &gauge, double value);
	virtual void updateCounter(const QString &counter, qint64 amount);
	void log(XcLogger::MessageType type, const QString &text);
	void reopen();

signals:
	void message(XcLogger::MessageType type, const QString &text);

private:
	static XcLogger *m_logger;

	LoggingType _loggingType = NoLogging;
	// Touched on the log's writing thread alone.
	std::shared_ptr<File> _file;
	QString _logFilePath;
	MessageTypes _messageTypes = AnyMessage;
	qint64 _maxFileBytes = kDefaultMaxFileBytes;
	qint64 _lineSecond = -1; // of _lineTime, the date and time text of the last line written
	QByteArray _lineTime;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(XcLogger::MessageTypes)
Q_DECLARE_METATYPE(XcLogger::MessageType)

// Base of every object of the core that logs. Messages pass up the QObject parents to the client.
class XcLoggable : public QObject {
	Q_OBJECT

public:
	explicit XcLoggable(QObject *parent = nullptr);

protected:
	void childEvent(QChildEvent *event) override;

	void logDebug(const QString &message) { emit logMessage(XcLogger::DebugMessage, message); }
	void logInfo(const QString &message) { emit logMessage(XcLogger::InformationMessage, message); }
	void logWarning(const QString &message) { emit logMessage(XcLogger::WarningMessage, message); }
	void logReceived(const QString &message) { emit logMessage(XcLogger::ReceivedMessage, message); }
	void logSent(const QString &message) { emit logMessage(XcLogger::SentMessage, message); }

signals:
	void setGauge(const QString &gauge, double value);
	void logMessage(XcLogger::MessageType type, const QString &msg);
	void updateCounter(const QString &counter, qint64 amount = 1);
};
