#include "app/platform/awaystatus.h"

#include "core/logs.h"

AwayStatus::AwayStatus(QObject *parent) : QObject(parent), _now([] { return getms(false); }) {
	_timer.setSingleShot(true);
	connect(&_timer, &QTimer::timeout, this, &AwayStatus::onTimeout);
}

void AwayStatus::setSession(const Session &session) {
	_session = session;
}

void AwayStatus::setIntervals(int awayMs, int temporaryMs, uint64 throttleMs) {
	_awayMs = awayMs;
	_temporaryMs = temporaryMs;
	_throttleMs = throttleMs;
}

void AwayStatus::setClock(std::function<uint64()> now) {
	_now = std::move(now);
}

bool AwayStatus::online() const {
	return _session.state && _session.state() == kOnline;
}

void AwayStatus::activate() {
	const auto now = _now();
	if (now - _lastActivation <= _throttleMs) {
		return;
	}
	_lastActivation = now;
	if (!online()) {
		_timer.stop();
		return;
	}
	if (_away) {
		_timer.stop();
		if (!_session.sendActive || _session.sendActive().isEmpty()) {
			PEXI_LOG_WARN(QStringLiteral("send back failed"));
		} else {
			_away = false;
			PEXI_LOG_INFO(QStringLiteral("send back succeed"));
		}
	}
	if (!_away) {
		_timer.start(_awayMs);
	}
}

void AwayStatus::activateTemporary() {
	if (!_session.sendActive || _session.sendActive().isEmpty()) {
		PEXI_LOG_WARN(QStringLiteral("send back temporary failed"));
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("send back temporary succeed"));
	if (!_timer.isActive()) {
		_timer.start(_temporaryMs);
	}
}

void AwayStatus::onTimeout() {
	if (_session.sendAway && !_session.sendAway().isEmpty()) {
		_away = true;
		PEXI_LOG_INFO(QStringLiteral("send away succeed"));
	} else if (online()) {
		_away = false;
		_timer.start(_awayMs);
		PEXI_LOG_WARN(QStringLiteral("send away failed but pexi still connected, restart away timer"));
	} else {
		_away = true;
		PEXI_LOG_INFO(QStringLiteral("send away failed for pexi disconnected"));
	}
}

void AwayStatus::onStateChanged() {
	if (online()) {
		_away = false;
		_timer.start(_awayMs);
		PEXI_LOG_INFO(QStringLiteral("pexi connected, start away timer by updateStatus"));
	} else {
		_timer.stop();
	}
}
