#pragma once

// Long replies of the sign-in sync (thousands of friends, a group of tens of thousands of members,
// the list of every changed chat) applied a slice each turn of the event loop, so that the window
// keeps drawing and answering while they are applied. Jobs run one after the other in the order
// they were added: a reply is applied only after the ones that came before it.

#include "storage/localdb.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class QTimer;

namespace Xmpp {

// The time sliced work may take in one turn of the event loop of the window's thread, shared by
// every kind of it (sync replies, request answers, received messages): each alone in its budget,
// they would add up in a turn that runs them all. Work that starts when the turn's time is spent
// still does one entry, so that everything moves on.
class Slice {
public:
	Slice();
	bool over() const;
};

class SliceQueue : public QObject {
public:
	// Does what fits in the slice and returns true once the job is done; false to be called again
	// in a later turn.
	using Step = std::function<bool(const Slice &slice)>;

	explicit SliceQueue(QObject *parent = nullptr);

	// The first slice runs at once when nothing waits before the job.
	void add(Step step);
	// A job whose input is read on a worker thread first (a reply of megabytes decoded and
	// parsed): it keeps its place in the queue, and its first slice runs once the input is read.
	// Once done, the input is freed on a worker thread too: it must hold data only, nothing bound
	// to the window's thread.
	template <typename Input>
	void addRead(std::function<Input()> read, std::function<bool(Input &input, const Slice &slice)> step) {
		struct State {
			std::atomic<bool> ready { false };
			Input input;
		};
		const auto state = std::make_shared<State>();
		QPointer<SliceQueue> queue(this);
		readElsewhere([state, read = std::move(read), queue] {
			state->input = read();
			state->ready = true;
			wake(queue);
		});
		addJob([state, step = std::move(step)](const Slice &slice) {
			if (!state->ready) {
				return Waiting;
			}
			if (!step(state->input, slice)) {
				return More;
			}
			// A reply of tens of thousands of entries takes tens of milliseconds to free: on the
			// worker too, as it was made there.
			readElsewhere([input = std::move(state->input)]() mutable {
				input = Input();
			});
			return Done;
		});
	}
	bool busy() const { return !_jobs.empty(); }
	// What was not done yet is dropped.
	void clear();

	// How long a slice takes (15 ms); tests make slices shorter (0: one entry at a time).
	static qint64 sliceMs();
	static void setSliceMs(qint64 ms);

private:
	enum Outcome {
		Done,
		More,
		Waiting, // until wake()
	};
	using Job = std::function<Outcome(const Slice &slice)>;

	void addJob(Job job);
	// On a thread of the global pool.
	static void readElsewhere(std::function<void()> read);
	// From any thread: the waiting job goes on in the queue's own.
	static void wake(const QPointer<SliceQueue> &queue);
	void run();

	std::deque<Job> _jobs;
	QTimer *_next = nullptr;
	// The jobs write the replies to the databases: none runs while a write would wait.
	Local::DB::WritesHold _hold;
	bool _running = false;
	quint64 _generation = 0;
};

} // namespace Xmpp
