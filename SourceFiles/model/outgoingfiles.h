#pragma once

// The files the user sends (documents, pictures, videos, voice notes) and the content shared from
// other programs, between the chat screen and the session: a file prepared by the screen is built
// into its message (the attachment with its encryption head), stored, shown in its chat as a sent
// message, then uploaded once the peer's keys are known and sent through the conversations with
// its storage ids. Every outgoing message that waits for its peer's key bundle waits here, the
// typed texts too. The screen keeps choosing the files, its questions and its progress; it learns
// of each new row from the histories, as it does of a sent text.

#include "records/xmppmessageobject.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class Conversations;
class ConversationTransport;
class FileUploader;

namespace Xmpp {
class Messages;
class Peer;
class Peers;
} // namespace Xmpp

// A file message as the screen prepared it: everything its message is built from.
struct OutgoingFile {
	Xmpp::Message::ChatMessageType type = Xmpp::Message::File;
	QString uid;
	QString peer;
	bool attention = false;
	QString replyTo; // the message quoted, if any
	QString path; // the file sent
	QString fileName; // its cache name for content made here, else its own name
	qint64 size = 0;
	QString thumbPath;
	QString thumbName;
	qint64 thumbSize = 0;
	QSize thumbDimensions;
	int duration = 0;
	QByteArray audioBytes;
};

class OutgoingFiles final : public QObject {
	Q_OBJECT

public:
	// Over the conversations the stored messages are sent through, the session's transport and the
	// message and peer stores; null stores are the program's own (Xmpp::messageData(),
	// Xmpp::peerData()).
	OutgoingFiles(Conversations &conversations, std::unique_ptr<ConversationTransport> transport,
		Xmpp::Messages *messages = nullptr, Xmpp::Peers *peers = nullptr, QObject *parent = nullptr);
	~OutgoingFiles() override;

	// The one the composition root installed; none installed stops the program, naming it.
	static OutgoingFiles &current();
	// Null leaves none installed. The caller keeps ownership.
	static void install(OutgoingFiles *files);
	static bool installed();

	// The uploader, not owned; null takes the main window's (mediaHost()).
	void setUploader(FileUploader *uploader);

	// Why a chat takes no file of the kind: the customer service and channels take no file, and
	// outside the security mode only the customer service takes a picture. A voice note goes
	// anywhere.
	enum class Refusal { None, CustomerService, Channel, OutsideSecurityMode };
	static Refusal refusal(const Xmpp::Peer *peer, Xmpp::Message::ChatMessageType type);

	// A prepared file: its message built, stored and shown in its chat as sent, then uploaded, or
	// held until the peer's keys come. Nothing is sent into a chat that refuses it, or for a file
	// whose encryption head cannot be made, and nothing of it is kept.
	struct Sent {
		QString uid; // empty: nothing was sent
		bool headFailed = false; // the screen tells the user that the file could not be taken
	};
	Sent send(const OutgoingFile &file);

	// Content shared from another program (its JSON), as a share message of peer's chat: stored
	// and shown; it goes once the sharing application is found (shareFound, which takes the full
	// content from the settings) or fails (shareFailed). The new id, empty when none was made.
	QString share(const QString &peer, const QString &shareText);
	// The sharing application's id the content names, to be looked up.
	static QString sharingApp(const QString &shareText);
	void shareFound(const QString &uid);
	void shareFailed(const QString &uid);

	// The uploads of stored file messages, by how they go: a picture with its thumbnail (the
	// picture first), a video or a picture document (the thumbnail first), a document or a voice
	// note alone.
	enum class Upload { Photo, Video, PhotoDocument, Document, Voice };
	void startUpload(const QString &uid, Upload kind);
	// An upload's storage ids go into the stored message, which is only then sent.
	void uploaded(const QString &uid, const QString &fid, const QString &thumbFid, qulonglong size,
		Xmpp::Message::ChatMessageType type);
	// The row of an uploading document or voice note shows its progress again.
	void uploadProgressed(const QString &uid, Xmpp::Message::ChatMessageType type);
	void uploadFailed(const QString &uid, Xmpp::Message::ChatMessageType type);
	// Whether a file message's upload finished: the storage record written with its storage ids,
	// just before the message was first sent, names its file. The key alone says nothing: the file
	// is given one before its upload begins, and a failed upload leaves it. Messages stored by
	// earlier versions read the same.
	static bool uploadFinished(const Xmpp::Message &message);

	// Messages waiting for a peer's key bundle: kept until the answer, failed after the limit,
	// asked again when the session comes back online. A message the conversations could not send
	// for want of keys comes here through its history (Histories::waitingForKeys).
	void queueUntilKeys(const QString &peer, const QString &uid);
	void addKeyWaitingMessage(const QString &peer, const QString &uid);
	QStringList takeKeyWaitingMessages(const QString &peer);
	// The session's answer to a key query: every message waiting for that peer is sent now or,
	// when the answer leaves no keys, failed.
	void keysAnswered(const QString &peer, bool result);
	void setKeyWaitLimitMs(int ms) {
		_keyWaitLimitMs = ms;
	}

private:
	FileUploader *uploader() const;
	// Starts the upload of a stored file message with its preview, or of a one-file message.
	void uploadTwo(const QString &uid, Xmpp::Message::ChatMessageType type, bool thumbFirst);
	void uploadOne(const QString &uid, Xmpp::Message::ChatMessageType type);
	// The outcome of an upload, on the uploader's thread: the record is ready again either way.
	void uploadEnded(Xmpp::Message::ChatMessageType type, bool ok, const QString &uid, const QString &taskId,
		const QString &fid, const QString &thumbFid, qulonglong size);
	// A stored message to the conversations, and the failure of one.
	void sendStored(Xmpp::Message *message);
	void fail(const QString &uid);
	void checkKeyWaits();
	void askKeysAgain();

	Conversations &_conversations;
	std::unique_ptr<ConversationTransport> _transport;
	Xmpp::Messages *_messages = nullptr;
	Xmpp::Peers *_peers = nullptr;
	FileUploader *_uploader = nullptr;

	QMutex _waitingForKeysMutex;
	QMap<QString, QStringList> _waitingForKeys;
	QMap<QString, QElapsedTimer> _waitingSince;
	QTimer _keyWaitTimer;
	int _keyWaitLimitMs = 60000;
};
