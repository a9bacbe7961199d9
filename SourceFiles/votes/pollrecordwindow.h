#pragma once

// The vote or review window over its kind of record, made from the server's Info by convert: what
// both windows do alike with their records and with the session's results of their kind.

#include "pollwindow.h"
#include "xmppmanager.h"

template <typename Record, typename Info>
class PollRecordWindow : public PollWindow {
public:
	using Convert = Record *(*)(const Info *info);

	PollRecordWindow(const PeerName &groupName, quint64 itemToShow, const Traits &traits, Convert convert)
	: PollWindow(groupName, itemToShow, traits)
	, _convert(convert) {
	}

protected:
	// The session's results of one record, of a list, and of an answer, a close and a delete; the
	// session reports every group's, this window takes its own group's.
	template <typename One, typename List, typename Submitted, typename Closed, typename Deleted>
	void followResults(Xmpp::XmppManager *session, One one, List list, Submitted submitted, Closed closed,
			Deleted deleted) {
		connect(session, one, this, [this](bool flag, Xmpp::PeerName group, Xmpp::SharedRecord<Info> info) {
			if (!flag || group != groupName() || !info) {
				return;
			}
			if (const auto record = convert(info.data())) {
				takeOne(record, record->id());
			}
		});
		connect(session, list, this, [this](bool flag, Xmpp::PeerName group, Xmpp::SharedRecords<Info> infos) {
			if (group != groupName()) {
				return;
			}
			listAnswered();
			if (!flag || !infos) {
				return;
			}
			QList<QPair<QObject*, quint64>> records;
			for (const auto &entry : *infos) {
				if (const auto record = convert(&entry)) {
					records.append(qMakePair(static_cast<QObject*>(record), record->id()));
				}
			}
			takeList(records);
		});
		// An answer, a close or a delete: done for this group's item, or shown as failed.
		const auto outcome = [this](void (PollWindow::*done)(quint64)) {
			return [this, done](bool flag, Xmpp::PeerName group, qulonglong id, QString info) {
				if (group != groupName()) {
					return;
				} else if (flag) {
					(this->*done)(id);
				} else {
					failed(id, info);
				}
			};
		};
		connect(session, submitted, this, outcome(&PollRecordWindow::answered));
		connect(session, closed, this, outcome(&PollRecordWindow::closedItem));
		connect(session, deleted, this, outcome(&PollRecordWindow::deletedItem));
	}

	QString subjectOf(QObject *record) const override {
		return static_cast<Record*>(record)->subject;
	}
	int statusOf(QObject *record) const override {
		return static_cast<Record*>(record)->status;
	}
	bool answeredBy(QObject *record) const override {
		return static_cast<Record*>(record)->result.myResult != nullptr;
	}
	void cancelDownloads(QObject *record) override {
		static_cast<Record*>(record)->cancelAttachmentDownloads();
	}

private:
	// A converted record of this window's group; null (and nothing kept) otherwise.
	Record *convert(const Info *info) const {
		auto record = _convert(info);
		if (record && record->roomName != groupName()) {
			delete record;
			return nullptr;
		}
		return record;
	}

	const Convert _convert;
};
