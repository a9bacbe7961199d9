#include "xmppmessagetasks.h"

#include "core/logs.h"
#include "core/settings.h"
#include "xmppdata.h"
#include "xmppmessagestore.h"

#include <utility>

namespace {

TaskId idOf(Task *task) {
	return static_cast<TaskId>(task);
}

} // namespace

DialogLoadTask::DialogLoadTask(bool fetch, Xmpp::XmppResultHandlerPtr handler)
: _fetch(fetch), _handler(std::move(handler)) {
}

void DialogLoadTask::process() {
	_session.run([&] {
		PEXI_LOG_INFO(QStringLiteral("dialogs load task process"));
		if (_fetch) {
			Xmpp::loadData();
		}
		_dialogs = Xmpp::messageData()->lastDialogs(cSecurityMode(), _fetch);
	});
}

void DialogLoadTask::finish() {
	if (!_session.current()) {
		return;
	}
	if (_handler) {
		_handler->dialogLoadResult(_dialogs, idOf(this));
	}
	if (_fetch) {
		emit Xmpp::messageData()->changedSessionsWanted();
	}
}

MessageLoadTask::MessageLoadTask(const QString &peer, const QString &fromId, int offset, int count,
	Xmpp::XmppResultHandlerPtr handler)
: _peer(peer), _fromId(fromId), _offset(offset), _count(count), _handler(std::move(handler)) {
}

void MessageLoadTask::readAhead(QObject *context, int run,
		std::function<void(QVector<Xmpp::Message*> messages)> ahead) {
	_aheadContext = context;
	_aheadRun = run;
	_ahead = std::move(ahead);
}

void MessageLoadTask::process() {
	QVector<Xmpp::Message*> run;
	const auto read = [&](Xmpp::Message *message) {
		run.push_back(message);
		if (run.size() == _aheadRun) {
			QMetaObject::invokeMethod(_aheadContext, [session = _session, ahead = _ahead, messages = std::exchange(run, {})] {
				// Signed out since: the objects are freed.
				if (session.current()) {
					ahead(messages);
				}
			}, Qt::QueuedConnection);
		}
	};
	const auto ahead = (_aheadContext && _ahead && _aheadRun > 0);
	_session.run([&] {
		_messageIds = Xmpp::messageData()->loadMessages(_peer, _fromId, _offset, _count, cSecurityMode(),
			ahead ? std::function<void(Xmpp::Message*)>(read) : nullptr);
	});
}

void MessageLoadTask::finish() {
	if (_session.current() && _handler) {
		_handler->messageLoadResult(_peer, _messageIds, idOf(this));
	}
}

TopicMessageLoadTask::TopicMessageLoadTask(const QString &peer, const QString &topic, const QString &fromId, int count,
	Xmpp::XmppResultHandlerPtr handler)
: _peer(peer), _topic(topic), _fromId(fromId), _count(count), _handler(std::move(handler)) {
}

void TopicMessageLoadTask::process() {
	_session.run([&] {
		_messageIds = Xmpp::messageData()->loadTopicMessages(_topic, _fromId, _count);
	});
}

void TopicMessageLoadTask::finish() {
	if (_session.current() && _handler) {
		_handler->messageLoadResult(_peer, _messageIds, idOf(this));
	}
}

MessageSearchTask::MessageSearchTask(const QString &keyword, const QString &peer, const QString &fromId, int limit,
	Xmpp::XmppResultHandlerPtr handler)
: _keyword(keyword), _peer(peer), _fromId(fromId), _limit(limit), _handler(std::move(handler)) {
}

void MessageSearchTask::process() {
	_session.run([&] {
		_messages = Xmpp::messageData()->searchMessages(_keyword, _peer, _fromId, _limit, _total, cSecurityMode());
	});
}

void MessageSearchTask::finish() {
	if (!_session.current() || !_handler) {
		return;
	}
	const bool firstPage = _fromId.isEmpty();
	_handler->messageSearchResult(firstPage, firstPage ? _total : 0, _messages, idOf(this));
}

AttentionMessageLoader::AttentionMessageLoader(QObject *parent) : QObject(parent) {
}

AttentionMessageLoadTask::AttentionMessageLoadTask(const QString &group, const QString &fromId, int count,
	AttentionMessageLoader *loader)
: _group(group), _fromId(fromId), _count(count), _loader(loader) {
}

void AttentionMessageLoadTask::process() {
	_session.run([&] {
		_messageIds = Xmpp::messageData()->loadAttentionMessages(_group, _fromId, _count);
	});
}

void AttentionMessageLoadTask::finish() {
	if (_session.current() && _loader) {
		emit _loader->loaded(idOf(this), _messageIds);
	}
}

TopicMessageExportTask::TopicMessageExportTask(const QString &peer, const QString &topic, const QString &path,
	const QString &timeLabel, Callback callback)
: _peer(peer), _topic(topic), _path(path), _timeLabel(timeLabel), _callback(std::move(callback)) {
}

void TopicMessageExportTask::process() {
	const bool ran = _session.run([&] {
		_path = Xmpp::messageData()->exportTopicHistory(_peer, _topic, _path, _timeLabel);
	});
	if (!ran) {
		_path.clear();
	}
}

void TopicMessageExportTask::finish() {
	if (_session.current() && _callback) {
		_callback(_path, idOf(this));
	}
}

MessageDeleteTask::MessageDeleteTask(const QString &peer, const QVector<QString> &messageIds)
: _peer(peer), _messageIds(messageIds) {
}

void MessageDeleteTask::process() {
	_session.run([&] {
		Xmpp::messageData()->removeMessages(_peer, QStringList(_messageIds.toList()));
	});
}

void MessageDeleteTask::finish() {
}
