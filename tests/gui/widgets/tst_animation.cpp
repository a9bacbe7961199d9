// The transitions, animated values and the manager's bookkeeping when steps start, stop or destroy
// objects (including themselves) in the middle of a tick.
#include "gui/animation.h"

#include <QtTest>

#include <functional>

namespace {

// Ticks the manager by hand: a direct call to timeout() stands for one timer shot, so steps can be
// counted without waiting; only the last slot lets the real timer run. A Probe passes each step to
// the lambda set by its test, and the returned bool tells the manager whether to go on; without a
// lambda it goes on. QtTest calls init() and cleanup() around each slot, so a test begins with a
// new manager. Probes on the stack die before cleanup(), so they normally unregister from a live
// manager.
class Probe : public Animated {
public:
	std::function<bool(Probe *, double)> onStep;
	int steps = 0;

	bool animStep(double ms) override {
		// Counted before the callback, which may delete this object; no member is touched after it
		// returns.
		++steps;
		return onStep ? onStep(this, ms) : true;
	}
};

} // namespace

class AnimationTest : public QObject {
	Q_OBJECT

private slots:
	void init() {
		anim::createManager();
	}
	void cleanup() {
		anim::destroyManager();
	}

	void transitions() {
		const anim::Transition all[] = { anim::linear, anim::easeInOutSine, anim::easeOutSine, anim::easeOutBack,
			anim::easeInCirc, anim::easeOutCirc, anim::easeInCubic, anim::easeOutCubic, anim::easeInQuint, anim::easeOutQuint };
		for (const auto transition : all) {
			// The arguments are the full change and the elapsed share: a change of 10 must give 0
			// at share 0 and 10 at share 1, within rounding.
			QVERIFY(qAbs(transition(10., 0.)) < 1e-9);
			QVERIFY(qAbs(transition(10., 1.) - 10.) < 1e-9);
		}
		auto overshoot = 0.;
		// Sampled in hundredths to find the peak: the curve passes its target by 5 to 11 percent
		// before it ends on it.
		for (auto t = 0.; t <= 1.; t += 0.01) {
			overshoot = std::max(overshoot, anim::easeOutBack(1., t));
		}
		QVERIFY(overshoot > 1.05 && overshoot < 1.11);
	}

	void values() {
		anim::FloatValue value(0, 10);
		value.update(0.5, anim::linear);
		QCOMPARE(value.current(), 5.);
		value.finish();
		QCOMPARE(value.current(), 10.);
		value.start(20);
		QCOMPARE(value.target(), 20.);
		// start() went on from the value reached, 10, so a fifth of the way to 20 is 10 + 0.2 * 10
		// = 12.
		value.update(0.2, anim::linear);
		QCOMPARE(value.current(), 12.);
		value.restart();
		QCOMPARE(value.target(), 20.);

		anim::IntValue number(0, 3);
		number.update(0.5, anim::linear);
		// Half of 3 is 1.5 and rounds to 2, where truncation would give 1; the colour channel
		// below likewise goes from 127.5 to 128.
		QCOMPARE(number.current(), 2);

		anim::ColorValue color(QColor(0, 0, 0), QColor(255, 255, 255));
		color.update(0.5, anim::linear);
		QCOMPARE(color.current().red(), 128);
		color.finish();
		QCOMPARE(color.current(), QColor(255, 255, 255));
	}

	void stepsAndStops() {
		const auto manager = anim::manager();
		Probe once;
		once.onStep = [](Probe *, double) { return false; };
		anim::startAnimation(&once);
		QVERIFY(once.isRunning());
		QVERIFY(manager->timerActive());
		manager->timeout();
		QCOMPARE(once.steps, 1);
		QVERIFY(!once.isRunning());
		QVERIFY(!manager->timerActive());
		// A tick with nothing registered must be harmless and must not step the finished probe
		// again.
		manager->timeout();
		QCOMPARE(once.steps, 1);
	}

	void changesInsideTick() {
		const auto manager = anim::manager();
		Probe idle, self, flip;
		Probe starter;
		starter.onStep = [&](Probe *, double) {
			anim::startAnimation(&idle); // started inside: stepped from the next tick on
			anim::startAnimation(&flip);
			anim::stopAnimation(&flip); // started and stopped: ends stopped
			return true;
		};
		self.onStep = [](Probe *me, double) {
			anim::stopAnimation(me); // stops itself but returns true
			return true;
		};
		anim::startAnimation(&starter);
		anim::startAnimation(&self);
		manager->timeout();
		QCOMPARE(idle.steps, 0);
		QVERIFY(idle.isRunning());
		QVERIFY(!flip.isRunning());
		QVERIFY(!self.isRunning());
		manager->timeout();
		QCOMPARE(idle.steps, 1);
		// Still 0 after two ticks: the stop has to cancel a start made in the same tick, not only
		// clear the running state.
		QCOMPARE(flip.steps, 0);
		QCOMPARE(self.steps, 1);
	}

	void restartInFinalStepStaysRegistered() {
		const auto manager = anim::manager();
		auto probe = new Probe();
		// Only the first step restarts the probe. That start must win over the false returned
		// right after it.
		auto restarts = 1;
		probe->onStep = [&](Probe *me, double) {
			if (restarts-- > 0) {
				anim::startAnimation(me);
			}
			return false;
		};
		anim::startAnimation(probe);
		manager->timeout();
		QVERIFY(probe->isRunning());
		delete probe; // must unregister: the next tick would step freed memory
		manager->timeout();
		QVERIFY(!manager->timerActive());
	}

	void destroyedDuringTick() {
		const auto manager = anim::manager();
		auto victim = new Probe();
		auto killer = new Probe();
		auto suicidal = new Probe();
		killer->onStep = [&](Probe *, double) {
			delete victim;
			// The killer steps again in the second tick, where deleting null does nothing.
			victim = nullptr;
			return true;
		};
		suicidal->onStep = [](Probe *me, double) {
			delete me;
			return false;
		};
		anim::startAnimation(victim);
		anim::startAnimation(killer);
		anim::startAnimation(suicidal);
		manager->timeout(); // ASan reports any step of a freed object
		manager->timeout();
		QCOMPARE(killer->steps, 2);
		delete killer;
		QVERIFY(!manager->timerActive());
	}

	void withoutManager() {
		// cleanup() destroys the manager once more after this slot, and both animations below are
		// destroyed without one.
		anim::destroyManager();
		Probe probe;
		anim::startAnimation(&probe);
		QVERIFY(!probe.isRunning());
		Animation animation(makeAnimationFunc(this, &AnimationTest::stepFalse));
		animation.start();
		QVERIFY(!animation.isRunning());
	}

	void ownedCallbacks() {
		Animation animation(makeAnimationFunc(this, &AnimationTest::stepFalse));
		animation.start();
		QVERIFY(animation.isRunning());
		anim::manager()->timeout();
		QVERIFY(!animation.isRunning());
		QCOMPARE(_steps, 1);
	}

	void realTimer() {
		Probe probe;
		probe.onStep = [](Probe *, double ms) { return ms < 30; };
		anim::startAnimation(&probe);
		// Runs the event loop until the probe ends, for two seconds at most.
		QTRY_VERIFY_WITH_TIMEOUT(!probe.isRunning(), 2000);
		QVERIFY(probe.steps >= 1); // one late tick may already pass the end on a busy machine
		QVERIFY(!anim::manager()->timerActive());
	}

public:
	// Not a private slot, so QtTest does not run it as a test.
	bool stepFalse(double) {
		++_steps;
		return false;
	}

private:
	// Not reset between slots: ownedCallbacks() can expect 1 because the animation in
	// withoutManager() never gets to run.
	int _steps = 0;
};

QTEST_GUILESS_MAIN(AnimationTest)
#include "tst_animation.moc"
