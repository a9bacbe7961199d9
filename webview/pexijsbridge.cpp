/*
 * Passes page calls on as signals and turns one question into a blocking call.
 * getCurrentUserInfo() emits a fresh key, then alternates event handling with short semaphore
 * waits until onCurrentUserInfo() delivers the answer bearing that key. The wait counter and the
 * abort flag are shared by all bridges.
 */
#include "pexijsbridge.h"

#include "pwprotoc.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QPointer>

namespace {

int waitingCalls = 0;
bool aborted = false;

} // namespace

PexiJsBridge::PexiJsBridge(QObject *parent) : QObject(parent) {
}

bool PexiJsBridge::isWaiting() {
	return waitingCalls > 0;
}

void PexiJsBridge::abortWaits() {
	// The flag is lowered only when the last wait ends, so raising it with nobody waiting would
	// cut short the next question.
	if (waitingCalls > 0) {
		aborted = true;
	}
}

void PexiJsBridge::postLog(QString log) {
	if (!log.isEmpty()) {
		emit receiveLog(log);
	}
}

bool PexiJsBridge::postMessage(QString msg) {
	if (!msg.isEmpty()) {
		emit getWebMessage(msg);
	}
	return true;
}

QString PexiJsBridge::getCurrentUserInfo() {
	// Events handled during a wait can lead back here; the nested call must not overwrite the key
	// being waited for.
	if (!_requestCurrentUserInfoID.isEmpty()) {
		return QString();
	}
	QString key;
	{
		QMutexLocker lock(&_mutex);
		key = _requestCurrentUserInfoID = pexi_web_protoc::requestKey();
		_requestCurrentUserInfoValue.clear();
	}
	// A permit of an answer that came twice must not end this wait.
	while (_sem.tryAcquire()) {
	}
	emit currentUserInfo(key);
	QPointer<PexiJsBridge> self(this);
	++waitingCalls;
	for (auto round = 0; round < kWaitRounds && !aborted; ++round) {
		// The answer arrives through the events; the user's own input waits for the page.
		QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
		if (!self || aborted || _sem.tryAcquire(1, kRoundMs)) {
			break;
		}
	}
	// Done before the check for a deleted bridge, because the counter outlives the object.
	if (--waitingCalls == 0) {
		aborted = false;
	}
	if (!self) {
		return QString();
	}
	QMutexLocker lock(&_mutex);
	_requestCurrentUserInfoID.clear();
	const auto result = _requestCurrentUserInfoValue;
	_requestCurrentUserInfoValue.clear();
	return result;
}

void PexiJsBridge::onCurrentUserInfo(const QByteArray &json) {
	const auto object = pexi_web_protoc::jsonObject(json);
	const auto key = object.value(QLatin1String("key")).toString();
	const auto info = object.value(QLatin1String("info")).toString();
	{
		QMutexLocker lock(&_mutex);
		if (key.isEmpty() || key != _requestCurrentUserInfoID) {
			return;
		}
		_requestCurrentUserInfoValue = info;
	}
	_sem.release();
}
