#include "gui/animation.h"

#include <cmath>

namespace {

AnimationManager *Manager = nullptr;

constexpr double kPi = 3.141592653589793;
constexpr auto kIntervalMs = 7;

} // namespace

namespace anim {

double easeInOutSine(const double &delta, const double &dt) {
	return -(delta / 2) * (std::cos(kPi * dt) - 1);
}

double easeOutSine(const double &delta, const double &dt) {
	return delta * std::sin(kPi * dt / 2);
}

double easeOutBack(const double &delta, const double &dt) {
	constexpr double s = 1.70158;
	const auto t = dt - 1;
	return delta * (t * t * ((s + 1) * t + s) + 1);
}

double easeInCubic(const double &delta, const double &dt) {
	return delta * dt * dt * dt;
}

double easeOutCubic(const double &delta, const double &dt) {
	const auto t = dt - 1;
	return delta * (t * t * t + 1);
}

double easeInQuint(const double &delta, const double &dt) {
	const auto t2 = dt * dt;
	return delta * t2 * t2 * dt;
}

double easeOutQuint(const double &delta, const double &dt) {
	const auto t = dt - 1, t2 = t * t;
	return delta * (t2 * t2 * t + 1);
}

void startAnimation(Animated *obj) {
	if (Manager) {
		Manager->startObject(obj);
	}
}

void stopAnimation(Animated *obj) {
	if (Manager) {
		Manager->stopObject(obj);
	}
}

void stepAnimation(Animated *obj) {
	if (Manager) {
		Manager->stepObject(obj);
	}
}

void createManager() {
	delete Manager;
	Manager = new AnimationManager();
}

void destroyManager() {
	delete Manager;
	Manager = nullptr;
}

AnimationManager *manager() {
	return Manager;
}

} // namespace anim

Animated::~Animated() {
	// A running object, or one queued to start in the tick that is running, is unregistered so
	// that the manager never steps it again.
	if (_running || Manager) {
		anim::stopAnimation(this);
	}
}

Animation::~Animation() {
	delete _func;
	_func = nullptr;
	if (isRunning()) {
		anim::stopAnimation(this);
	}
}

void Animation::start() {
	anim::startAnimation(this);
}

void Animation::stop() {
	anim::stopAnimation(this);
}

AnimationManager::AnimationManager() : _timer(this) {
	_timer.setSingleShot(false);
	_timer.setTimerType(Qt::PreciseTimer);
	connect(&_timer, &QTimer::timeout, this, &AnimationManager::timeout);
}

AnimationManager::~AnimationManager() = default;

void AnimationManager::startObject(Animated *obj) {
	obj->_startedAt = double(getms(false));
	if (_inTick) {
		_toStart.insert(obj);
		if (!_toStop.isEmpty()) {
			_toStop.remove(obj);
		}
		_destroyedInTick.remove(obj);
	} else {
		if (_running.isEmpty()) {
			_timer.start(kIntervalMs);
		}
		_running.insert(obj);
	}
	obj->_running = true;
}

void AnimationManager::stopObject(Animated *obj) {
	if (_inTick) {
		_toStop.insert(obj);
		if (!_toStart.isEmpty()) {
			_toStart.remove(obj);
		}
		// Its memory may be gone before the tick ends: the walk skips it from now on.
		_destroyedInTick.insert(obj);
	} else if (_running.remove(obj) && _running.isEmpty()) {
		_timer.stop();
	}
	obj->_running = false;
}

void AnimationManager::stepObject(Animated *obj) {
	if (_inTick) {
		return;
	}
	const auto ms = double(getms(false));
	if (_running.contains(obj) && !obj->animStep(ms - obj->_startedAt)) {
		_running.remove(obj);
		if (_running.isEmpty()) {
			_timer.stop();
		}
		obj->_running = false;
	}
}

void AnimationManager::timeout() {
	_inTick = true;
	const auto ms = double(getms(false));
	// The walk goes over a snapshot: a step may stop or destroy any object, itself included.
	const auto snapshot = _running.values();
	for (const auto obj : snapshot) {
		if (_destroyedInTick.contains(obj)) {
			continue;
		}
		if (!obj->animStep(ms - obj->_startedAt)) {
			if (_destroyedInTick.contains(obj)) {
				continue;
			}
			_running.remove(obj);
			// An object that restarted itself in its final step stays registered and running.
			if (_toStart.contains(obj)) {
				continue;
			}
			obj->_running = false;
		}
	}
	_inTick = false;
	for (const auto obj : std::as_const(_toStart)) {
		_running.insert(obj);
		obj->_running = true;
	}
	_toStart.clear();
	for (const auto obj : std::as_const(_toStop)) {
		_running.remove(obj);
	}
	_toStop.clear();
	_destroyedInTick.clear();
	if (_running.isEmpty()) {
		_timer.stop();
	}
}
