#pragma once

// The sign-in session the store tasks run in: sign-out ends it before the peer and message stores
// free their objects. Apart from the tasks, so that the stores reach it without the tasks' headers.

#include <QtGlobal>

#include <functional>

namespace Xmpp {

// Sign-out: waits until no message or dialog task is inside process(), and makes every task made
// before this call drop its work and its result. The peer and message stores call it before they
// free their objects, so a task can neither read them nor hand them to a view afterwards.
void endMessageTasks();

namespace details {

// The sign-in session a task belongs to.
class TaskSession {
public:
	TaskSession();
	// Runs the work unless the session has ended; sign-out waits for it. False when it did not run.
	bool run(const std::function<void()> &work);
	bool current() const;

private:
	quint64 _generation = 0;
};

} // namespace details
} // namespace Xmpp
