// One timer drives every animation of the program: animated values, the stepped-object mix-in and
// the manager that steps all running objects every 7 ms.
#pragma once

#include "core/types.h"
#include "style/style_core.h"

#include <QColor>
#include <QObject>
#include <QSet>
#include <QTimer>

namespace anim {

// linear, easeOutCirc and easeInCirc live with the style tables that name them.
double easeInOutSine(const double &delta, const double &dt);
double easeOutSine(const double &delta, const double &dt);
double easeOutBack(const double &delta, const double &dt);
double easeInCubic(const double &delta, const double &dt);
double easeOutCubic(const double &delta, const double &dt);
double easeInQuint(const double &delta, const double &dt);
double easeOutQuint(const double &delta, const double &dt);

class FloatValue {
public:
	FloatValue(double from = 0.) : _cur(from), _from(from) {
	}
	FloatValue(double from, double to) : _cur(from), _from(from), _delta(to - from) {
	}
	void start(double to) {
		_from = _cur;
		_delta = to - _cur;
	}
	void restart() {
		_delta = _from + _delta - _cur;
		_from = _cur;
	}
	const double &current() const {
		return _cur;
	}
	double target() const {
		return _from + _delta;
	}
	FloatValue &update(double dt, Transition func) {
		_cur = _from + func(_delta, dt);
		return *this;
	}
	void finish() {
		_cur = _from + _delta;
		_from = _cur;
		_delta = 0;
	}

private:
	double _cur = 0.;
	double _from = 0.;
	double _delta = 0.;
};

class IntValue {
public:
	IntValue(int from = 0) : _cur(from), _from(from) {
	}
	IntValue(int from, int to) : _cur(from), _from(from), _delta(double(to) - from) {
	}
	void start(int to) {
		_from = _cur;
		_delta = double(to) - _from;
	}
	void restart() {
		_delta = _from + _delta - _cur;
		_from = _cur;
	}
	int current() const {
		return _cur;
	}
	IntValue &update(double dt, Transition func) {
		_cur = qRound(_from + func(_delta, dt));
		return *this;
	}
	void finish() {
		_cur = qRound(_from + _delta);
		_from = _cur;
		_delta = 0;
	}

private:
	int _cur = 0;
	double _from = 0.;
	double _delta = 0.;
};

class ColorValue {
public:
	ColorValue(const QColor &from = QColor()) : _cur(from), _r(from.redF()), _g(from.greenF()), _b(from.blueF()), _a(from.alphaF()) {
	}
	ColorValue(const QColor &from, const QColor &to)
	: _cur(from), _r(from.redF()), _g(from.greenF()), _b(from.blueF()), _a(from.alphaF())
	, _dr(to.redF() - _r), _dg(to.greenF() - _g), _db(to.blueF() - _b), _da(to.alphaF() - _a) {
	}
	void start(const QColor &to) {
		_r = _cur.redF();
		_g = _cur.greenF();
		_b = _cur.blueF();
		_a = _cur.alphaF();
		_dr = to.redF() - _r;
		_dg = to.greenF() - _g;
		_db = to.blueF() - _b;
		_da = to.alphaF() - _a;
	}
	const QColor &current() const {
		return _cur;
	}
	ColorValue &update(double dt, Transition func) {
		_cur.setRedF(_r + func(_dr, dt));
		_cur.setGreenF(_g + func(_dg, dt));
		_cur.setBlueF(_b + func(_db, dt));
		_cur.setAlphaF(_a + func(_da, dt));
		return *this;
	}
	void finish() {
		_cur.setRedF(_r + _dr);
		_cur.setGreenF(_g + _dg);
		_cur.setBlueF(_b + _db);
		_cur.setAlphaF(_a + _da);
		_r = _cur.redF();
		_g = _cur.greenF();
		_b = _cur.blueF();
		_a = _cur.alphaF();
		_dr = _dg = _db = _da = 0.;
	}

private:
	QColor _cur;
	double _r = 0., _g = 0., _b = 0., _a = 0.;
	double _dr = 0., _dg = 0., _db = 0., _da = 0.;
};

} // namespace anim

class AnimationManager;

// Derive from it (after QObject / QWidget) to be stepped by the manager.
class Animated {
public:
	Animated() = default;
	Animated(const Animated &) = delete;
	Animated &operator=(const Animated &) = delete;
	virtual ~Animated();

	// ms since the last start; false ends the animation.
	virtual bool animStep(double ms) = 0;

	bool isRunning() const {
		return _running;
	}

private:
	friend class AnimationManager;

	double _startedAt = 0.;
	bool _running = false;
};

class AnimationFunc {
public:
	virtual bool step(double ms) = 0;
	virtual ~AnimationFunc() = default;
};

template <typename Type>
class AnimationFuncOwned : public AnimationFunc {
public:
	using Method = bool (Type::*)(double ms);

	AnimationFuncOwned(Type *owner, Method method) : _owner(owner), _method(method) {
	}
	bool step(double ms) override {
		return (_owner->*_method)(ms);
	}

private:
	Type *_owner = nullptr;
	Method _method = nullptr;
};

template <typename Type>
AnimationFunc *makeAnimationFunc(Type *owner, typename AnimationFuncOwned<Type>::Method method) {
	return new AnimationFuncOwned<Type>(owner, method);
}

// An Animated that forwards each step to a callback it owns.
class Animation : public Animated {
public:
	explicit Animation(AnimationFunc *func) : _func(func) {
	}
	~Animation() override;

	void start();
	void stop();
	bool animStep(double ms) override {
		return _func->step(ms);
	}

private:
	AnimationFunc *_func = nullptr;
};

class AnimationManager : public QObject {
	Q_OBJECT

public:
	AnimationManager();
	~AnimationManager() override;

	void startObject(Animated *obj);
	void stopObject(Animated *obj);
	void stepObject(Animated *obj);

	bool timerActive() const {
		return _timer.isActive();
	}

public slots:
	void timeout();

private:
	QSet<Animated *> _running;
	QSet<Animated *> _toStart;
	QSet<Animated *> _toStop;
	QSet<Animated *> _destroyedInTick;
	QTimer _timer;
	bool _inTick = false;
};

namespace anim {

void startAnimation(Animated *obj);
void stopAnimation(Animated *obj);
void stepAnimation(Animated *obj);
void createManager();
void destroyManager();
AnimationManager *manager();

} // namespace anim
