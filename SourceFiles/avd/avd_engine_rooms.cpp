// The engine's rooms: creating, joining (and asking for a place taken), leaving and ending them,
// the members as the room tells of them, their feeds received (a place of sound, the pictures asked
// for) and the own sound and camera sent.

#include "avd/avd_engine_parts.h"

using namespace tee3::avd;
using avdjanus::Kind;
using avdjanus::Message;

namespace avdengine {

// Rooms.

void Engine::schedule(uint32_t requestId, const _AVDRoomInfo &info) {
	const auto roomId = fieldText(info.roomId, sizeof(info.roomId));
	const auto reply = [this, requestId, roomId](Result result, const std::string &why) {
		log("schedule " + roomId + " result " + std::to_string(result) + (why.empty() ? std::string() : " (" + why + ")"));
		if (callbacks && callbacks->onScheduleRoomResult) {
			callbacks->onScheduleRoomResult(requestId, result, roomId.c_str());
		}
	};
	const auto publishers = std::max<int32_t>(info.maxVideos, std::max<int32_t>(info.maxAudios, 2));
	const auto pin = fieldText(info.roomPassword, sizeof(info.roomPassword));
	const auto secret = avdjanus::randomSecret();
	// The room names nobody: Janus tells a room's description to whoever lists its rooms (with the
	// application key every client holds, where the server asks for one to make a room). The key
	// goes with the request for such a server.
	auto body = object({{"request", "create"}, {"room", qs(roomId)},
		{"secret", qs(secret)}, {"admin_key", qs(appKey)},
		{"publishers", publishers}, {"is_private", true}, {"permanent", false}, {"notify_joining", true},
		{"audiocodec", "opus"}, {"opus_fec", true}, {"videocodec", "vp8"}, {"fir_freq", 5}, {"bitrate", 800000}});
	if (!pin.empty()) {
		body.insert(QStringLiteral("pin"), qs(pin));
	}
	whenUp([this, reply, body, roomId, secret](Result up) {
		if (up) {
			reply(up, "no link to the meeting server");
			return;
		}
		sendToHandle(control, body, {}, [this, reply, roomId, secret](const Message &answer) {
			if (answer.videoroom == "created") {
				keepRoom(roomId, secret);
				reply(kOk, {});
			} else {
				reply(resultOf(answer) ? resultOf(answer) : kErrDenied, failureText(answer));
			}
		}, false);
	});
}

void Engine::join(Room *room) {
	const auto serial = room->serial;
	whenUp([this, room, serial](Result up) {
		if (!isCurrent(room, serial)) {
			return;
		}
		if (up) {
			finishJoin(room, up);
			return;
		}
		send(object({{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}}), [this, room, serial](const Message &answer) {
			if (!isCurrent(room, serial)) {
				if (answer.dataId) {
					send(object({{"janus", "detach"}, {"handle_id", double(answer.dataId)}}));
				}
				return;
			}
			if (answer.kind != Kind::Success || !answer.dataId) {
				log("join " + room->id + ": no handle: " + failureText(answer));
				finishJoin(room, resultOf(answer) ? resultOf(answer) : kErrNetwork);
				return;
			}
			room->handle = answer.dataId;
			sendJoin(room);
		});
	});
}

void Engine::sendJoin(Room *room) {
	// Once the place is asked for in another's room, the join names its tag, by which the host knows
	// it from whoever else comes under the id.
	const auto asking = room->placeAskedAt && ownSecret(room->id).empty();
	const auto display = avdjanus::writeDisplay(room->userName, asking ? room->feedTag : std::string());
	auto body = object({{"request", "join"}, {"ptype", "publisher"}, {"room", qs(room->id)},
		{"id", qs(room->userId)}, {"display", qs(display)}});
	if (!room->pin.empty()) {
		body.insert(QStringLiteral("pin"), qs(room->pin));
	}
	const auto serial = room->serial;
	sendToHandle(room->handle, body, {}, [this, room, serial](const Message &answer) {
		if (!isCurrent(room, serial)) {
			return;
		}
		if (answer.errorCode == kJanusIdExists) {
			const auto secret = ownSecret(room->id);
			const auto now = QDateTime::currentMSecsSinceEpoch();
			if (secret.empty() && (!room->placeAskedAt || now - room->placeAskedAt < kPlaceWaitMs)) {
				// Another engine's room: the program asks for the place through the chat service,
				// and the join goes again until it is free.
				if (!room->placeAskedAt) {
					log("join " + room->id + ": the id is taken in the room; asking for the place");
					room->placeAskedAt = now;
					room->retriedJoin = true;
					if (room->callbacks && room->callbacks->onRoomStatusNotify) {
						room->callbacks->onRoomStatusNotify(room, kRoomStatusPlaceWanted);
					}
				}
				QTimer::singleShot(kPlaceRetryMs, context, [this, room, serial] {
					if (isCurrent(room, serial) && room->state == Room::State::Joining) {
						sendJoin(room);
					}
				});
				return;
			}
			if (secret.empty() || (room->placeAskedAt && now - room->placeAskedAt >= kPlaceWaitMs)) {
				// Somebody is in the room under this user's id and stays: the user is told that the
				// place is taken.
				log("join " + room->id + ": the id is taken in the room");
				finishJoin(room, kResultTaken);
				return;
			}
			// The own room, and somebody under the host's id (another session of the host's, or
			// somebody holding the pin): put out, this one joins; again while it comes back first.
			const auto again = (room->placeAskedAt != 0);
			if (!again) {
				room->placeAskedAt = now;
			}
			room->retriedJoin = true;
			// The join goes right after the kick's answer, before whoever was put out can come back.
			QTimer::singleShot(again ? kPlaceRetryMs : 0, context, [this, room, serial, secret] {
				if (!isCurrent(room, serial) || room->state != Room::State::Joining) {
					return;
				}
				const auto kick = object({{"request", "kick"}, {"room", qs(room->id)}, {"id", qs(room->userId)},
					{"secret", qs(secret)}});
				sendToHandle(control, kick, {}, [this, room, serial](const Message &) {
					if (isCurrent(room, serial)) {
						sendJoin(room);
					}
				}, false);
			});
			return;
		}
		if (answer.videoroom != "joined") {
			log("join " + room->id + " refused: " + failureText(answer));
			finishJoin(room, resultOf(answer) ? resultOf(answer) : kErrDenied);
			return;
		}
		joined(room, answer);
	}, true);
}

void Engine::joined(Room *room, const Message &message) {
	room->privateId = 0;
	room->placeTags.clear();
	std::vector<CameraInfo> existing;
	{
		std::lock_guard<std::mutex> guard(lock);
		room->state = Room::State::Joined;
		room->users.clear();
		room->users.push_back(userRecord(room->userId, room->userName, false));
		room->cameras.clear();
		room->turnedAway = 0;
	}
	for (const auto &member : message.attendees) {
		memberIn(room, member, false);
	}
	std::vector<const avdjanus::Member *> admitted;
	for (const auto &member : message.publishers) {
		if (memberIn(room, member, false)) {
			admitted.push_back(&member);
		}
	}
	log("join " + room->id + " result 0");
	if (room->retriedJoin && room->callbacks && room->callbacks->onRoomStatusNotify) {
		room->callbacks->onRoomStatusNotify(room, kRoomStatusPlaceTaken);
	}
	finishJoin(room, kOk);
	if (room->placeAskedAt && ownSecret(room->id).empty()) {
		// In with the tag it asked with: the name alone from now on, as every client of Janus shows it.
		sendToHandle(room->handle, object({{"request", "configure"}, {"display", qs(avdjanus::writeDisplay(room->userName))}}),
			{}, [](const Message &) {}, true);
	}
	// Whose microphone is open among those already there, told once the join is: what is told
	// before it has nobody to hear it yet.
	std::vector<_AVDUser> present;
	Module *users = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		present.assign(room->users.begin() + (room->users.empty() ? 0 : 1), room->users.end());
		users = room->users_;
	}
	const auto userTable = users ? static_cast<const UserCallbacks *>(users->callbacks) : nullptr;
	for (const auto &user : present) {
		if (user.status && userTable && userTable->onUserStatusNotify) {
			userTable->onUserStatusNotify(users, user.status, user.userId);
		}
	}
	for (const auto member : admitted) {
		feedPublished(room, *member);
	}
	const auto serial = room->serial;
	avdmedia::Camera camera;
	bool hasCamera = false;
	{
		std::lock_guard<std::mutex> guard(lock);
		hasCamera = pickCamera(room, camera);
	}
	QTimer::singleShot(hasCamera ? kPublishSettleMs : 0, context, [this, room, serial] {
		if (!isCurrent(room, serial) || room->state != Room::State::Joined || room->publishSettled) {
			return;
		}
		room->publishSettled = true;
		republish(room);
	});
}

void Engine::finishJoin(Room *room, Result result) {
	const RoomCallbacks *table = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		if (result) {
			room->state = Room::State::Left;
			if (active == room) {
				active = nullptr;
			}
		}
		table = room->callbacks;
	}
	if (result) {
		log("join " + room->id + " result " + std::to_string(result));
		if (room->handle) {
			send(object({{"janus", "detach"}, {"handle_id", double(room->handle)}}));
			room->handle = 0;
		}
	}
	if (table && table->onJoinResult) {
		table->onJoinResult(room, result);
	}
}

void Engine::leave(Room *room, Result reason) {
	if (!room->handle || link != LinkState::Up) {
		endRoom(room, reason, true);
		return;
	}
	bool last = false;
	{
		std::lock_guard<std::mutex> guard(lock);
		room->state = Room::State::Leaving;
		last = room->users.size() <= 1;
	}
	// Left for the user's other session, the room goes on: it comes in next.
	if (reason != kLeaveReasonDuplicateJoin && !ownSecret(room->id).empty()) {
		if (last) {
			endEmptyRoom(room->id);
		} else {
			// The others meet on: the room is ended once they have left it too.
			leftRooms.insert(room->id);
		}
	}
	const auto serial = room->serial;
	sendToHandle(room->handle, object({{"request", "leave"}}), {}, [this, room, serial, reason](const Message &) {
		if (isCurrent(room, serial)) {
			endRoom(room, reason, true);
		}
	}, true);
}

// An own room the user left while others met on: each is ended once nobody is in it, so that it
// admits no one after the meeting, whoever holds its pin.
void Engine::watchLeftRooms() {
	if (leftRooms.empty() || link != LinkState::Up
		|| (leftRoomsWatched.isValid() && leftRoomsWatched.elapsed() < kLeftRoomWatchMs)) {
		return;
	}
	leftRoomsWatched.start();
	std::string current;
	{
		std::lock_guard<std::mutex> guard(lock);
		// A room still being left (its leave not answered yet) is not joined again.
		if (active && (active->state == Room::State::Joining || active->state == Room::State::Joined)) {
			current = active->id;
		}
	}
	for (const auto &roomId : std::vector<std::string>(leftRooms.begin(), leftRooms.end())) {
		if (roomId == current) {
			// Joined again: ended as any other when left.
			leftRooms.erase(roomId);
			continue;
		}
		sendToHandle(control, object({{"request", "listparticipants"}, {"room", qs(roomId)}}), {},
			[this, roomId](const Message &answer) {
				if (!leftRooms.count(roomId)) {
					return;
				}
				if (answer.errorCode == kJanusNoSuchRoom || ownSecret(roomId).empty()) {
					leftRooms.erase(roomId);
				} else if (answer.videoroom == "participants" && answer.participants.empty()) {
					leftRooms.erase(roomId);
					endEmptyRoom(roomId);
				}
			}, false);
	}
}

void Engine::freePlace(const std::string &roomId, const std::string &userId, const std::string &tag) {
	if (ownSecret(roomId).empty() || link != LinkState::Up) {
		return;
	}
	const auto now = QDateTime::currentMSecsSinceEpoch();
	for (auto i = keptPlaces.begin(); i != keptPlaces.end();) {
		i = (i->second.until < now) ? keptPlaces.erase(i) : std::next(i);
	}
	if (!tag.empty() && (keptPlaces.size() < kPlacesKept || keptPlaces.count({roomId, userId}))) {
		auto &place = keptPlaces[{roomId, userId}];
		if (place.tag == tag && place.taken) {
			// Asked again (the request came twice) by the join that has the place now.
			return;
		} else if (place.tag != tag) {
			place = KeptPlace{tag};
		}
		place.until = now + kPlaceKeptMs;
		Room *room = nullptr;
		{
			std::lock_guard<std::mutex> guard(lock);
			room = (active && active->id == roomId && active->state == Room::State::Joined) ? active : nullptr;
		}
		if (room && room->placeTags.count(userId) && room->placeTags[userId] == tag) {
			// The join that asks came before its request: it is there.
			place.taken = true;
			return;
		}
	}
	log("putting out whoever is under " + userId + " in " + roomId + ", as that user asked"
		+ (tag.empty() ? std::string() : "; the place is kept for the join asking"));
	putOut(roomId, userId);
}

void Engine::putOut(const std::string &roomId, const std::string &userId) {
	const auto secret = ownSecret(roomId);
	if (secret.empty() || link != LinkState::Up) {
		return;
	}
	sendToHandle(control, object({{"request", "kick"}, {"room", qs(roomId)}, {"id", qs(userId)}, {"secret", qs(secret)}}),
		{}, [this, roomId](const Message &answer) {
			if (answer.videoroom != "success") {
				log("putting out in " + roomId + ": " + failureText(answer));
			}
		}, false);
}

bool Engine::checkKeptPlace(Room *room, const std::string &id, const std::string &place) {
	const auto i = keptPlaces.find({room->id, id});
	if (i == keptPlaces.end() || i->second.taken) {
		return false;
	} else if (i->second.until < QDateTime::currentMSecsSinceEpoch()) {
		keptPlaces.erase(i);
		return false;
	} else if (place == i->second.tag) {
		log("the place kept under " + id + " in " + room->id + " is taken by the join that asked for it, "
			+ std::to_string(i->second.putOut) + " who came under it before put out");
		i->second.taken = true;
		return false;
	}
	++i->second.putOut;
	putOut(room->id, id);
	return true;
}

// A room its host leaves last is ended: it admits no one after the meeting, whoever holds its pin.
void Engine::endEmptyRoom(const std::string &roomId) {
	const auto secret = ownSecret(roomId);
	if (secret.empty() || link != LinkState::Up) {
		return;
	}
	forgetRoom(roomId);
	log("ending room " + roomId);
	sendToHandle(control, object({{"request", "destroy"}, {"room", qs(roomId)}, {"secret", qs(secret)}}), {},
		[this, roomId](const Message &answer) {
			if (answer.videoroom != "destroyed") {
				log("ending room " + roomId + ": " + failureText(answer));
			}
		}, false);
}

std::function<void(int, const std::string &)> Engine::trickleFor(uint64_t handle, std::function<bool()> held) {
	const auto context = this->context;
	// Tests hold candidates back, as a loaded machine does, to meet a handle released meanwhile.
	const auto lateMs = qEnvironmentVariableIntValue("PEXI_AVD_TEST_CANDIDATE_DELAY_MS");
	return [this, context, lateMs, handle, held](int mline, const std::string &candidate) {
		const auto trickle = [this, handle, held, mline, candidate] {
			// A candidate found after its handle was detached (left, ended, made anew), or after its
			// connection gave way to another on the handle, stays here: the server holds nothing for it
			// any more.
			if (!held()) {
				log("a late candidate for handle " + std::to_string(handle) + " dropped");
				return;
			}
			const auto body = candidate.empty() ? object({{"completed", true}})
												: object({{"sdpMLineIndex", mline}, {"candidate", qs(candidate)}});
			send(object({{"janus", "trickle"}, {"handle_id", double(handle)}, {"candidate", body}}));
		};
		QMetaObject::invokeMethod(context, [context, lateMs, trickle] {
			if (lateMs > 0) {
				QTimer::singleShot(lateMs, context, trickle);
			} else {
				trickle();
			}
		}, Qt::QueuedConnection);
	};
}

void Engine::dropFeedMedia(Feed *feed) {
	feed->media.reset();
	feed->pictureTold = false;
	if (feed->handle && link == LinkState::Up) {
		send(object({{"janus", "detach"}, {"handle_id", double(feed->handle)}}));
	}
	feed->handle = 0;
	feed->attaching = false;
	feed->started = false;
	feed->videoMid.clear();
	feed->videoSent = true;
}

// The server hung a feed's connection up: it is made anew while the member still publishes (a
// member who stops publishing is told of before that), and a failure of its media (ICE, DTLS) is
// told at once. The render attached to the feed's camera goes on with the new connection.
void Engine::feedHungUp(Room *room, Feed *feed, bool failed) {
	dropFeedMedia(feed);
	feed->downSince = feed->received() ? QDateTime::currentMSecsSinceEpoch() - (failed ? kMediaWaitMs : 0) : 0;
	checkMedia(room);
	const auto serial = room->serial;
	const auto feedId = feed->id;
	QTimer::singleShot(kReconnectMs, context, [this, room, serial, feedId] {
		if (!isCurrent(room, serial) || room->state != Room::State::Joined) {
			return;
		}
		const auto i = room->feeds.find(feedId);
		if (i != room->feeds.end() && i->second->received()) {
			subscribeFeed(room, i->second.get());
		}
	});
}

void Engine::renewMedia(Room *room) {
	if (!room || room->state != Room::State::Joined) {
		return;
	}
	const auto now = QDateTime::currentMSecsSinceEpoch();
	if (room->publisher && room->ownDownSince && !room->publishing && !room->closingConnection
		&& now - room->ownMadeAt >= kMediaRetryMs) {
		log("the own connection is not up: made anew");
		room->renewOwn = true;
		room->ownMadeAt = now;
		republish(room);
	}
	std::vector<Feed *> stale;
	for (const auto &entry : room->feeds) {
		const auto feed = entry.second.get();
		if (feed->media && !feed->started && feed->madeAt && now - feed->madeAt >= kMediaRetryMs) {
			stale.push_back(feed);
		}
	}
	for (const auto feed : stale) {
		log("the connection of " + feed->id + " is not up: made anew");
		feed->madeAt = 0;
		feedHungUp(room, feed, true);
	}
	// The picture may go on while the sound has stopped (or a failed chain took both): the member
	// is received anew, as a hung-up connection is.
	std::vector<Feed *> stopped;
	for (const auto &entry : room->feeds) {
		const auto feed = entry.second.get();
		if (feed->media && feed->started) {
			feed->media->followJitter();
			tellPictures(room, feed, now);
		}
		if (feed->media && feed->started && feed->media->soundStalledMs() >= kSoundStalledMs
			&& now - feed->renewedAt >= kRenewGapMs) {
			stopped.push_back(feed);
		} else if (!feed->media && !feed->handle && !feed->attaching && feed->retryAt && now >= feed->retryAt) {
			feed->retryAt = 0;
			if (feed->received()) {
				log("the failed connection of " + feed->id + ": made anew");
				subscribeFeed(room, feed);
			}
		}
	}
	for (const auto feed : stopped) {
		log("the sound of " + feed->id + " comes but is not played: made anew");
		feed->renewedAt = now;
		feedHungUp(room, feed, false);
	}
}

// The log tells a member's first picture painted, or that none was within a few seconds of the
// connection while they were wanted and a render was there: where a member stays unseen, whether
// the pictures reached the window.
void Engine::tellPictures(Room *room, Feed *feed, qint64 now) {
	if (feed->pictureTold || !feed->hasVideo()) {
		return;
	}
	if (const auto shown = feed->media->picturesShown()) {
		feed->pictureTold = true;
		log("pictures of " + feed->id + " shown");
		return;
	}
	bool rendered = false;
	{
		std::lock_guard<std::mutex> guard(lock);
		rendered = room->video && room->video->renders.count(remoteCameraId(feed->id));
	}
	if (feed->wantVideo && feed->videoSent && rendered && feed->madeAt && now - feed->madeAt >= kPicturesShownMs) {
		feed->pictureTold = true;
		log("no picture of " + feed->id + " shown " + std::to_string(now - feed->madeAt) + " ms after its connection (its last packet "
			+ std::to_string(feed->media->quietMs()) + " ms ago)");
	}
}

// A microphone or speaker that went (the sound server restarted, a headset pulled out) is looked
// for again; once the sound server has one, what wants it is made anew: the own connection for
// the microphone, each member's for the speaker. Meanwhile the room is told which device is away.
void Engine::followSound(Room *room) {
	if (!room || room->state != Room::State::Joined) {
		return;
	}
	const auto now = QDateTime::currentMSecsSinceEpoch();
	auto microphone = room->publisher ? room->publisher->microphoneMissing() : room->ownWithoutSound;
	std::vector<std::string> unplayed;
	for (const auto &entry : room->feeds) {
		if (entry.second->media && entry.second->media->speakerMissing()) {
			unplayed.push_back(entry.first);
		}
	}
	if (!microphone && unplayed.empty()) {
		room->soundProbeGapMs = kSoundProbeMs;
	} else if (now - room->soundProbedAt >= room->soundProbeGapMs) {
		room->soundProbedAt = now;
		room->soundProbeGapMs = std::min(room->soundProbeGapMs * 2, kSoundProbeMostMs);
		if (microphone && !room->publishing && !room->closingConnection && avdmedia::soundServerHas(true)) {
			log("the microphone is there again: sending anew");
			room->ownWithoutSound = false;
			room->renewOwn = true;
			room->soundProbeGapMs = kSoundProbeMs;
			republish(room);
		}
		if (!unplayed.empty() && avdmedia::soundServerHas(false)) {
			room->soundProbeGapMs = kSoundProbeMs;
			for (const auto &feedId : unplayed) {
				const auto i = room->feeds.find(feedId);
				if (i != room->feeds.end() && i->second->media) {
					log("the speaker is there again: " + feedId + " received anew");
					i->second->renewedAt = now;
					feedHungUp(room, i->second.get(), false);
				}
			}
		}
	}
	// Back once a connection has it again (not while one is being made anew).
	auto playing = false;
	for (const auto &entry : room->feeds) {
		playing = playing || (entry.second->media && !entry.second->media->speakerMissing());
	}
	if (room->publisher && !microphone) {
		room->microphoneWent = false;
	}
	if (playing && unplayed.empty()) {
		room->speakerWent = false;
	}
	const auto speaker = room->speakerWent;
	microphone = room->microphoneWent;
	if (microphone == room->microphoneGone && speaker == room->speakerGone) {
		return;
	}
	const RoomCallbacks *table = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		table = room->callbacks;
	}
	if (microphone != room->microphoneGone) {
		room->microphoneGone = microphone;
		log(microphone ? "the microphone is away" : "the microphone is back");
		if (table && table->onConnectionStatus) {
			table->onConnectionStatus(room, microphone ? kConnectionMicrophoneGone : kConnectionMicrophoneBack);
		}
	}
	if (speaker != room->speakerGone) {
		room->speakerGone = speaker;
		log(speaker ? "the speaker is away" : "the speaker is back");
		if (table && table->onConnectionStatus) {
			table->onConnectionStatus(room, speaker ? kConnectionSpeakerGone : kConnectionSpeakerBack);
		}
	}
}

void Engine::checkMedia(Room *room) {
	if (!room || room->state != Room::State::Joined) {
		return;
	}
	const auto now = QDateTime::currentMSecsSinceEpoch();
	const auto late = [&](qint64 since) { return since && now - since >= kMediaWaitMs; };
	// A microphone that went is told as such: the server not hearing its sound is no failure of the
	// connection.
	auto unheard = room->ownUnheard;
	if (room->publisher && room->publisher->microphoneMissing()) {
		unheard.erase("audio");
	}
	auto failing = late(room->ownDownSince) || (room->publisher && !unheard.empty());
	auto quiet = false;
	auto flowing = false;
	for (const auto &entry : room->feeds) {
		const auto feed = entry.second.get();
		failing = failing || (feed->received() && late(feed->downSince));
		if (feed->quiet()) {
			quiet = true;
		} else if (feed->started && feed->media && feed->expectsPackets()) {
			flowing = true;
		}
	}
	failing = failing || (quiet && !flowing);
	if (failing == room->mediaFailing) {
		return;
	}
	room->mediaFailing = failing;
	log(failing ? "media failing" : "media up again");
	const RoomCallbacks *table = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		table = room->callbacks;
	}
	if (table && table->onConnectionStatus) {
		table->onConnectionStatus(room, failing ? kConnectionMediaFailing : kConnectionMediaUp);
	}
}

// The room is over for this engine: media stopped, handles let go, the leave indication told.
void Engine::endRoom(Room *room, Result reason, bool notify) {
	for (auto &entry : room->feeds) {
		dropFeedMedia(entry.second.get());
	}
	room->feeds.clear();
	room->publisher.reset();
	room->ownDownSince = room->ownMadeAt = 0;
	room->ownUp = false;
	room->renewOwn = false;
	room->published = false;
	room->mids.clear();
	room->mediaFailing = false;
	room->ownUnheard.clear();
	room->ownWithoutSound = room->microphoneGone = room->speakerGone = false;
	room->microphoneWent = room->speakerWent = false;
	if (room->handle && link == LinkState::Up) {
		send(object({{"janus", "detach"}, {"handle_id", double(room->handle)}}));
	}
	room->handle = 0;
	const RoomCallbacks *table = nullptr;
	std::string userId;
	{
		std::lock_guard<std::mutex> guard(lock);
		if (room->state == Room::State::Left) {
			return;
		}
		room->state = Room::State::Left;
		room->subscribed.clear();
		room->users.clear();
		room->cameras.clear();
		room->publishing = room->publishedVideo = false;
		room->closingConnection = false;
		if (active == room) {
			active = nullptr;
		}
		table = room->callbacks;
		userId = room->userId;
	}
	if (room->turnedAway) {
		log(std::to_string(room->turnedAway) + " members past the bound were ignored");
	}
	log("left " + room->id + " reason " + std::to_string(reason));
	if (notify && table && table->onLeaveIndication) {
		table->onLeaveIndication(room, reason, userId.c_str());
	}
}

// Members.

bool Engine::memberIn(Room *room, const avdjanus::Member &member, bool notify) {
	if (member.id == room->userId) {
		return false;
	}
	const auto display = avdjanus::readDisplay(member.display, member.id);
	if (!keptPlaces.empty()) {
		bool known = false;
		{
			std::lock_guard<std::mutex> guard(lock);
			known = std::any_of(room->users.begin(), room->users.end(),
				[&](const _AVDUser &u) { return member.id == u.userId; });
		}
		// Somebody else under an id whose place is kept: put out at once, and told of to nobody.
		if (!known && checkKeptPlace(room, member.id, display.place)) {
			return false;
		}
	}
	const auto microphone = avdjanus::microphoneOf(display, member.streams);
	auto record = userRecord(member.id, display.name, microphone == 1);
	// The join's tag the member's streams carry, as its data.
	const auto tag = avdjanus::feedTagOf(member.streams);
	copyField(record.userData, tag);
	Module *module = nullptr;
	bool fresh = false;
	bool statusChanged = false;
	bool dataChanged = false;
	{
		std::lock_guard<std::mutex> guard(lock);
		auto &users = room->users;
		const auto i = std::find_if(users.begin(), users.end(),
			[&](const _AVDUser &u) { return member.id == u.userId; });
		if (i != users.end() && microphone < 0) {
			// A display changed alone tells nothing of the microphone, nor of the join's tag.
			record.status = i->status;
			std::memcpy(record.userData, i->userData, sizeof(record.userData));
		}
		if (i == users.end()) {
			if (users.size() >= size_t(avdjanus::kMaxMembers)) {
				// Told once a meeting: a server naming members by the thousand would fill the log.
				if (room->turnedAway++ == 0) {
					log("members past the bound ignored");
				}
				return false;
			}
			users.push_back(record);
			fresh = true;
			dataChanged = !tag.empty();
		} else {
			statusChanged = (i->status != record.status);
			dataChanged = std::strncmp(i->userData, record.userData, sizeof(record.userData)) != 0;
			*i = record;
		}
		module = room->users_;
	}
	if (!display.place.empty()) {
		room->placeTags[member.id] = display.place;
	}
	const auto table = module ? static_cast<const UserCallbacks *>(module->callbacks) : nullptr;
	if (notify && fresh && table && table->onUserJoinNotify) {
		table->onUserJoinNotify(module, &record);
	}
	if (notify && (fresh ? record.status != 0 : statusChanged) && table && table->onUserStatusNotify) {
		table->onUserStatusNotify(module, record.status, member.id.c_str());
	}
	if (notify && dataChanged && table && table->onUserDataNotify) {
		table->onUserDataNotify(module, record.userData, member.id.c_str());
	}
	return true;
}

// Under the lock.
void Engine::forgetOwner(Room *room, const std::string &cameraId) {
	auto &departed = room->departed;
	departed.erase(std::remove(departed.begin(), departed.end(), cameraId), departed.end());
	departed.push_back(cameraId);
	while (departed.size() > kKeptDeparted) {
		const auto old = std::move(departed.front());
		departed.pop_front();
		const auto owner = room->owners.find(old);
		if (owner == room->owners.end()) {
			continue;
		}
		const auto same = [&](const CameraInfo &c) { return c.id == old; };
		const auto back = std::any_of(room->users.begin(), room->users.end(),
			[&](const _AVDUser &u) { return owner->second == u.userId; });
		if (!back && std::none_of(room->cameras.begin(), room->cameras.end(), same)
			&& std::none_of(room->subscribed.begin(), room->subscribed.end(), same)) {
			room->owners.erase(owner);
		}
	}
}

void Engine::memberOut(Room *room, const std::string &id) {
	feedGone(room, id);
	room->feeds.erase(id);
	room->placeTags.erase(id);
	_AVDUser record;
	Module *module = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		auto &users = room->users;
		const auto i = std::find_if(users.begin(), users.end(), [&](const _AVDUser &u) { return id == u.userId; });
		if (i == users.end() || id == room->userId) {
			return;
		}
		record = *i;
		users.erase(i);
		module = room->users_;
		forgetOwner(room, remoteCameraId(id));
	}
	const auto table = module ? static_cast<const UserCallbacks *>(module->callbacks) : nullptr;
	if (table && table->onUserLeaveNotify) {
		table->onUserLeaveNotify(module, &record);
	}
}

void Engine::feedPublished(Room *room, const avdjanus::Member &member) {
	if (member.id == room->userId) {
		return;
	}
	auto &slot = room->feeds[member.id];
	if (!slot) {
		slot = std::make_unique<Feed>();
		slot->id = member.id;
	}
	const auto feed = slot.get();
	const auto hadVideo = feed->hasVideo();
	// The same streams told again (their descriptions changed: a microphone opened or closed) keep
	// the connection; published anew, the old connection is of no use.
	const auto same = std::equal(feed->streams.begin(), feed->streams.end(), member.streams.begin(), member.streams.end(),
		[](const avdjanus::Stream &a, const avdjanus::Stream &b) {
			return a.type == b.type && a.mid == b.mid && a.disabled == b.disabled;
		});
	if ((feed->media || feed->attaching) && !same) {
		dropFeedMedia(feed);
	}
	feed->streams = member.streams;
	feed->heard = feed->heard && feed->hasSound();
	const auto hasVideo = feed->hasVideo();
	const CameraInfo camera{remoteCameraId(member.id), "camera", member.id};
	Module *module = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		room->owners[camera.id] = camera.owner;
		auto &cameras = room->cameras;
		const auto i = std::find_if(cameras.begin(), cameras.end(), [&](const CameraInfo &c) { return c.id == camera.id; });
		if (hasVideo && i == cameras.end()) {
			cameras.push_back(camera);
		} else if (!hasVideo && i != cameras.end()) {
			cameras.erase(i);
		}
		module = room->video;
	}
	placeSound(room);
	if (feed->received()) {
		subscribeFeed(room, feed);
	} else {
		dropUnreceived(room, feed);
	}
	const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
	const auto record = cameraRecord(camera, resolution);
	if (hasVideo && !hadVideo && table && table->onPublishCameraNotify) {
		table->onPublishCameraNotify(module, &record);
	} else if (!hasVideo && hadVideo && table && table->onUnpublishCameraNotify) {
		table->onUnpublishCameraNotify(module, &record);
	}
}

void Engine::feedGone(Room *room, const std::string &id) {
	const auto i = room->feeds.find(id);
	if (i == room->feeds.end()) {
		return;
	}
	const auto feed = i->second.get();
	const auto hadVideo = feed->hasVideo();
	dropFeedMedia(feed);
	feed->streams.clear();
	feed->heard = false;
	feed->downSince = 0;
	placeSound(room);
	const CameraInfo camera{remoteCameraId(id), "camera", id};
	Module *module = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		auto &cameras = room->cameras;
		cameras.erase(std::remove_if(cameras.begin(), cameras.end(), [&](const CameraInfo &c) { return c.id == camera.id; }),
			cameras.end());
		module = room->video;
	}
	const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
	const auto record = cameraRecord(camera, resolution);
	if (hadVideo && table && table->onUnpublishCameraNotify) {
		table->onUnpublishCameraNotify(module, &record);
	}
}

void Engine::roomEvent(Room *room, const Message &message) {
	if (message.leaving == "ok" || (!message.leaving.empty() && message.leaving == room->userId)) {
		const auto kicked = (message.reason == "kicked");
		endRoom(room, kicked ? kLeaveReasonDuplicateJoin : kOk, true);
		return;
	}
	if (message.hasJoining) {
		memberIn(room, message.joining, true);
	}
	// A publisher the room's list has no place for gets no feed, camera or subscription either.
	for (const auto &member : message.publishers) {
		if (memberIn(room, member, true)) {
			feedPublished(room, member);
		}
	}
	if (!message.unpublished.empty() && message.unpublished != "ok") {
		feedGone(room, message.unpublished);
	}
	if (!message.leaving.empty()) {
		memberOut(room, message.leaving);
	}
	if (!message.kicked.empty()) {
		if (message.kicked == room->userId) {
			endRoom(room, kLeaveReasonDuplicateJoin, true);
			return;
		}
		memberOut(room, message.kicked);
	}
	if (message.hasDisplay && message.room.empty() && message.id != room->userId) {
		avdjanus::Member member;
		member.id = message.id;
		member.display = message.display;
		memberIn(room, member, true);
	}
}


// Receiving.

void Engine::placeSound(Room *room) {
	size_t heard = 0;
	for (const auto &entry : room->feeds) {
		heard += entry.second->heard ? 1 : 0;
	}
	if (heard >= kReceivedMax) {
		return;
	}
	std::vector<std::string> order;
	{
		std::lock_guard<std::mutex> guard(lock);
		for (const auto &user : room->users) {
			order.push_back(user.userId);
		}
	}
	for (const auto &id : order) {
		const auto i = room->feeds.find(id);
		if (i == room->feeds.end() || i->second->heard || !i->second->hasSound()) {
			continue;
		}
		const auto feed = i->second.get();
		feed->heard = true;
		subscribeFeed(room, feed);
		if (++heard >= kReceivedMax) {
			return;
		}
	}
}

void Engine::dropUnreceived(Room *room, Feed *feed) {
	if (feed->received() || (!feed->media && !feed->handle && !feed->attaching)) {
		return;
	}
	log("no more received: " + feed->id);
	dropFeedMedia(feed);
	feed->downSince = 0;
	feed->retryAt = 0;
	checkMedia(room);
}

void Engine::subscribeFeed(Room *room, Feed *feed) {
	if (feed->handle || feed->attaching || !feed->received()) {
		return;
	}
	feed->attaching = true;
	feed->retryAt = 0;
	const auto feedId = feed->id;
	log("subscribing to " + feedId);
	const auto serial = room->serial;
	send(object({{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}}), [this, room, serial, feedId](const Message &answer) {
		Feed *feed = nullptr;
		if (isCurrent(room, serial)) {
			const auto i = room->feeds.find(feedId);
			feed = (i == room->feeds.end()) ? nullptr : i->second.get();
		}
		if (!feed || !feed->attaching || feed->handle) {
			if (answer.dataId && link == LinkState::Up) {
				send(object({{"janus", "detach"}, {"handle_id", double(answer.dataId)}}));
			}
			return;
		}
		if (answer.kind != Kind::Success || !answer.dataId) {
			feed->attaching = false;
			log("no subscription of " + feedId);
			return;
		}
		feed->handle = answer.dataId;
		const auto handle = feed->handle;
		auto body = object({{"request", "join"}, {"ptype", "subscriber"}, {"room", qs(room->id)},
			{"streams", QJsonArray{object({{"feed", qs(feedId)}})}}});
		if (!room->pin.empty()) {
			body.insert(QStringLiteral("pin"), qs(room->pin));
		}
		sendToHandle(handle, body, {}, [this, room, serial, feedId, handle](const Message &attached) {
			if (!isCurrent(room, serial)) {
				return;
			}
			const auto i = room->feeds.find(feedId);
			if (i == room->feeds.end() || i->second->handle != handle) {
				return;
			}
			subscriptionAttached(room, feedId, attached);
		}, true);
	});
}

void Engine::subscriptionAttached(Room *room, const std::string &feedId, const Message &message) {
	const auto feed = room->feeds[feedId].get();
	feed->attaching = false;
	if (message.videoroom != "attached" || message.jsepType != "offer") {
		log("subscription of " + feedId + " refused: " + message.error);
		dropFeedMedia(feed);
		return;
	}
	for (const auto &stream : message.streams) {
		if (stream.type == "video" && feed->videoMid.empty()) {
			feed->videoMid = stream.mid;
		}
	}
	const auto handle = feed->handle;
	const auto serial = room->serial;
	const auto context = this->context;
	const auto relay = [context](std::function<void()> f) { QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection); };
	avdmedia::Events events;
	events.localDescription = [this, relay, room, serial, feedId, handle](const std::string &sdp) {
		relay([this, room, serial, feedId, handle, sdp] {
			if (!isCurrent(room, serial) || !room->feeds.count(feedId) || room->feeds[feedId]->handle != handle) {
				return;
			}
			sendToHandle(handle, object({{"request", "start"}}), object({{"type", "answer"}, {"sdp", qs(sdp)}}),
				[this, feedId](const Message &started) {
					if (!started.started && started.errorCode) {
						log("the subscription of " + feedId + " did not start: " + started.error);
					}
				}, true);
		});
	};
	events.candidate = trickleFor(handle, [this, room, serial, feedId, handle] {
		if (!isCurrent(room, serial)) {
			return false;
		}
		const auto i = room->feeds.find(feedId);
		return i != room->feeds.end() && i->second->handle == handle;
	});
	events.soundLost = [this, relay, room, serial, feedId](const std::string &why) {
		relay([this, room, serial, feedId, why] {
			log("the speaker of " + feedId + " went: " + why);
			if (isCurrent(room, serial)) {
				room->speakerWent = true;
			}
		});
	};
	events.failed = [this, relay, room, serial, feedId, handle](const std::string &why) {
		relay([this, room, serial, feedId, handle, why] {
			log("the subscription of " + feedId + " failed: " + why);
			if (isCurrent(room, serial) && room->feeds.count(feedId) && room->feeds[feedId]->handle == handle) {
				// Made anew soon, but not more often than kRenewGapMs; told as failing meanwhile.
				const auto feed = room->feeds[feedId].get();
				const auto now = QDateTime::currentMSecsSinceEpoch();
				dropFeedMedia(feed);
				feed->retryAt = std::max(now + kReconnectMs, feed->renewedAt + kRenewGapMs);
				feed->renewedAt = std::max(feed->renewedAt, feed->retryAt);
				if (!feed->downSince && feed->received()) {
					feed->downSince = now;
				}
				checkMedia(room);
			}
		});
	};
	std::string why;
	feed->media = avdmedia::Subscriber::create(ice, std::move(events), why);
	if (!feed->media) {
		log("no subscription of " + feedId + ": " + why);
		dropFeedMedia(feed);
		return;
	}
	// The render attached before the pictures came.
	{
		std::lock_guard<std::mutex> guard(lock);
		if (room->video) {
			const auto i = room->video->renders.find(remoteCameraId(feedId));
			if (i != room->video->renders.end()) {
				const auto render = renders.find(i->second);
				if (render != renders.end()) {
					feed->media->setRender(render->second);
				}
			}
		}
	}
	feed->madeAt = QDateTime::currentMSecsSinceEpoch();
	if (!feed->downSince) {
		feed->downSince = feed->madeAt;
	}
	feed->media->setOffer(message.sdp);
	applyVideo(room, feed);
}

// Tells Janus whether the feed's pictures are to be relayed, and reports a subscription once
// they are.
void Engine::applyVideo(Room *room, Feed *feed) {
	// Janus is told only once the subscription is up: told before (both answers on their way on a
	// loaded machine), it now and then relayed none of the member's pictures.
	if (!feed->handle || feed->attaching || !feed->media || !feed->started) {
		return;
	}
	const auto want = feed->wantVideo;
	if (!feed->videoMid.empty() && feed->videoSent != want) {
		log("pictures of " + feed->id + (want ? " wanted" : " not wanted"));
		feed->videoSent = want;
		const auto body = object({{"request", "configure"},
			{"streams", QJsonArray{object({{"mid", qs(feed->videoMid)}, {"send", want}})}}});
		sendToHandle(feed->handle, body, {}, nullptr, true);
	}
	if (want && feed->reportSubscribed && feed->started) {
		feed->reportSubscribed = false;
		const auto deviceId = remoteCameraId(feed->id);
		Module *module = nullptr;
		{
			std::lock_guard<std::mutex> guard(lock);
			auto &list = room->subscribed;
			if (std::none_of(list.begin(), list.end(), [&](const CameraInfo &c) { return c.id == deviceId; })) {
				list.push_back({deviceId, "camera", feed->id});
			}
			module = room->video;
		}
		const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
		if (table && table->onSubscribeResult) {
			table->onSubscribeResult(module, kOk, deviceId.c_str());
		}
	}
}

// Sending.

bool testCamera(avdmedia::Camera &camera, const std::string &userId) {
	const auto test = qgetenv("PEXI_AVD_TEST_CAMERA");
	if (test.isEmpty() || test == "0") {
		return false;
	}
	camera.id = "test:" + userId;
	camera.name = "Test camera";
	camera.test = true;
	camera.color = avdframes::ownerColor(userId);
	return true;
}

bool Engine::pickCamera(Room *room, avdmedia::Camera &camera) {
	const auto device = room->videoDevice;
	const auto chosen = (device && device->hasDefault) ? fieldText(device->defaultCamera.device.id, sizeof(device->defaultCamera.device.id))
														: std::string();
	avdmedia::Camera test;
	if (testCamera(test, room->userId)) {
		// The test sources: the member's own colour, and a second one plugged in later.
		if (chosen.rfind("test2:", 0) == 0) {
			test.id = chosen;
			test.color = 0xFFFFFF ^ test.color;
		}
		camera = test;
		return true;
	}
	for (const auto &candidate : cameras) {
		if (chosen.empty() || candidate.id == chosen) {
			camera = candidate;
			return true;
		}
	}
	if (!cameras.empty() && chosen.empty()) {
		camera = cameras.front();
		return true;
	}
	return false;
}

void Engine::republish(Room *room) {
	if (room->state != Room::State::Joined || room->publishing || !room->publishSettled || room->closingConnection) {
		return;
	}
	avdmedia::Camera camera;
	bool hasCamera = false;
	{
		std::lock_guard<std::mutex> guard(lock);
		hasCamera = pickCamera(room, camera);
	}
	const auto wantVideo = room->wantCamera && hasCamera;
	if (room->publisher && room->publisher->hasVideo() == wantVideo && !room->renewOwn) {
		return;
	}
	room->renewOwn = false;
	if (!room->publisher) {
		startPublish(room);
		return;
	}
	room->publishing = true;
	room->closingConnection = true;
	room->published = false;
	const auto closing = ++room->closings;
	const auto serial = room->serial;
	sendToHandle(room->handle, object({{"request", "unpublish"}}), {}, [this, room, serial, closing](const Message &) {
		if (!isCurrent(room, serial)) {
			return;
		}
		room->publishing = false;
		room->publisher.reset();
		if (!room->ownUp) {
			// Janus hangs up no connection that never came up: waiting for it made a member whose
			// first connection failed unseen for 5 s more than the 15 s before it is made anew.
			room->closingConnection = false;
		}
		Module *module = nullptr;
		CameraInfo own;
		const auto announced = room->publishedVideo;
		{
			std::lock_guard<std::mutex> guard(lock);
			room->publishedVideo = false;
			own = {room->localCameraId, "camera", room->userId};
			auto &cameras = room->cameras;
			cameras.erase(std::remove_if(cameras.begin(), cameras.end(), [&](const CameraInfo &c) { return c.id == own.id; }),
				cameras.end());
			module = room->video;
		}
		const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
		const auto record = cameraRecord(own, resolution);
		if (announced && table && table->onUnpublishCameraNotify) {
			table->onUnpublishCameraNotify(module, &record);
		}
		if (room->closingConnection) {
			QTimer::singleShot(kUnpublishHangupMs, context, [this, room, serial, closing] {
				if (isCurrent(room, serial) && room->closingConnection && room->closings == closing) {
					log("the unpublished connection was not hung up");
					room->closingConnection = false;
					republish(room);
				}
			});
			return;
		}
		republish(room);
	}, true);
}

void Engine::startPublish(Room *room) {
	avdmedia::PublishSettings settings;
	avdmedia::Camera camera;
	{
		std::lock_guard<std::mutex> guard(lock);
		settings.video = room->wantCamera && pickCamera(room, camera);
		settings.camera = camera;
		settings.width = resolution[0] > 0 ? resolution[0] : 640;
		settings.height = resolution[1] > 0 ? resolution[1] : 480;
		settings.fps = resolution[2] > 0 ? resolution[2] : 15;
		// The test source may be asked smaller (WxH@fps), for tests that run many members at once.
		const auto format = qgetenv("PEXI_AVD_TEST_CAMERA_FORMAT");
		int width = 0, height = 0, fps = 0;
		if (camera.test && std::sscanf(format.constData(), "%dx%d@%d", &width, &height, &fps) == 3 && width >= 16
			&& height >= 16 && fps >= 1 && width <= 1920 && height <= 1080 && fps <= 30) {
			settings.width = width;
			settings.height = height;
			settings.fps = fps;
		}
		if (settings.video) {
			room->localCameraId = camera.id;
			room->owners[camera.id] = room->userId;
		}
	}
	settings.ice = ice;
	const auto handle = room->handle;
	const auto serial = room->serial;
	const auto context = this->context;
	const auto relay = [context](std::function<void()> f) { QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection); };
	avdmedia::Events events;
	events.localDescription = [this, relay, room, serial, handle](const std::string &sdp) {
		log("sending: offer made");
		relay([this, room, serial, handle, sdp] {
			if (!isCurrent(room, serial) || room->handle != handle) {
				return;
			}
			log("sending: offer sent");
			room->mids.clear();
			for (const auto media : {"audio", "video"}) {
				const auto mid = avdjanus::midOf(sdp, media);
				if (!mid.empty()) {
					room->mids.push_back(mid);
				}
			}
			room->published = false;
			room->micTold = room->micOpen;
			auto body = object({{"request", "publish"}, {"audiocodec", "opus"}, {"videocodec", "vp8"},
				{"display", qs(avdjanus::writeDisplay(room->userName))}});
			if (!room->mids.empty()) {
				body.insert(QStringLiteral("descriptions"), microphoneDescriptions(room));
			}
			sendToHandle(handle, body, object({{"type", "offer"}, {"sdp", qs(sdp)}}), [this, room, serial](const Message &answer) {
				if (!isCurrent(room, serial)) {
					return;
				}
				room->publishing = false;
				if (!answer.configured || answer.jsepType != "answer" || !room->publisher) {
					log("publishing refused: " + answer.error);
					room->publisher.reset();
					return;
				}
				log("sending: the server's answer taken");
				room->published = true;
				room->publisher->setAnswer(answer.sdp);
				if (room->micTold != room->micOpen) {
					// Opened or closed while the offer was on its way.
					tellMicrophone(room, nullptr);
				}
				// The camera may have been asked for (or away) meanwhile.
				republish(room);
			}, true);
		});
	};
	// Unpublished (or hung up) and published anew, the handle and the room stay the same: a candidate
	// of the connection before goes only while that connection is the current one.
	const auto made = ++room->ownConnections;
	events.candidate = trickleFor(handle, [this, room, serial, handle, made] {
		return isCurrent(room, serial) && room->handle == handle && room->ownConnections == made && room->publisher;
	});
	events.failed = [this, relay, room](const std::string &why) {
		relay([this, room, why] {
			log("sending failed: " + why);
		});
	};
	events.soundLost = [this, relay, room, serial](const std::string &why) {
		relay([this, room, serial, why] {
			log("the microphone went: " + why);
			if (isCurrent(room, serial)) {
				room->microphoneWent = true;
			}
		});
	};
	events.level = [this, relay, room, serial](int level) {
		relay([this, room, serial, level] {
			Module *module = nullptr;
			std::string userId;
			{
				std::lock_guard<std::mutex> guard(lock);
				if (active != room || room->serial != serial || !room->audio || !room->audio->monitorLevel) {
					return;
				}
				module = room->audio;
				userId = room->userId;
			}
			const auto table = static_cast<const AudioCallbacks *>(module->callbacks);
			if (table && table->onMicrophoneStatusNotify) {
				table->onMicrophoneStatusNotify(module, level, userId.c_str());
			}
		});
	};
	std::string why;
	room->ownUnheard.clear();
	room->publisher = avdmedia::Publisher::create(settings, std::move(events), why);
	// Without a camera, a missing microphone leaves nothing to send until it is there.
	room->ownWithoutSound = !room->publisher && settings.audio && !avdmedia::soundServerHas(true);
	if (!room->publisher) {
		log("nothing sent: " + why);
		room->ownDownSince = 0;
		checkMedia(room);
		return;
	}
	log(std::string("sending") + (room->publisher->hasAudio() ? " sound" : "") + (room->publisher->hasVideo() ? " camera" : ""));
	room->ownUp = false;
	room->ownMadeAt = QDateTime::currentMSecsSinceEpoch();
	if (!room->ownDownSince) {
		room->ownDownSince = room->ownMadeAt;
	}
	room->publishing = true;
	room->publisher->setMuted(!room->micOpen);
	{
		std::lock_guard<std::mutex> guard(lock);
		room->publisher->setMonitoring(room->audio && room->audio->monitorLevel);
		if (room->video && settings.video) {
			const auto i = room->video->renders.find(camera.id);
			if (i != room->video->renders.end() && renders.count(i->second)) {
				room->publisher->setPreview(renders[i->second]);
			}
		}
	}
}

void Engine::publisherUp(Room *room) {
	if (!room->publisher || !room->publisher->hasVideo() || room->publishedVideo) {
		return;
	}
	Module *module = nullptr;
	CameraInfo own;
	{
		std::lock_guard<std::mutex> guard(lock);
		room->publishedVideo = true;
		own = {room->localCameraId, "camera", room->userId};
		if (std::none_of(room->cameras.begin(), room->cameras.end(), [&](const CameraInfo &c) { return c.id == own.id; })) {
			room->cameras.push_back(own);
		}
		module = room->video;
	}
	const auto table = module ? static_cast<const VideoCallbacks *>(module->callbacks) : nullptr;
	const auto record = cameraRecord(own, resolution);
	if (table && table->onPublishCameraNotify) {
		table->onPublishCameraNotify(module, &record);
	}
}

QJsonArray Engine::microphoneDescriptions(Room *room) {
	room->micTold = room->micOpen;
	QJsonArray result;
	for (const auto &mid : room->mids) {
		result.append(object({{"mid", qs(mid)}, {"description", qs(avdjanus::streamDescription(room->micOpen, room->feedTag))}}));
	}
	return result;
}

void Engine::tellMicrophone(Room *room, std::function<void(const Message &)> done) {
	// The state is the description of the published streams, once the server holds them; the
	// display stays the member's name (what every client of Janus shows).
	auto body = object({{"request", "configure"}, {"display", qs(avdjanus::writeDisplay(room->userName))}});
	if (room->publisher && room->published && !room->mids.empty()) {
		body.insert(QStringLiteral("descriptions"), microphoneDescriptions(room));
	}
	sendToHandle(room->handle, body, {}, std::move(done), true);
}

void Engine::microphone(Room *room, bool open) {
	room->micOpen = open;
	if (room->publisher) {
		room->publisher->setMuted(!open);
	}
	const auto serial = room->serial;
	tellMicrophone(room, [this, room, serial, open](const Message &answer) {
		Module *module = nullptr;
		{
			std::lock_guard<std::mutex> guard(lock);
			if (active != room || room->serial != serial) {
				return;
			}
			if (answer.configured && !room->users.empty()) {
				room->users.front().status = open ? kUserStatusMicrophoneOn : 0;
			}
			module = room->audio;
		}
		const auto result = answer.configured ? kOk : (resultOf(answer) ? resultOf(answer) : kErrNetwork);
		const auto table = module ? static_cast<const AudioCallbacks *>(module->callbacks) : nullptr;
		const auto callback = table ? (open ? table->onOpenMicrophoneResult : table->onCloseMicrophoneResult) : nullptr;
		if (callback) {
			callback(module, result);
		}
	});
}

void Engine::attachRender(const std::string &deviceId, RenderHandle render) {
	avdmedia::RenderRef target;
	Room *room = nullptr;
	{
		std::lock_guard<std::mutex> guard(lock);
		room = active;
		const auto i = renders.find(render);
		if (i != renders.end()) {
			target = i->second;
		}
	}
	log("render for " + deviceId + (target ? "" : " (none)"));
	if (!room) {
		return;
	}
	if (deviceId == room->localCameraId) {
		if (room->publisher) {
			room->publisher->setPreview(target);
		}
		return;
	}
	for (auto &entry : room->feeds) {
		if (remoteCameraId(entry.first) == deviceId && entry.second->media) {
			entry.second->media->setRender(target);
		}
	}
}

// Cameras: the system's device monitor; a test source where the environment asks for one.

void Engine::startDevices() {
	if (deviceMonitor || !qgetenv("PEXI_AVD_TEST_CAMERA").isEmpty()) {
		return;
	}
	deviceMonitor = std::make_unique<avdmedia::CameraMonitor>();
	const auto found = deviceMonitor->cameras();
	std::lock_guard<std::mutex> guard(lock);
	cameras = found;
}

void Engine::pollDevices() {
	auto changes = deviceMonitor ? deviceMonitor->changes() : std::vector<std::pair<bool, avdmedia::Camera>>();
	Module *module = nullptr;
	std::string userId;
	{
		std::lock_guard<std::mutex> guard(lock);
		for (const auto &change : changes) {
			cameras.erase(std::remove_if(cameras.begin(), cameras.end(),
							  [&](const avdmedia::Camera &c) { return c.id == change.second.id; }),
				cameras.end());
			if (change.first) {
				cameras.push_back(change.second);
			}
		}
		if (active && active->videoDevice) {
			module = active->videoDevice;
			userId = active->userId;
		}
	}
	// A second test camera plugged in, where the environment asks.
	if (module && !qgetenv("PEXI_AVD_TEST_CAMERA_PLUG").isEmpty() && !testCameraPlugged) {
		testCameraPlugged = true;
		avdmedia::Camera second;
		second.id = "test2:" + userId;
		second.name = "Second test camera";
		second.test = true;
		changes.emplace_back(true, second);
	}
	const auto table = module ? static_cast<const VideoDeviceCallbacks *>(module->callbacks) : nullptr;
	for (const auto &change : changes) {
		AVDCamera record = cameraRecord({change.second.id, change.second.name, std::string()}, resolution);
		const auto callback = table ? (change.first ? table->onCameraPlugin : table->onCameraPlugout) : nullptr;
		if (callback) {
			callback(module, &record);
		}
	}
}

} // namespace avdengine
