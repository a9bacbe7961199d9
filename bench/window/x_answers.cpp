// How long a window takes to answer X events: sends the window manager's ping (_NET_WM_PING) to a
// window again and again, one at a time, and times each answer, which the program's event loop sends
// back when it handles the ping. A ping waiting for its answer is a turn of the window's thread that
// has not ended; the longest wait is the longest the window let a user's click or key wait.
//
// Usage: x_answers WINDOW [PAUSE_MS]   (WINDOW in decimal or 0x hex; DISPLAY names the server)
// Runs until SIGINT or SIGTERM, then prints one line of JSON: the answers, the longest and the
// slowest answers with when they came (monotonic ms, to match a program's stall log).
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t gStop = 0;

void stop(int) {
	gStop = 1;
}

double monotonicMs() {
	timespec now {};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
	const auto reply = xcb_intern_atom_reply(connection,
		xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
	const auto result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
	std::free(reply);
	return result;
}

struct Answer {
	double ms;
	double at; // when it came
};

} // namespace

int main(int argc, char **argv) {
	if (argc < 2) {
		std::fprintf(stderr, "usage: x_answers WINDOW [PAUSE_MS]\n");
		return 2;
	}
	const auto window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
	const auto pauseMs = argc > 2 ? std::atoi(argv[2]) : 2;
	auto screenNumber = 0;
	const auto connection = xcb_connect(nullptr, &screenNumber);
	if (xcb_connection_has_error(connection)) {
		std::fprintf(stderr, "x_answers: no display\n");
		return 1;
	}
	auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
	for (auto i = 0; i < screenNumber; ++i) {
		xcb_screen_next(&screens);
	}
	const auto root = screens.data->root;
	// The answer goes to the root window for the window manager; any client that asks for the
	// root's structure events gets a copy (Qt sends it to those, and to the window manager).
	const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
	xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
	const auto protocols = atom(connection, "WM_PROTOCOLS");
	const auto ping = atom(connection, "_NET_WM_PING");
	std::signal(SIGINT, stop);
	std::signal(SIGTERM, stop);

	std::vector<Answer> answers;
	auto lost = 0;
	uint32_t sequence = 1;
	const auto fd = xcb_get_file_descriptor(connection);
	while (!gStop && !xcb_connection_has_error(connection)) {
		xcb_client_message_event_t event {};
		event.response_type = XCB_CLIENT_MESSAGE;
		event.format = 32;
		event.window = window;
		event.type = protocols;
		event.data.data32[0] = ping;
		event.data.data32[1] = ++sequence; // the "time" the answer carries back
		event.data.data32[2] = window;
		xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
		xcb_flush(connection);
		const auto sent = monotonicMs();
		auto answered = false;
		while (!answered && !gStop) {
			while (const auto got = xcb_poll_for_event(connection)) {
				if ((got->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
					const auto message = reinterpret_cast<xcb_client_message_event_t *>(got);
					if (message->type == protocols && message->data.data32[0] == ping
							&& message->data.data32[1] == sequence) {
						answered = true;
					}
				}
				std::free(got);
			}
			if (!answered) {
				pollfd wait { fd, POLLIN, 0 };
				poll(&wait, 1, 50);
				if (xcb_connection_has_error(connection)) {
					break;
				}
			}
		}
		if (!answered) {
			++lost;
			break;
		}
		const auto now = monotonicMs();
		answers.push_back({ now - sent, now });
		usleep(useconds_t(pauseMs) * 1000);
	}
	auto sorted = answers;
	std::sort(sorted.begin(), sorted.end(), [](const Answer &a, const Answer &b) { return a.ms > b.ms; });
	const auto percentile = [&](double share) {
		if (sorted.empty()) {
			return 0.;
		}
		return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * share))].ms;
	};
	std::printf("{\"answers\": %zu, \"unanswered\": %d, \"longest_ms\": %.2f, \"p99_ms\": %.2f, \"p999_ms\": %.2f, \"slowest\": [",
		answers.size(), lost, sorted.empty() ? 0. : sorted.front().ms, percentile(0.01), percentile(0.001));
	for (size_t i = 0; i != std::min<size_t>(sorted.size(), 10); ++i) {
		std::printf("%s[%.2f, %.1f]", i ? ", " : "", sorted[i].ms, sorted[i].at);
	}
	std::printf("]}\n");
	std::fflush(stdout);
	xcb_disconnect(connection);
	return 0;
}
