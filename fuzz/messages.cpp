// A message as a peer or the server sends it, or as the history query returns its text: read into
// a chat message (properties, body, attachment, quoted text), turned into the stored message, and
// read as every kind of control message and receipt.
#include "fuzzsupport.h"

#include "core/settings.h"
#include "core/session_identity.h"
#include "storage/localdb.h"
#include "xmppctrlmessages.h"
#include "xmppmessageobject.h"
#include "xmppmessages.h"
#include "xmppcore/XcStreamParser.h"
#include "xmppserver.h"

#include <QDomDocument>

#include <google/protobuf/stubs/logging.h>

using namespace Xmpp;

namespace {

template <typename Control>
void readControl(const QSharedPointer<ChatMessage> &received, const Message &stored) {
	const Control control(received);
	control.isAuthorised();
	control.messageIds();
	control.concerns(&stored);
}

template <typename Destroy>
void readDestroy(const QSharedPointer<ChatMessage> &received, const Message &stored) {
	const Destroy control(received);
	control.mayDestroy(&stored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char *, int, const std::string &) {});
	cSetWorkingDir(Fuzz::privateFolder());
	if (!Local::DB::initDB(QStringLiteral("u1@example.org"), QByteArray(32, 'k'))) {
		Fuzz::fail("no database");
	}
	setSelf(QStringLiteral("u1"));
	setCustomerServerName(QStringLiteral("customerservice"));
	setResource(QStringLiteral("desktop-1"));
	setXmppServer(XmppServer{ QStringLiteral("example.org") });
	setMessagePropertiesNamespace(QStringLiteral("urn:test:props"));
	setServiceNamespacePrefix(QStringLiteral("urn:test:service"));
	return 0;
}

namespace {

void readMessage(const QByteArray &text) {
	// Read as the history replies are: their texts do not pass the stream parser.
	QDomDocument document;
	if (!readDomDocument(document, text)) {
		return;
	}
	const auto element = document.documentElement();

	AckMessage ack;
	ack.parse(element);
	AckMessage::isServerReceipt(element);

	const QSharedPointer<ChatMessage> received(new ChatMessage());
	received->parse(element);
	Message stored(received->uniqueId());
	stored.parse(received.data());

	readControl<RecvReceiptMessage>(received, stored);
	readControl<ReadReceiptMessage>(received, stored);
	readControl<BurnReceiptMessage>(received, stored);
	readControl<GroupReadReceiptMessage>(received, stored);
	readControl<GroupBurnReceiptMessage>(received, stored);
	readControl<GroupSomeoneReadReceiptMessage>(received, stored);
	readControl<GroupAllReadReceiptMessage>(received, stored);
	readControl<GroupSomeoneBurnReceiptMessage>(received, stored);
	readControl<GroupAllBurnReceiptMessage>(received, stored);
	readDestroy<RemoteDestroyMessage>(received, stored);
	readDestroy<BulkRemoteDestroyMessage>(received, stored);
	readControl<JidRemoteDestroyMessage>(received, stored);
	readControl<RoomRemoteDestroyMessage>(received, stored);
	readControl<BulkDestroyReceiptsMessage>(received, stored);
	readControl<JidDestroyReceiptsMessage>(received, stored);
	readControl<VoipCallMessage>(received, stored);
	readControl<VoipKickMessage>(received, stored);
	readControl<VoipAudioCtrlMessage>(received, stored);
	readControl<VoipVideoCtrlMessage>(received, stored);
	readControl<VoipJoinMessage>(received, stored);
	readControl<VoipPlaceMessage>(received, stored);
	const CipherTextDestroyMessage cipher(received);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Fuzz::Input input(data, size);
	readMessage(input.rest());
	// The same bytes steer a message of many attributes and namespace declarations.
	Fuzz::Input steering(data, size);
	readMessage(Fuzz::attributeHeavyStanza(steering, "jabber:client", 32 * 1024));
	return 0;
}
