// This build's conferencing engine behind the avd_* interface: a client of a Janus video room. It
// speaks Janus's JSON API over a WebSocket from a thread of its own and carries the media with
// GStreamer's WebRTC connections (avd_media). A member joins a room as a publisher: its sound (and
// its camera once published) goes out on one connection; every other member's feed comes in on a
// connection of its own, whose pictures are relayed only while subscribed. A member's display is its
// name; the microphone's state travels as the description of its published streams. Callbacks come
// from the engine's thread.
//
// Admission: every request carries a token signed with the secret key (Janus's signed tokens), and
// creating a room takes the application key (the video room's admin key). Every program of the
// service holds both keys, so they admit no one to a room: a room is created with a pin, which its
// creator hands to the invited alone (in the call messages), and a random secret that never leaves
// the engine that made it: the host's. Holding the pin, an invitee joins and can put nobody out.
// Only the host's engine ends the room (when it leaves it last, or once the room it left is empty)
// and puts a member out: whoever sits under a user's id when that user asks for the place (through
// the chat service, whose sender the server vouches for) or the host's own id when it joins again.
// A member that finds its id taken in a room it does not own asks for the place and tries again.

#include "avd/avd_engine_parts.h"

using namespace tee3::avd;
using avdjanus::Kind;
using avdjanus::Message;

namespace avdengine {

// Runs f at once when the link is up. Otherwise f waits until linkUp calls it with kOk or linkDown
// with kErrNetwork; stopLink drops it uncalled. The connection is opened only from Down, so
// requests that arrive while it is being made share the one attempt.
void Engine::whenUp(std::function<void(Result)> f) {
	if (link == LinkState::Up) {
		f(kOk);
		return;
	}
	waitingForLink.push_back(std::move(f));
	if (link == LinkState::Down) {
		openLink();
	}
}

// Builds the link in steps, each started by the answer to the one before: the socket connects,
// "create" gives the session, "attach" gives the control handle of the video room plugin, and
// linkUp follows. Until the last answer the state stays Connecting; a failure at any step goes
// through linkDown.
void Engine::openLink() {
	link = LinkState::Connecting;
	if (socket) {
		// Its signals are cut first, so that aborting the old socket does not call the handlers
		// below.
		socket->disconnect();
		socket->abort();
		socket->deleteLater();
	}
	socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, context);
	socket->setMaxAllowedIncomingMessageSize(avdjanus::kMaxMessageBytes);
	socket->setMaxAllowedIncomingFrameSize(avdjanus::kMaxMessageBytes);
	// Each handler compares its own socket with the member: a signal or timer of a socket since
	// replaced or dropped must not touch the link that came after it.
	const auto current = socket;
	QObject::connect(socket, &QWebSocket::connected, context, [this, current] {
		if (socket == current) {
			lastHeard.start();
			// Sent while still Connecting, which send allows, and with session at 0, so this
			// message carries no session_id. The attach below carries one, since session is set
			// just before it.
			send(object({{"janus", "create"}}), [this](const Message &answer) {
				if (answer.kind != Kind::Success || !answer.dataId) {
					linkDown(answer.kind == Kind::Error && answer.errorCode == kJanusUnauthorized
							? "the meeting server refused the engine's token"
							: "no session on the meeting server");
					return;
				}
				session = answer.dataId;
				send(object({{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}}), [this](const Message &attached) {
					if (attached.kind != Kind::Success || !attached.dataId) {
						linkDown("the meeting server has no video rooms");
						return;
					}
					control = attached.dataId;
					linkUp();
				});
			});
		}
	});
	QObject::connect(socket, &QWebSocket::textMessageReceived, context, [this, current](const QString &text) {
		if (socket == current) {
			received(text);
		}
	});
	QObject::connect(socket, &QWebSocket::disconnected, context, [this, current] {
		if (socket == current) {
			linkDown("the meeting server closed the link");
		}
	});
	QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), context,
		[this, current](QAbstractSocket::SocketError) {
			if (socket == current) {
				linkDown("the meeting server cannot be reached: " + current->errorString().toStdString());
			}
		});
	// Covers the whole handshake, not just the socket's connecting: a server that accepts the
	// socket but does not answer "create" or "attach" is given up here too. Once the link is Up
	// the timer finds nothing to do.
	QTimer::singleShot(kConnectTimeoutMs, context, [this, current] {
		if (socket == current && link == LinkState::Connecting) {
			linkDown("the meeting server did not answer in time");
		}
	});
	QNetworkRequest request(QUrl(QStringLiteral("ws://%1/").arg(qs(address))));
	// The WebSocket subprotocol that Janus's transport expects a client to name.
	request.setRawHeader("Sec-WebSocket-Protocol", "janus-protocol");
	log("connecting to " + address);
	socket->open(request);
}

void Engine::linkUp() {
	link = LinkState::Up;
	log("engine up at " + address);
	keepalive->start(kKeepaliveMs);
	// The list is taken out before the calls, because a waiting request may itself call whenUp or
	// bring the link down, and either could change the list being walked.
	auto waiting = std::move(waitingForLink);
	waitingForLink.clear();
	for (auto &f : waiting) {
		f(kOk);
	}
}

// The common end of a failed or lost link. It clears the link's state first, then tells the
// requests sent, those still waiting for the link, and last the room. Calling it again when
// already down with no socket does nothing.
void Engine::linkDown(const std::string &why) {
	if (link == LinkState::Down && !socket) {
		return;
	}
	log("link down: " + why);
	// Set before any callback runs, so that one which sends at once gets its error from send
	// instead of writing to a dying socket.
	link = LinkState::Down;
	session = control = 0;
	keepalive->stop();
	if (socket) {
		const auto gone = socket;
		// With the member already null, the handlers' comparison fails for any signal abort still
		// raises. The object is deleted later because this may be running inside one of its own
		// signals.
		socket = nullptr;
		gone->disconnect();
		gone->abort();
		gone->deleteLater();
	}
	// Every unanswered request is told of the loss as an error with code -1, the same code send
	// and expire use for failures found on this side. The map is emptied first, as the callbacks
	// may send again.
	auto calls = std::move(pending);
	pending.clear();
	Message lost;
	lost.kind = Kind::Error;
	lost.errorCode = -1;
	lost.error = why;
	for (auto &entry : calls) {
		if (entry.second.done) {
			entry.second.done(lost);
		}
	}
	auto waiting = std::move(waitingForLink);
	waitingForLink.clear();
	for (auto &f : waiting) {
		f(kErrNetwork);
	}
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		room = active;
	}
	if (room) {
		// A join still under way is answered as failed; a room already joined is ended as a lost
		// connection.
		if (room->state == Room::State::Joining) {
			finishJoin(room, kErrNetwork);
		} else {
			endRoom(room, kLeaveConnectionLost, true);
		}
	}
}

// Completes a message with its transaction, session and token, and keeps done under the
// transaction for dispatch to find. With the link down, done is called with an error before send
// returns, so a caller must be ready for its callback to run at once.
void Engine::send(QJsonObject message, std::function<void(const Message &)> done, bool async) {
	if (!socket || (link == LinkState::Down)) {
		if (done) {
			Message lost;
			lost.kind = Kind::Error;
			lost.errorCode = -1;
			done(lost);
		}
		return;
	}
	const auto transaction = std::to_string(nextTransaction++);
	message.insert(QStringLiteral("transaction"), qs(transaction));
	if (session && !message.contains(QStringLiteral("session_id"))) {
		// JSON numbers are doubles here, which hold whole numbers exactly up to 2^53.
		message.insert(QStringLiteral("session_id"), double(session));
	}
	if (!secretKey.empty()) {
		// Signed anew for each message, so a long session does not depend on the lifetime of its
		// first token. With an empty secret key no token is sent.
		const auto expiry = QDateTime::currentSecsSinceEpoch() + kTokenLifetimeS;
		message.insert(QStringLiteral("token"), qs(avdjanus::signedToken(secretKey, expiry)));
	}
	if (done) {
		// Only a request with a callback is remembered; the answer to any other finds no entry in
		// dispatch. The deadline is checked by expire, which runs every 500 ms, so a timeout is
		// told up to about half a second late.
		pending[transaction] = Pending{std::move(done), async, QDateTime::currentMSecsSinceEpoch() + kRequestTimeoutMs};
	}
	socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Wraps a plugin request for one handle. The session description goes beside the body, not in it,
// and is left out when empty.
void Engine::sendToHandle(uint64_t handle, QJsonObject body, const QJsonObject &jsep,
	std::function<void(const Message &)> done, bool async) {
	auto message = object({{"janus", "message"}, {"handle_id", double(handle)}, {"body", body}});
	if (!jsep.isEmpty()) {
		message.insert(QStringLiteral("jsep"), jsep);
	}
	send(message, std::move(done), async);
}

void Engine::expire() {
	const auto now = QDateTime::currentMSecsSinceEpoch();
	// Late callbacks are collected first and called after the walk, since one that sends a new
	// request changes the map.
	std::vector<std::function<void(const Message &)>> late;
	for (auto i = pending.begin(); i != pending.end();) {
		if (i->second.deadline < now) {
			late.push_back(std::move(i->second.done));
			i = pending.erase(i);
		} else {
			++i;
		}
	}
	Message timeout;
	timeout.kind = Kind::Error;
	timeout.errorCode = -1;
	timeout.error = "no answer in time";
	for (auto &f : late) {
		if (f) {
			f(timeout);
		}
	}
	// Any text received restarts lastHeard, answers to the keepalives included, so an idle meeting
	// on a live link does not count as silence.
	if (link == LinkState::Up && lastHeard.isValid() && lastHeard.elapsed() > kSilenceMs) {
		linkDown("the meeting server stopped answering");
	}
}

// Takes each text from the socket: notes that the server is alive, counts it against the flood
// limit, parses it and hands it to dispatch.
void Engine::received(const QString &text) {
	lastHeard.start();
	// The window is fixed, not sliding: it starts with a message, and the first one more than 1000
	// ms later starts another with the count at 0. Within a window kFloodPerSecond messages pass
	// and the next one brings the link down, unread.
	if (!floodWindow.isValid() || floodWindow.elapsed() > 1000) {
		floodWindow.start();
		floodCount = 0;
	}
	if (++floodCount > kFloodPerSecond) {
		linkDown("the meeting server sent more than " + std::to_string(kFloodPerSecond) + " messages in a second");
		return;
	}
	Message message;
	std::string why;
	// An unreadable message costs only itself and the link stays. If it was the answer to a
	// request, that request ends by its deadline.
	if (!avdjanus::read(text.toUtf8(), message, why)) {
		log("refused from the meeting server: " + why);
		return;
	}
	dispatch(message);
}

// Routes a message: the end of the session first, then the answer to a pending request, and last
// an event, which goes by its sender's handle to the room's own connection or to one of its feeds.
void Engine::dispatch(const Message &message) {
	if (message.kind == Kind::Timeout) {
		linkDown("the meeting server ended the session");
		return;
	}
	if (!message.transaction.empty()) {
		const auto i = pending.find(message.transaction);
		if (i != pending.end()) {
			// Janus acknowledges an asynchronous request first and sends its result later under
			// the same transaction. The entry stays for that result, its deadline unchanged; for
			// other requests, such as the keepalive, the ack is the answer.
			if (message.kind == Kind::Ack && i->second.async) {
				return;
			}
			// Taken out of the map before the call: done may send, which changes the map, or bring
			// the link down, which would otherwise call it a second time.
			auto done = std::move(i->second.done);
			pending.erase(i);
			if (done) {
				done(message);
			}
			return;
		}
	}
	// An answer whose request has expired or asked for no callback.
	if (message.kind == Kind::Ack || message.kind == Kind::Success || message.kind == Kind::Error) {
		return;
	}
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		room = active;
	}
	// Events concern a handle of the active room; without a room or a sender there is nobody to
	// tell.
	if (!room || !message.sender) {
		return;
	}
	if (message.sender == room->handle) {
		if (message.kind == Kind::WebrtcUp) {
			log("sending: up");
			room->ownDownSince = 0;
			room->ownUp = true;
			publisherUp(room);
			checkMedia(room);
		} else if (message.kind == Kind::Media) {
			// A report that names no type is kept under "media", so that a later "hears" erases
			// the same entry that "does not hear" put in.
			const auto type = message.mediaType.empty() ? std::string("media") : message.mediaType;
			log("the server " + std::string(message.receiving ? "hears" : "does not hear") + " the own " + type);
			if (message.receiving) {
				room->ownUnheard.erase(type);
			} else {
				room->ownUnheard.insert(type);
			}
			checkMedia(room);
		} else if (message.kind == Kind::Hangup && room->closingConnection) {
			// The end of a connection closed on purpose, so it is not treated as a failure. What
			// should be sent next had to wait for it and starts now, unless a publish is already
			// under way.
			log("the unpublished connection hung up: " + message.hangupReason);
			room->closingConnection = false;
			if (!room->publishing) {
				republish(room);
			}
		} else if (message.kind == Kind::Hangup) {
			log("the own connection hung up: " + message.hangupReason);
			// The types noted as unheard belonged to the connection that is gone.
			room->ownUnheard.clear();
			// Made anew below; a failure of its media is told at once.
			room->ownDownSince = QDateTime::currentMSecsSinceEpoch() - (mediaFailure(message.hangupReason) ? kMediaWaitMs : 0);
			checkMedia(room);
			if (room->publisher && !room->publishing) {
				room->publisher.reset();
				room->republishWanted = true;
				// Ties the timer to this stay in the room: avd_room_join gives a new serial each
				// time, so a timer left from an earlier stay does not publish into a later one.
				const auto serial = room->serial;
				QTimer::singleShot(1000, context, [this, room, serial] {
					// isCurrent comes first, because the room may have been released during the
					// second of waiting and must not be read before that is ruled out.
					if (isCurrent(room, serial) && room->republishWanted) {
						room->republishWanted = false;
						republish(room);
					}
				});
			}
		} else if (message.kind == Kind::Event && message.plugin) {
			roomEvent(room, message);
		}
		return;
	}
	for (auto &entry : room->feeds) {
		const auto feed = entry.second.get();
		if (feed->handle != message.sender) {
			continue;
		}
		if (message.kind == Kind::WebrtcUp) {
			log("receiving from " + feed->id);
			feed->started = true;
			feed->downSince = 0;
			// A subscription may have come or gone while the connection was being made, so the
			// present wish is applied once it is up.
			applyVideo(room, feed);
			checkMedia(room);
		} else if (message.kind == Kind::Hangup || message.kind == Kind::Detached) {
			log("the connection of " + feed->id + " hung up: " + message.hangupReason);
			feedHungUp(room, feed, mediaFailure(message.hangupReason));
		}
		return;
	}
}

// Takes everything down on the engine's thread: the room, the session, the socket, the devices,
// then the timers. The room and session go first because the server can only be told while the
// socket is open.
void Engine::stopLink() {
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		room = active;
	}
	if (room) {
		if (room->handle && link == LinkState::Up) {
			bool last = false;
			{
				std::lock_guard<std::mutex> guard(lock);
				// One entry or none means that nobody else is listed. The list is read under the
				// lock since callers of the avd_usermanager functions read it from other threads.
				last = room->users.size() <= 1;
			}
			if (last) {
				endEmptyRoom(room->id);
			}
			// No callback: the link closes before an answer could matter.
			sendToHandle(room->handle, object({{"request", "leave"}}), {}, nullptr, true);
		}
		endRoom(room, kOk, false);
	}
	if (socket && link == LinkState::Up && session) {
		send(object({{"janus", "destroy"}}));
		// Pushes the last messages out now, as the socket is closed and deleted below without
		// going back to the event loop.
		socket->flush();
	}
	link = LinkState::Down;
	if (socket) {
		socket->disconnect();
		socket->close();
		socket->abort();
		delete socket;
		socket = nullptr;
	}
	// The callbacks are dropped uncalled, unlike in linkDown: nothing may start again while the
	// engine stops.
	pending.clear();
	waitingForLink.clear();
	session = control = 0;
	deviceMonitor.reset();
	{
		std::lock_guard<std::mutex> guard(lock);
		cameras.clear();
	}
	testCameraPlugged = false;
	// The timers live in this thread, and Qt wants them stopped and deleted there; the context
	// they hang on is deleted by stop from another thread.
	delete keepalive;
	delete watchdog;
	keepalive = watchdog = nullptr;
}

// Must be called from a thread other than the engine's: the blocking call and the wait below would
// otherwise wait for themselves. Does nothing when no engine runs.
void Engine::stop() {
	if (!thread) {
		return;
	}
	// Finishes before the event loop is told to quit, so the sockets and media are gone while
	// their thread still runs.
	QMetaObject::invokeMethod(context, [this] { stopLink(); }, Qt::BlockingQueuedConnection);
	thread->quit();
	thread->wait();
	// Deleted only after the thread has ended, when no queued call can still be running on it.
	delete context;
	context = nullptr;
	delete thread;
	thread = nullptr;
	std::lock_guard<std::mutex> guard(lock);
	active = nullptr;
	callbacks = nullptr;
}

QJsonObject request(const char *janus) {
	return QJsonObject{{QStringLiteral("janus"), QLatin1String(janus)}};
}

} // namespace avdengine

using namespace avdengine;

// Makes the folder of the log file if it is not there. A null or empty path is stored as empty and
// makes none; the level has no effect.
Result avd_engine_setLogParams(const char *level, const char *path) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.logLock);
	e.logPath = path ? path : "";
	if (!e.logPath.empty()) {
		QDir().mkpath(QFileInfo(QString::fromStdString(e.logPath)).absolutePath());
	}
	(void)level;
	return kOk;
}

// Accepts any id with a value and answers kOk, but only the resolution is stored. For it, value
// must point to at least as many bytes as the resolution field holds, since they are copied raw.
Result avd_engine_setOption(int32_t id, const void *value) {
	if (!value) {
		return kErrArgument;
	}
	if (id == OptionVideoResolution) {
		auto &e = engine();
		std::lock_guard<std::mutex> guard(e.lock);
		std::memcpy(e.resolution, value, sizeof(e.resolution));
	}
	return kOk;
}

// Returns once the engine's thread runs, not once the server is reached: that is told later
// through onInitResult. Both keys must be given but may be empty; an empty secret key means that
// messages carry no token.
Result avd_engine_init(const EngineCallbacks *callbacks, const char *serverAddress, const char *appKey,
	const char *secretKey) {
	auto &e = engine();
	if (!serverAddress || !*serverAddress || !appKey || !secretKey) {
		return kErrArgument;
	}
	std::string why;
	if (!avdmedia::initialise(why)) {
		e.log(why);
		return kErrMedia;
	}
	// An engine still running is stopped first, because its thread reads the address, keys and
	// callbacks replaced below.
	avd_engine_uninit();
	{
		std::lock_guard<std::mutex> guard(e.lock);
		e.address = serverAddress;
		e.appKey = appKey;
		e.secretKey = secretKey;
		e.callbacks = callbacks;
	}
	const auto ports = qgetenv("PEXI_AVD_ICE_PORTS");
	e.ice = avdmedia::IceLimits();
	// A range such as "20000-20100" gives minPort 20000 and maxPort 20100. Without a dash the
	// default limits stay; a half that is no number becomes 0.
	if (ports.contains('-')) {
		e.ice.minPort = ports.split('-').value(0).toUInt();
		e.ice.maxPort = ports.split('-').value(1).toUInt();
	}
	e.thread = new QThread();
	e.thread->setObjectName(QStringLiteral("avd engine"));
	e.context = new QObject();
	// Calls and signals addressed to the context run in the thread it lives in, which is how the
	// engine's work gets onto its own thread.
	e.context->moveToThread(e.thread);
	e.thread->start();
	// The timers are made inside the engine's thread because a QTimer ticks in the thread it
	// belongs to. The call blocks, so both exist before init returns.
	QMetaObject::invokeMethod(e.context, [&e] {
		e.keepalive = new QTimer(e.context);
		QObject::connect(e.keepalive, &QTimer::timeout, e.context, [&e] {
			if (e.link == Engine::LinkState::Up) {
				// The answer itself is ignored. It matters only by arriving, which restarts
				// lastHeard in received.
				e.send(request("keepalive"), [](const Message &) {});
			}
		});
		e.watchdog = new QTimer(e.context);
		QObject::connect(e.watchdog, &QTimer::timeout, e.context, [&e] {
			// Comes before the active room is read: it may bring the link down and end the room,
			// and the steps after it must not work on a pointer taken earlier.
			e.expire();
			e.pollDevices();
			Room *room = nullptr;
			{
				std::lock_guard<std::mutex> guard(e.lock);
				room = e.active;
			}
			e.renewMedia(room);
			e.watchLeftRooms();
			e.followSound(room);
			e.checkMedia(room);
			if (room && room->publisher) {
				room->publisher->followLoss();
			}
		});
		e.watchdog->start(500);
		e.startDevices();
		// Up at once, so that the first meeting does not wait for it; a failure here is told to
		// the first request, which tries again.
		e.whenUp([&e](Result result) {
			if (e.callbacks && e.callbacks->onInitResult) {
				e.callbacks->onInitResult(result);
			}
		});
	}, Qt::BlockingQueuedConnection);
	return kOk;
}

Result avd_engine_uninit() {
	auto &e = engine();
	const auto running = e.running();
	// Taken before stop, which clears both. Only an engine that was running reports its end, so
	// the call from avd_engine_init on a fresh engine is silent.
	const auto callbacks = e.callbacks;
	e.stop();
	if (running) {
		e.log("engine down");
		if (callbacks && callbacks->onUninitResult) {
			callbacks->onUninitResult(kOk);
		}
	}
	return kOk;
}

Result avd_engine_scheduleRoom(uint32_t *requestId, const _AVDRoomInfo *room) {
	auto &e = engine();
	if (!requestId || !room || !avdjanus::validId(fieldText(room->roomId, sizeof(room->roomId)))) {
		return kErrArgument;
	}
	if (!e.running()) {
		return kErrState;
	}
	// Copied here, since the work runs later on the engine's thread, when the caller's memory may
	// be gone. kOk means only that the request was queued.
	const auto id = *requestId;
	const auto info = *room;
	e.post([&e, id, info] { e.schedule(id, info); });
	return kOk;
}

Result avd_engine_freePlace(const char *roomId, const char *userId, const char *feedTag) {
	auto &e = engine();
	if (!roomId || !userId || !avdjanus::validId(roomId) || !avdjanus::validId(userId)
		|| (feedTag && *feedTag && !avdjanus::validFeedTag(feedTag))) {
		return kErrArgument;
	}
	if (!e.running()) {
		return kErrState;
	}
	// Only the engine that holds the room's secret can free a place in it; for any other room the
	// answer is kErrNotFound.
	if (e.ownSecret(roomId).empty()) {
		return kErrNotFound;
	}
	const std::string room(roomId);
	const std::string user(userId);
	const std::string tag(feedTag ? feedTag : "");
	// Posted to the engine's thread first, as whenUp works on the link's state without a lock.
	e.post([&e, room, user, tag] { e.whenUp([&e, room, user, tag](Result up) {
		if (!up) {
			e.freePlace(room, user, tag);
		}
	}); });
	return kOk;
}

// Only makes and registers the room; the server hears nothing before avd_room_join. The room lives
// until avd_room_uninit.
Result avd_room_init(const char *roomId, const RoomCallbacks *callbacks, RoomHandle *room) {
	if (!roomId || !avdjanus::validId(roomId) || !room) {
		return kErrArgument;
	}
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto result = new Room();
	result->id = roomId;
	result->callbacks = callbacks;
	e.rooms.insert(result);
	*room = result;
	return kOk;
}

// Claims the place on the caller's thread and leaves the talk with the server to the engine's.
// Check and claim happen under one lock, so of two joins at once only one passes: the engine holds
// a single active room.
Result avd_room_join(RoomHandle handle, const _AVDUser *user, const char *password, const char *feedTag) {
	auto &e = engine();
	if (!user || !avdjanus::validId(fieldText(user->userId, sizeof(user->userId)))) {
		return kErrArgument;
	}
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		if (!e.validRoom(handle)) {
			return kErrArgument;
		}
		if (!e.running()) {
			return kErrState;
		}
		room = static_cast<Room *>(handle);
		if (room->state == Room::State::Joining || room->state == Room::State::Joined || e.active) {
			return kErrState;
		}
		room->userId = fieldText(user->userId, sizeof(user->userId));
		room->userName = fieldText(user->userName, sizeof(user->userName));
		// Reads no further than the size of the password field, so a longer password is cut to it.
		room->pin = password ? std::string(password, strnlen(password, sizeof(_AVDRoomInfo::roomPassword))) : std::string();
		// Up to one byte more than the limit is read, so that an overlong tag is still too long
		// for the check instead of being cut to one that fits. A tag that fails is dropped and the
		// join goes on without it.
		room->feedTag = feedTag ? std::string(feedTag, strnlen(feedTag, avdjanus::kMaxFeedTagBytes + 1)) : std::string();
		if (!room->feedTag.empty() && !avdjanus::validFeedTag(room->feedTag)) {
			room->feedTag.clear();
		}
		room->state = Room::State::Joining;
		// The same Room can be joined again after it ended, so it gets a new serial and loses what
		// the last stay left behind.
		room->serial = e.nextSerial++;
		room->retriedJoin = false;
		room->placeAskedAt = 0;
		room->publishSettled = false;
		room->wantCamera = false;
		room->micOpen = false;
		e.active = room;
	}
	e.post([&e, room] { e.join(room); });
	return kOk;
}

// length is the buffer's size going in and the id's length without its terminator coming out:
// "room1" needs at least 6 and gives back 5. If the buffer is too small nothing is written.
Result avd_room_getRoomId(RoomHandle handle, char *roomId, uint32_t *length) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	if (!roomId || !length || !e.validRoom(handle)) {
		return kErrArgument;
	}
	const auto &id = static_cast<Room *>(handle)->id;
	if (id.size() + 1 > *length) {
		return kErrArgument;
	}
	std::memcpy(roomId, id.c_str(), id.size() + 1);
	*length = uint32_t(id.size());
	return kOk;
}

Result avd_room_leave(RoomHandle handle, Result reason) {
	auto &e = engine();
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		if (!e.validRoom(handle)) {
			return kErrArgument;
		}
		room = static_cast<Room *>(handle);
		if ((room->state != Room::State::Joined && room->state != Room::State::Joining) || e.active != room) {
			return kErrState;
		}
	}
	e.post([&e, room, reason] {
		// Asked again on the engine's thread, and before room is read: the room may have ended or
		// been released since the call returned.
		if (e.isActive(room)) {
			if (room->state == Room::State::Joining) {
				// The join is still owed its answer, so it gets one before the room ends.
				e.finishJoin(room, kErrState);
				e.endRoom(room, kOk, true);
			} else {
				// Only a duplicate join is passed on as the reason; any other value becomes a
				// plain kOk.
				e.leave(room, reason == kLeaveReasonDuplicateJoin ? reason : kOk);
			}
		}
	});
	return kOk;
}

// Frees the room, leaving it first if need be. When it returns, the engine's thread has let go of
// it.
Result avd_room_uninit(RoomHandle handle) {
	auto &e = engine();
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		if (!e.validRoom(handle)) {
			return kErrArgument;
		}
		room = static_cast<Room *>(handle);
	}
	// Released while still in the room: the server is told, so that the others see it leave.
	if (e.running()) {
		// Blocks so that the engine's thread is done with the room before it is deleted. From a
		// callback, already on that thread, it runs directly, since blocking would wait for
		// itself. The lock is not held here because the engine's thread takes it too.
		QMetaObject::invokeMethod(e.context, [&e, room] {
			if (e.isActive(room)) {
				if (room->handle && e.link == Engine::LinkState::Up) {
					e.sendToHandle(room->handle, object({{"request", "leave"}}), {}, nullptr, true);
				}
				e.endRoom(room, kOk, false);
			}
		}, e.onEngineThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
	}
	std::lock_guard<std::mutex> guard(e.lock);
	if (e.active == room) {
		e.active = nullptr;
	}
	// Modules outlive their room and are freed by their own uninit. Their pointer is cleared so
	// that later calls on them find no room instead of a deleted one.
	for (const auto module : {room->users_, room->audio, room->audioDevice, room->video, room->videoDevice}) {
		if (module) {
			module->room = nullptr;
		}
	}
	e.rooms.erase(room);
	delete room;
	return kOk;
}

namespace {

// The caller holds the engine's lock, which is not taken here and must not be: a std::mutex cannot
// be locked twice by one thread.
Result initModule(ModuleKind kind, Room *room, const void *callbacks, ModuleHandle *result) {
	if (!room || !result) {
		return kErrArgument;
	}
	const auto module = new Module();
	module->kind = kind;
	module->room = room;
	module->callbacks = callbacks;
	switch (kind) {
	case ModuleKind::Users: room->users_ = module; break;
	case ModuleKind::Audio: room->audio = module; break;
	case ModuleKind::AudioDevice: room->audioDevice = module; break;
	case ModuleKind::Video: room->video = module; break;
	case ModuleKind::VideoDevice: room->videoDevice = module; break;
	}
	engine().modules.insert(module);
	*result = module;
	return kOk;
}

Result uninitModule(ModuleHandle handle, ModuleKind kind) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(handle, kind);
	if (!module) {
		return kErrArgument;
	}
	// Null when the room was released before its module.
	if (const auto room = module->room) {
		for (auto slot : {&room->users_, &room->audio, &room->audioDevice, &room->video, &room->videoDevice}) {
			// The slot is emptied only if it still holds this module; one of the same kind made
			// later keeps its place.
			if (*slot == module) {
				*slot = nullptr;
			}
		}
	}
	e.modules.erase(module);
	delete module;
	return kOk;
}

} // namespace

Result avd_usermanager_init(RoomHandle handle, const UserCallbacks *callbacks, ModuleHandle *users) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	return e.validRoom(handle) ? initModule(ModuleKind::Users, static_cast<Room *>(handle), callbacks, users)
							   : kErrArgument;
}

Result avd_usermanager_uninit(ModuleHandle users) {
	return uninitModule(users, ModuleKind::Users);
}

Result avd_audio_init(RoomHandle handle, const AudioCallbacks *callbacks, ModuleHandle *audio) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	return e.validRoom(handle) ? initModule(ModuleKind::Audio, static_cast<Room *>(handle), callbacks, audio)
							   : kErrArgument;
}

Result avd_audio_uninit(ModuleHandle audio) {
	return uninitModule(audio, ModuleKind::Audio);
}

Result avd_audiodevice_init(ModuleHandle audio, const AudioDeviceCallbacks *callbacks, ModuleHandle *device) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto parent = e.module(audio, ModuleKind::Audio);
	// A device belongs to the room of its audio module, not to the module. If that room has been
	// released, the null room makes initModule answer kErrArgument.
	return parent ? initModule(ModuleKind::AudioDevice, parent->room, callbacks, device) : kErrArgument;
}

Result avd_audiodevice_uninit(ModuleHandle device) {
	return uninitModule(device, ModuleKind::AudioDevice);
}

Result avd_video_init(RoomHandle handle, const VideoCallbacks *callbacks, ModuleHandle *video) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	return e.validRoom(handle) ? initModule(ModuleKind::Video, static_cast<Room *>(handle), callbacks, video)
							   : kErrArgument;
}

Result avd_video_uninit(ModuleHandle video) {
	return uninitModule(video, ModuleKind::Video);
}

Result avd_videodevice_init(ModuleHandle video, const VideoDeviceCallbacks *callbacks, ModuleHandle *device) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto parent = e.module(video, ModuleKind::Video);
	return parent ? initModule(ModuleKind::VideoDevice, parent->room, callbacks, device) : kErrArgument;
}

Result avd_videodevice_uninit(ModuleHandle device) {
	return uninitModule(device, ModuleKind::VideoDevice);
}

// There is no chat module to release, so null is the one handle accepted.
Result avd_chat_uninit(ModuleHandle chat) {
	return chat ? kErrArgument : kOk;
}

// Gives 0 for an unknown handle or a released room as well, so 0 does not prove that the user is
// absent from a live one.
int32_t avd_usermanager_hasUser(ModuleHandle users, const char *userId) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(users, ModuleKind::Users);
	if (!module || !module->room || !userId) {
		return 0;
	}
	const auto &list = module->room->users;
	return std::any_of(list.begin(), list.end(), [&](const _AVDUser &u) { return !std::strcmp(u.userId, userId); })
		? 1
		: 0;
}

uint32_t avd_usermanager_getParticipantsCount(ModuleHandle users) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(users, ModuleKind::Users);
	return (module && module->room) ? uint32_t(module->room->users.size()) : 0;
}

Result avd_usermanager_getParticipant(ModuleHandle users, uint32_t index, _AVDUser *user) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(users, ModuleKind::Users);
	// Each call takes the lock anew, so the list may have shrunk since the count was read; an
	// index now past its end gets kErrArgument.
	if (!module || !module->room || !user || index >= module->room->users.size()) {
		return kErrArgument;
	}
	*user = module->room->users[index];
	return kOk;
}

// length works as in avd_room_getRoomId: the owner "42" needs 3 and gives back 2. An unknown
// device and a buffer too small for the owner both give kErrNotFound.
Result avd_usermanager_getOwnerId(ModuleHandle users, const char *deviceId, char *ownerId, uint32_t *length) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(users, ModuleKind::Users);
	if (!module || !module->room || !deviceId || !ownerId || !length || !*length) {
		return kErrArgument;
	}
	const auto room = module->room;
	std::string owner;
	if (const auto i = room->owners.find(deviceId); i != room->owners.end()) {
		owner = i->second;
	}
	if (owner.empty() || owner.size() + 1 > *length) {
		return kErrNotFound;
	}
	std::memcpy(ownerId, owner.c_str(), owner.size() + 1);
	*length = uint32_t(owner.size());
	return kOk;
}

namespace {

// A request of a joined room's module, run on the engine's thread.
Result roomRequest(ModuleHandle handle, ModuleKind kind, std::function<bool(Room *)> check,
	std::function<void(Engine &, Room *)> run) {
	// check runs on the caller's thread under the lock, so it may change the room's fields but
	// must not take the lock again; run comes later on the engine's thread without it. The result
	// tells only whether the request was accepted.
	auto &e = engine();
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		const auto module = e.module(handle, kind);
		if (!module || !module->room || module->room->state != Room::State::Joined || e.active != module->room) {
			return kErrState;
		}
		room = module->room;
		if (check && !check(room)) {
			return kErrState;
		}
	}
	e.post([&e, room, run] {
		// The room may have been left between the call and this moment; the request is then
		// dropped.
		if (e.isActive(room) && room->state == Room::State::Joined) {
			run(e, room);
		}
	});
	return kOk;
}

} // namespace

Result avd_audio_monitorAudioLevel(ModuleHandle audio) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(audio, ModuleKind::Audio);
	if (!module) {
		return kErrArgument;
	}
	// Kept on the module, so the wish is recorded even while there is no publisher to tell.
	module->monitorLevel = true;
	if (const auto room = module->room) {
		e.post([&e, room] {
			if (e.isActive(room) && room->publisher) {
				room->publisher->setMonitoring(true);
			}
		});
	}
	return kOk;
}

Result avd_audio_openMicrophone(ModuleHandle audio) {
	return roomRequest(audio, ModuleKind::Audio, nullptr, [](Engine &e, Room *room) { e.microphone(room, true); });
}

Result avd_audio_closeMicrophone(ModuleHandle audio) {
	return roomRequest(audio, ModuleKind::Audio, nullptr, [](Engine &e, Room *room) { e.microphone(room, false); });
}

Result avd_video_publishLocalCamera(ModuleHandle video) {
	return roomRequest(video, ModuleKind::Video,
		[](Room *room) {
			if (room->wantCamera) {
				return false;
			}
			// Set within the check, under the lock, so a second publish is refused with kErrState
			// even before the first has reached the engine's thread.
			room->wantCamera = true;
			return true;
		},
		[](Engine &e, Room *room) {
			// The camera the join waited for: the first connection carries it.
			room->publishSettled = true;
			e.republish(room);
		});
}

Result avd_video_unpublishLocalCamera(ModuleHandle video) {
	return roomRequest(video, ModuleKind::Video,
		[](Room *room) {
			if (!room->wantCamera) {
				return false;
			}
			// Cleared before the request is queued, so a publish called right after this one is
			// accepted.
			room->wantCamera = false;
			return true;
		},
		[](Engine &e, Room *room) { e.republish(room); });
}

uint32_t avd_video_getPublishedCameraCount(ModuleHandle video) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	return (module && module->room) ? uint32_t(module->room->cameras.size()) : 0;
}

Result avd_video_getPublishedCamera(ModuleHandle video, uint32_t index, AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	if (!module || !module->room || !camera || index >= module->room->cameras.size()) {
		return kErrArgument;
	}
	*camera = cameraRecord(module->room->cameras[index], e.resolution);
	// The record is built at each call with the resolution option as it stands now.
	return kOk;
}

uint32_t avd_video_getSubscribedCameraCount(ModuleHandle video) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	return (module && module->room) ? uint32_t(module->room->subscribed.size()) : 0;
}

Result avd_video_getSubscribedCamera(ModuleHandle video, uint32_t index, AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(video, ModuleKind::Video);
	if (!module || !module->room || !camera || index >= module->room->subscribed.size()) {
		return kErrArgument;
	}
	*camera = cameraRecord(module->room->subscribed[index], e.resolution);
	return kOk;
}

// Accepts only a camera that another member has published; the own one and unknown ones get
// kErrState at once. Later failures come through onSubscribeResult.
Result avd_video_subscribe(ModuleHandle video, const char *deviceId) {
	if (!deviceId || !*deviceId) {
		return kErrArgument;
	}
	const std::string device = deviceId;
	return roomRequest(video, ModuleKind::Video,
		[device](Room *room) {
			return std::any_of(room->cameras.begin(), room->cameras.end(),
				[&](const CameraInfo &c) { return c.id == device && c.owner != room->userId; });
		},
		[device](Engine &e, Room *room) {
			// Stays so when the camera's feed has gone between the check and now.
			auto result = kErrNotFound;
			for (auto &entry : room->feeds) {
				const auto feed = entry.second.get();
				if (remoteCameraId(feed->id) != device) {
					continue;
				}
				// Counts the feeds whose pictures are wanted. With kReceivedMax of them one more
				// is denied, but asking again for one already wanted passes, as it adds nothing.
				const auto wanted = std::count_if(room->feeds.begin(), room->feeds.end(),
					[](const auto &other) { return other.second->wantVideo; });
				if (!feed->wantVideo && size_t(wanted) >= kReceivedMax) {
					result = kErrDenied;
					break;
				}
				feed->wantVideo = true;
				// Success is not told here: the flag leaves the report for later and the function
				// returns past the callback below.
				feed->reportSubscribed = true;
				// A feed that has a connection, or is getting one, is not given a second.
				if (!feed->handle && !feed->attaching) {
					e.subscribeFeed(room, feed);
				}
				e.applyVideo(room, feed);
				return;
			}
			Module *module = nullptr;
			{
				std::lock_guard<std::mutex> guard(e.lock);
				// Only the pointer is read under the lock. The callback is called without it,
				// since it may call avd_* functions, which take the same lock.
				module = room->video;
			}
			const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
			if (table && table->onSubscribeResult) {
				table->onSubscribeResult(module, result, device.c_str());
			}
		});
}

// Needs no published camera: for an unknown device nothing changes and the callback still reports
// kOk.
Result avd_video_unsubscribe(ModuleHandle video, const char *deviceId) {
	if (!deviceId || !*deviceId) {
		return kErrArgument;
	}
	const std::string device = deviceId;
	return roomRequest(video, ModuleKind::Video, nullptr, [device](Engine &e, Room *room) {
		for (auto &entry : room->feeds) {
			const auto feed = entry.second.get();
			if (remoteCameraId(feed->id) == device) {
				feed->wantVideo = false;
				feed->reportSubscribed = false;
				if (feed->media) {
					// The window is let go at once, without waiting for the server to stop the
					// pictures.
					feed->media->setRender(nullptr);
				}
				e.applyVideo(room, feed);
				e.dropUnreceived(room, feed);
			}
		}
		Module *module = nullptr;
		{
			std::lock_guard<std::mutex> guard(e.lock);
			// Under the lock because the subscribed cameras are counted and read from the caller's
			// threads.
			auto &list = room->subscribed;
			list.erase(std::remove_if(list.begin(), list.end(), [&](const CameraInfo &c) { return c.id == device; }),
				list.end());
			module = room->video;
		}
		const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
		if (table && table->onUnsubscribeResult) {
			table->onUnsubscribeResult(module, kOk, device.c_str());
		}
	});
}

// Needs the video module but no joined room, so a window can be attached before the camera is
// there. A null render detaches it.
Result avd_video_attachRender(ModuleHandle video, const char *deviceId, RenderHandle render) {
	auto &e = engine();
	{
		std::lock_guard<std::mutex> guard(e.lock);
		const auto module = e.module(video, ModuleKind::Video);
		if (!module || !deviceId || !*deviceId) {
			return kErrArgument;
		}
		if (render) {
			module->renders[deviceId] = render;
		} else {
			module->renders.erase(deviceId);
		}
	}
	const std::string device = deviceId;
	e.post([&e, device, render] { e.attachRender(device, render); });
	return kOk;
}

Result avd_videodevice_getDefaultCamera(ModuleHandle device, AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(device, ModuleKind::VideoDevice);
	if (!module || !camera) {
		return kErrArgument;
	}
	// The first camera found is remembered, and later calls give the same one. When none is found
	// the answer is an empty record with kOk, and the next call looks again.
	if (!module->hasDefault && module->room) {
		avdmedia::Camera found;
		if (e.pickCamera(module->room, found)) {
			module->defaultCamera = cameraRecord({found.id, found.name, module->room->userId}, e.resolution);
			// Recorded as the member's own, so that avd_usermanager_getOwnerId can answer for this
			// camera.
			module->room->owners[found.id] = module->room->userId;
			module->room->localCameraId = found.id;
			module->hasDefault = true;
		} else {
			*camera = AVDCamera();
			return kOk;
		}
	}
	*camera = module->defaultCamera;
	return kOk;
}

Result avd_videodevice_setDefaultCamera(ModuleHandle device, const AVDCamera *camera) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	const auto module = e.module(device, ModuleKind::VideoDevice);
	if (!module || !camera) {
		return kErrArgument;
	}
	module->defaultCamera = *camera;
	// A record with an empty id withdraws the choice: the next avd_videodevice_getDefaultCamera
	// picks a camera anew.
	module->hasDefault = camera->device.id[0] != 0;
	if (module->room && module->hasDefault) {
		const auto id = fieldText(camera->device.id, sizeof(camera->device.id));
		module->room->owners[id] = module->room->userId;
	}
	return kOk;
}

Result avd_render_create(RenderHandle *render, NativeWindow window, int32_t, int32_t) {
	if (!render || !window) {
		return kErrArgument;
	}
	auto target = avdmedia::RenderTarget::open(window);
	if (!target) {
		return kErrDisplay;
	}
	// The handle is the target's address and the key it is kept under; the entry in renders keeps
	// the object alive.
	const auto handle = static_cast<RenderHandle>(target.get());
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	e.renders[handle] = std::move(target);
	*render = handle;
	return kOk;
}

// Only checks the handle; the scaling type has no effect.
Result avd_render_setScalingType(RenderHandle render, int32_t) {
	auto &e = engine();
	std::lock_guard<std::mutex> guard(e.lock);
	return e.renders.count(render) ? kOk : kErrArgument;
}

Result avd_render_updateSize(RenderHandle handle) {
	auto &e = engine();
	avdmedia::RenderRef target;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		const auto i = e.renders.find(handle);
		if (i == e.renders.end()) {
			return kErrArgument;
		}
		// Holding a reference keeps the target alive while it is resized outside the lock, even if
		// another thread destroys the handle meanwhile.
		target = i->second;
	}
	target->updateSize();
	return kOk;
}

Result avd_render_destory(RenderHandle handle) {
	auto &e = engine();
	avdmedia::RenderRef target;
	{
		std::lock_guard<std::mutex> guard(e.lock);
		const auto i = e.renders.find(handle);
		if (i == e.renders.end()) {
			return kErrArgument;
		}
		target = std::move(i->second);
		e.renders.erase(i);
		// Any module may have remembered the handle for one or more cameras; those entries go too,
		// so that no later lookup finds a dead handle.
		for (const auto module : e.modules) {
			for (auto r = module->renders.begin(); r != module->renders.end();) {
				r = (r->second == handle) ? module->renders.erase(r) : std::next(r);
			}
		}
	}
	// Nothing paints into the window once this returns; the media may still hold the object.
	target->release();
	return kOk;
}
