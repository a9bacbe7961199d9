// Cloud-disk categories: the folders the service keeps for the messages a user files. Create, list,
// rename and delete them, file messages into one, and page through a category's messages, which
// are built for display and held by the message store.

#include "xmppcloudcategories.h"

#include "core/logs.h"
#include "pexichat.pb.h"
#include "protobuf/storagepayloads.h"
#include "xmppiqprotobuf.h"
#include "xmppmessageobject.h"
#include "xmpprequestframe.h"

namespace Xmpp {
namespace {

constexpr quint16 kCategoryTimeout = 10;
constexpr quint16 kCategoryTries = 3;

// The outcome of one category request: the request IQ (null when the stanza is of no such
// request) and the reply. The five log texts are built from the request's words.
template <typename Iq, typename Reply>
struct CategoryReply {
	Iq *iq = nullptr;
	Reply reply;
	ReplyOutcome outcome;
};

template <typename Reply, typename Iq>
CategoryReply<Iq, Reply> readCategoryReply(XmppResult result, Iq *iq, const QByteArray &words, int nullLevel = 30) {
	CategoryReply<Iq, Reply> read;
	read.iq = iq;
	if (!read.iq) {
		PEXI_LOG(nullLevel, 0, QString(), QString::fromLatin1(words + " Result failed! resultIq null"));
		read.outcome = { -1, requestErrorText(-1) };
		return read;
	}
	const auto failed = "%1 " + words + " failed(%2)";
	const auto timeout = "%1 " + words + " timeout(%2)";
	const auto noResult = words + " !res.has_result()";
	const auto refused = words + " failed.";
	read.outcome = readProtobufReply(result, read.iq, read.reply, { failed.constData(), timeout.constData(),
		noResult.constData(), refused.constData() });
	return read;
}

// The text that goes with flag: the request id on success, else the failure text.
QString infoOf(const ReplyOutcome &outcome, const QString &id) {
	return outcome.ok() ? id : outcome.info;
}

} // namespace

QString XmppCloudCategories::createPexiCloudCategory(const QString &name, quint64 parentDirectoryId) {
	if (!connectedFor("create pexi cloud category failed! xmpp disconnect")) {
		return QString();
	}
	// A top-level category is sent with parent 0, present.
	const auto iq = protobufIq(new PexiCloudCreateCategory(name, parentDirectoryId),
		protobuf::selvaDirectoryCreateRequest(name, parentDirectoryId));
	return handOverBuilt(iq, replyTo(this, &XmppCloudCategories::onCreatePexiCloudCategoryResult), kCategoryTimeout,
		kCategoryTries);
}

QString XmppCloudCategories::queryPexiCloudCategory() {
	if (!connectedFor("query pexi cloud category failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = protobufIq(new PexiCloudQueryCategory(), QByteArray());
	return handOverBuilt(iq, replyTo(this, &XmppCloudCategories::onQueryPexiCloudCategoryResult), kCategoryTimeout,
		kCategoryTries);
}

QString XmppCloudCategories::deletePexiCloudCategory(quint64 directoryId) {
	if (!connectedFor("delete pexi cloud category failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = protobufIq(new PexiCloudDeleteCategory(directoryId), protobuf::selvaDirectoryDeleteRequest(directoryId));
	return handOverBuilt(iq, replyTo(this, &XmppCloudCategories::onDeletePexiCloudCategoryResult), kCategoryTimeout,
		kCategoryTries);
}

QString XmppCloudCategories::modifyPexiCloudCategory(quint64 directoryId, const QString &name) {
	if (!connectedFor("modify pexi cloud category failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = protobufIq(new PexiCloudModifyCategory(name, directoryId),
		protobuf::selvaDirectoryModifyRequest(directoryId, name));
	return handOverBuilt(iq, replyTo(this, &XmppCloudCategories::onModifyPexiCloudCategoryResult), kCategoryTimeout,
		kCategoryTries);
}

QString XmppCloudCategories::setPexiCloudCategoryMsg(quint64 directoryId, const QVector<SeqNo> &seqNos, quint64 sourceId) {
	if (!connectedFor("set pexi cloud category msg failed! xmpp disconnect")) {
		return QString();
	}
	QVector<quint64> sent;
	for (const auto seqNo : seqNos) {
		if (seqNo > 0) {
			sent.append(quint64(seqNo));
		}
	}
	const auto iq = protobufIq(new PexiCloudSetCategoryMsg(directoryId, seqNos, sourceId),
		protobuf::selvaMessageSetRequest(directoryId, sent));
	return handOverBuilt(iq, replyTo(this, &XmppCloudCategories::onSetPexiCloudCategoryMsgResult), kCategoryTimeout,
		kCategoryTries);
}

QString XmppCloudCategories::queryPexiCloudCategoryMsg(quint64 directoryId, quint64 index, quint64 len) {
	if (!connectedFor("query pexi cloud category msg failed! xmpp disconnect")) {
		return QString();
	}
	const auto iq = protobufIq(new PexiCloudQueryCategoryMsg(directoryId, index, len),
		protobuf::selvaMessageDirectoryQueryRequest(directoryId, index, len));
	return handOverBuilt(iq, replyTo(this, &XmppCloudCategories::onQueryPexiCloudCategoryMsgResult), kCategoryTimeout,
		kCategoryTries);
}

void XmppCloudCategories::onCreatePexiCloudCategoryResult(XmppResult result, PexiCloudCreateCategory *iq) {
	auto read = readCategoryReply<protobuf::SelvaDirectoryCreateResponse>(result, iq,
		"create pexi cloud category", 40);
	const auto id = read.iq ? read.iq->id() : QString();
	auto &outcome = read.outcome;
	// The creation's error answer carries the service's reason, read by the IQ itself.
	if (read.iq && result == XmppResultFailed && !read.iq->errorDescription().isEmpty()) {
		outcome.info = read.iq->errorDescription();
	}
	if (outcome.ok() && !read.reply.has_directoryid()) {
		PEXI_LOG_ERROR(QStringLiteral("create pexi cloud category failed. Not response ID"));
		outcome = { -1, requestErrorText(-1) };
	}
	const qulonglong created = outcome.ok() ? read.reply.directoryid() : 0;
	emit events().createPexiCloudCategoryResult(outcome.ok(), created, infoOf(outcome, id), outcome.code, id);
}

void XmppCloudCategories::onQueryPexiCloudCategoryResult(XmppResult result, PexiCloudQueryCategory *iq) {
	const auto read = readCategoryReply<protobuf::SelvaDirectoryQueryResponse>(result, iq,
		"query pexi cloud category");
	const auto id = read.iq ? read.iq->id() : QString();
	QVector<SharedRecord<protobuf::SelvaDirectory>> dirs;
	if (read.outcome.ok()) {
		for (const auto &entry : read.reply.selvadirectory()) {
			const auto dir = QSharedPointer<protobuf::SelvaDirectory>::create();
			dir->set_directoryid(entry.directoryid());
			dir->set_name(entry.name());
			dir->set_count(entry.count());
			dir->set_parentdirectoryid(entry.parentdirectoryid());
			dirs.append(dir);
		}
	}
	emit events().queryPexiCloudCategoryResult(read.outcome.ok(), dirs, infoOf(read.outcome, id), read.outcome.code, id);
}

void XmppCloudCategories::onDeletePexiCloudCategoryResult(XmppResult result, PexiCloudDeleteCategory *iq) {
	const auto read = readCategoryReply<protobuf::SelvaDirectoryDeleteResponse>(result, iq,
		"delete pexi cloud category");
	const auto id = read.iq ? read.iq->id() : QString();
	emit events().deletePexiCloudCategoryResult(read.outcome.ok(), read.iq ? read.iq->directoryId() : 0,
		infoOf(read.outcome, id), read.outcome.code, id);
}

void XmppCloudCategories::onModifyPexiCloudCategoryResult(XmppResult result, PexiCloudModifyCategory *iq) {
	const auto read = readCategoryReply<protobuf::SelvaDirectoryModifyResponse>(result, iq,
		"modify pexi cloud category");
	const auto id = read.iq ? read.iq->id() : QString();
	emit events().modifyPexiCloudCategoryResult(read.outcome.ok(), read.iq ? read.iq->directoryId() : 0,
		infoOf(read.outcome, id), read.outcome.code, id);
}

void XmppCloudCategories::onSetPexiCloudCategoryMsgResult(XmppResult result, PexiCloudSetCategoryMsg *iq) {
	const auto read = readCategoryReply<protobuf::SelvaMessageSetResponse>(result, iq,
		"set pexi cloud category msg");
	const auto id = iq ? iq->id() : QString();
	emit events().setPexiCloudCategoryMsgResult(read.outcome.ok(), iq ? iq->directoryId() : 0,
		iq ? iq->seqNos() : QVector<SeqNo>(), iq ? iq->fromId() : 0, infoOf(read.outcome, id), read.outcome.code, id);
}

void XmppCloudCategories::onQueryPexiCloudCategoryMsgResult(XmppResult result, PexiCloudQueryCategoryMsg *iq) {
	const auto read = readCategoryReply<protobuf::SelvaMessageDirectoryQueryResponse>(result,
		iq, "query pexi cloud category msg");
	const auto id = read.iq ? read.iq->id() : QString();
	MessageRefs messages;
	qulonglong total = 0;
	if (read.outcome.ok()) {
		messages = guardedRecords(displayMessagesOf(textsOf(read.reply.msgcontent())));
		total = read.reply.has_totalcount() ? read.reply.totalcount() : 0;
	}
	emit events().queryPexiCloudCategoryMsgResult(read.outcome.ok(), read.iq ? read.iq->directoryId() : 0, messages, total,
		infoOf(read.outcome, id), read.outcome.code, id);
}

XmppCloudCategories::XmppCloudCategories(XmppSessionEvents &events, RequestFrame &frame) : XmppSessionPart(events, frame) {
}

} // namespace Xmpp
