#pragma once

// The cloud disk's categories: created, listed, renamed and deleted, and the messages filed in
// them.

#include "xmppsessionpart.h"

namespace Xmpp {

class PexiCloudCreateCategory;
class PexiCloudDeleteCategory;
class PexiCloudModifyCategory;
class PexiCloudQueryCategory;
class PexiCloudQueryCategoryMsg;
class PexiCloudSetCategoryMsg;

class XmppCloudCategories : public XmppSessionPart {
	Q_OBJECT

public:
	XmppCloudCategories(XmppSessionEvents &events, RequestFrame &frame);

	// Cloud-disk categories. Each request returns its id (empty when nothing was sent) and ends in
	// one signal: flag true with info = the id, or false with the failure text; then the error code
	// (0 on success) and the id. Records handed over by pointer live until the emission returns:
	// receivers connect directly and copy what they keep.
	QString createPexiCloudCategory(const QString &name, quint64 parentDirectoryId);
	QString queryPexiCloudCategory();
	QString deletePexiCloudCategory(quint64 directoryId);
	QString modifyPexiCloudCategory(quint64 directoryId, const QString &name);
	// Numbers of 0 and below are not sent; the signal gives back all of them, and the source id.
	QString setPexiCloudCategoryMsg(quint64 directoryId, const QVector<Xmpp::SeqNo> &seqNos, quint64 sourceId);
	QString queryPexiCloudCategoryMsg(quint64 directoryId, quint64 index, quint64 len);

private:
	// Request outcomes, each with its request as the class it was sent as.
	void onCreatePexiCloudCategoryResult(Xmpp::XmppResult result, PexiCloudCreateCategory *iq);
	void onQueryPexiCloudCategoryResult(Xmpp::XmppResult result, PexiCloudQueryCategory *iq);
	void onDeletePexiCloudCategoryResult(Xmpp::XmppResult result, PexiCloudDeleteCategory *iq);
	void onModifyPexiCloudCategoryResult(Xmpp::XmppResult result, PexiCloudModifyCategory *iq);
	void onSetPexiCloudCategoryMsgResult(Xmpp::XmppResult result, PexiCloudSetCategoryMsg *iq);
	void onQueryPexiCloudCategoryMsgResult(Xmpp::XmppResult result, PexiCloudQueryCategoryMsg *iq);
};

} // namespace Xmpp
