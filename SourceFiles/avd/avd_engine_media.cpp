// The engine's media: the members' feeds received (a place of sound, the pictures asked for) and
// the own sound and camera sent.

#include "avd/avd_engine_parts.h"

using namespace tee3::avd;
using avdjanus::Kind;
using avdjanus::Message;

namespace avdengine {

// Receiving.

void Engine::placeSound(Room *room) {
	// Places already given count against kReceivedMax and are not taken back here, so a new
	// speaker gets a place only while one is free.
	size_t heard = 0;
	for (const auto &entry : room->feeds) {
		heard += entry.second->heard ? 1 : 0;
	}
	if (heard >= kReceivedMax) {
		return;
	}
	// The order of room->users decides who gets a free place: with two places left and four
	// members waiting, the first two in the list are taken. Ids are copied under the lock so that
	// subscribing and logging run without it.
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
		// Set before the call, since subscribeFeed turns away a feed whose received() is false.
		feed->heard = true;
		subscribeFeed(room, feed);
		if (++heard >= kReceivedMax) {
			return;
		}
	}
}

// Lets go of a feed's connection once received() is false; with no media, no handle and no attach
// on its way there is nothing to drop.
void Engine::dropUnreceived(Room *room, Feed *feed) {
	if (feed->received() || (!feed->media && !feed->handle && !feed->attaching)) {
		return;
	}
	log("no more received: " + feed->id);
	dropFeedMedia(feed);
	// Both times are cleared because the feed was dropped on purpose: it must not count as down,
	// nor keep a retry planned.
	feed->downSince = 0;
	feed->retryAt = 0;
	checkMedia(room);
}

// Runs in three steps: attach a plugin handle, join with it as subscriber, then pass the server's
// offer to subscriptionAttached. The attaching flag stays set through all of them, so a second
// call meanwhile does not attach twice.
void Engine::subscribeFeed(Room *room, Feed *feed) {
	if (feed->handle || feed->attaching || !feed->received()) {
		return;
	}
	feed->attaching = true;
	feed->retryAt = 0;
	// The answers come later, when the feed may be gone, so the callbacks keep its id and the
	// room's serial and look the feed up again instead of holding its pointer.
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
			// Nobody waits for this handle any more: the room changed, or the feed was dropped or
			// already has one. It is detached so that it does not stay behind on the server.
			if (answer.dataId && link == LinkState::Up) {
				send(object({{"janus", "detach"}, {"handle_id", double(answer.dataId)}}));
			}
			return;
		}
		if (answer.kind != Kind::Success || !answer.dataId) {
			// With the flag cleared and no handle stored, a later subscribeFeed can try again.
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
			// The feed may have been dropped and subscribed anew while this answer was on its way;
			// comparing handles keeps an old answer from touching the new subscription.
			if (i == room->feeds.end() || i->second->handle != handle) {
				return;
			}
			subscriptionAttached(room, feedId, attached);
		}, true);
	});
}

// Takes the server's offer and builds the receiving connection for it. Anything but an "attached"
// event with an offer drops what was begun. The caller must have checked that the feed exists, as
// the lookup by [] would otherwise insert an empty entry.
void Engine::subscriptionAttached(Room *room, const std::string &feedId, const Message &message) {
	const auto feed = room->feeds[feedId].get();
	feed->attaching = false;
	if (message.videoroom != "attached" || message.jsepType != "offer") {
		log("subscription of " + feedId + " refused: " + message.error);
		dropFeedMedia(feed);
		return;
	}
	for (const auto &stream : message.streams) {
		// The first video stream wins: with video mids "1" and "2" the feed keeps "1", and
		// applyVideo switches just that one.
		if (stream.type == "video" && feed->videoMid.empty()) {
			feed->videoMid = stream.mid;
		}
	}
	const auto handle = feed->handle;
	const auto serial = room->serial;
	const auto context = this->context;
	// Media events are queued to the context's thread, so the engine's state is touched there and
	// not from inside the media code. Since the work runs later, the room, feed or handle may have
	// changed by then, which is why the handlers check again.
	const auto relay = [context](std::function<void()> f) { QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection); };
	avdmedia::Events events;
	events.localDescription = [this, relay, room, serial, feedId, handle](const std::string &sdp) {
		relay([this, room, serial, feedId, handle, sdp] {
			// count() comes before the [] lookup, so a feed that has gone is not inserted again as
			// an empty pointer and then dereferenced.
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
	events.candidate = [this, relay, handle](int mline, const std::string &candidate) {
		relay([this, handle, mline, candidate] {
			// An empty candidate marks the end of gathering, which Janus is told with "completed"
			// in place of a candidate.
			const auto body = candidate.empty() ? object({{"completed", true}})
												: object({{"sdpMLineIndex", mline}, {"candidate", qs(candidate)}});
			send(object({{"janus", "trickle"}, {"handle_id", double(handle)}, {"candidate", body}}));
		});
	};
	events.soundLost = [this, relay, room, serial, feedId](const std::string &why) {
		relay([this, room, serial, feedId, why] {
			log("the speaker of " + feedId + " went: " + why);
			if (isCurrent(room, serial)) {
				// Only noted here; the handle is not compared, because the loss concerns the
				// room's speaker and not this one subscription.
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
				// The later of two limits. If kReconnectMs were 1000 and kRenewGapMs 10000, a
				// failure at 100000 with renewedAt 95000 gives max(101000, 105000) = 105000.
				// renewedAt then moves to 105000, so a failure at 106000 waits until 115000.
				feed->retryAt = std::max(now + kReconnectMs, feed->renewedAt + kRenewGapMs);
				feed->renewedAt = std::max(feed->renewedAt, feed->retryAt);
				// An earlier downSince is kept, so repeated failures count as one outage from its
				// beginning.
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
		// Two lookups under the lock: camera id to render handle, then handle to the render
		// itself. attachRender serves the other order, where the media is there first.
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
	// The time down runs from the first attempt: a connection made after a failure keeps the
	// failure's time.
	if (!feed->downSince) {
		feed->downSince = feed->madeAt;
	}
	// The offer is handed over last, when the events, the render and the times are in place for
	// whatever it sets off.
	feed->media->setOffer(message.sdp);
	applyVideo(room, feed);
}

// Tells Janus whether the feed's pictures are to be relayed, and reports a subscription once
// they are.
void Engine::applyVideo(Room *room, Feed *feed) {
	// Janus is told only once the subscription is up: told before (both answers on their way on a
	// loaded machine), it now and then relayed none of the member's pictures.
	if (!feed->handle || feed->attaching || !feed->media || !feed->started) {
		// Nothing is lost by leaving here: wantVideo and videoSent still differ, so a later call
		// once the subscription is up sends the request.
		return;
	}
	const auto want = feed->wantVideo;
	// videoSent holds what Janus was last told, so repeated calls send nothing. With wantVideo
	// true and videoSent false one "configure" goes out, and the next call finds them equal.
	if (!feed->videoMid.empty() && feed->videoSent != want) {
		log("pictures of " + feed->id + (want ? " wanted" : " not wanted"));
		feed->videoSent = want;
		const auto body = object({{"request", "configure"},
			{"streams", QJsonArray{object({{"mid", qs(feed->videoMid)}, {"send", want}})}}});
		sendToHandle(feed->handle, body, {}, nullptr, true);
	}
	if (want && feed->reportSubscribed && feed->started) {
		// Cleared before the callback, so one request for pictures is reported once even if the
		// callback leads back here.
		feed->reportSubscribed = false;
		const auto deviceId = remoteCameraId(feed->id);
		Module *module = nullptr;
		{
			// The lock covers only the list and the module pointer. The callback runs after it is
			// released, since the mutex is not recursive and the application may call into the
			// engine from there.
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
	// Unset, empty and "0" all mean no test camera, and the caller's camera is left untouched.
	if (test.isEmpty() || test == "0") {
		return false;
	}
	camera.id = "test:" + userId;
	camera.name = "Test camera";
	camera.test = true;
	camera.color = avdframes::ownerColor(userId);
	return true;
}

// Reads the shared camera list, so the callers hold the lock. A chosen camera that is not in the
// list gives false rather than another camera; only an empty choice takes the first one.
bool Engine::pickCamera(Room *room, avdmedia::Camera &camera) {
	const auto device = room->videoDevice;
	const auto chosen = (device && device->hasDefault) ? fieldText(device->defaultCamera.device.id, sizeof(device->defaultCamera.device.id))
														: std::string();
	avdmedia::Camera test;
	if (testCamera(test, room->userId)) {
		// The test sources: the member's own colour, and a second one plugged in later.
		if (chosen.rfind("test2:", 0) == 0) {
			test.id = chosen;
			// The XOR inverts each colour channel, so the second source can be told from the
			// first: 0x3366CC becomes 0xCC9933.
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

// Brings what is sent in line with what is wanted. A change is made by unpublishing first; when
// the old connection is closed this method is called again, finds no publisher and goes on to
// startPublish.
void Engine::republish(Room *room) {
	// A call that comes while a publish or a closing is under way may simply return, because the
	// end of either calls republish again and the wish is read anew.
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
	// The comparison is with wantVideo and not wantCamera: a camera asked for while none is found
	// leaves a sound-only connection running instead of restarting it for nothing.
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
	// Numbers this closing so that its timer can be told from later ones: the timer of closing 3
	// firing during closing 4 finds another number and does nothing.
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
		// Read before it is cleared below, so the application hears of an unpublished camera only
		// if publisherUp announced it.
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
			// The way on if no hang-up comes: without this limit closingConnection could stay set
			// and block every later republish.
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

// Builds the publisher from the current wishes, then waits for its offer. The offer goes to Janus
// in localDescription, and the server's answer there ends the publishing state. On failure no
// publisher is left.
void Engine::startPublish(Room *room) {
	avdmedia::PublishSettings settings;
	avdmedia::Camera camera;
	{
		std::lock_guard<std::mutex> guard(lock);
		// The camera is picked again, as the list may have changed since republish looked.
		settings.video = room->wantCamera && pickCamera(room, camera);
		settings.camera = camera;
		// Zero or negative values, meaning nothing set, fall back to 640x480 at 15 frames.
		settings.width = resolution[0] > 0 ? resolution[0] : 640;
		settings.height = resolution[1] > 0 ? resolution[1] : 480;
		settings.fps = resolution[2] > 0 ? resolution[2] : 15;
		// The test source may be asked smaller (WxH@fps), for tests that run many members at once.
		const auto format = qgetenv("PEXI_AVD_TEST_CAMERA_FORMAT");
		int width = 0, height = 0, fps = 0;
		// All three numbers must be read and lie in range, or the settings above stay:
		// "320x240@10" is taken, "320x240" yields two numbers and "8x8@10" is too small.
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
			// The descriptions name streams by the mids of this very offer, so those of an earlier
			// one must go.
			room->mids.clear();
			for (const auto media : {"audio", "video"}) {
				const auto mid = avdjanus::midOf(sdp, media);
				if (!mid.empty()) {
					room->mids.push_back(mid);
				}
			}
			// While this is false tellMicrophone leaves the descriptions out, as the server does
			// not hold the streams yet.
			room->published = false;
			// Remembers the state this offer carries. If the microphone opens before the answer,
			// micTold is false and micOpen true, and the answer's handler tells the server the new
			// state.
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
				// Cleared before anything else, since the republish at the end would return at
				// once while it is set.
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
	events.candidate = [this, relay, handle](int mline, const std::string &candidate) {
		relay([this, handle, mline, candidate] {
			const auto body = candidate.empty() ? object({{"completed", true}})
												: object({{"sdpMLineIndex", mline}, {"candidate", qs(candidate)}});
			send(object({{"janus", "trickle"}, {"handle_id", double(handle)}, {"candidate", body}}));
		});
	};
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
				// The room is compared with the active one first, so a room that is no longer
				// active is not dereferenced. The module and user id are read under the same lock
				// and used after it.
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
		// No connection is being made, so no time down is counted for it.
		room->ownDownSince = 0;
		checkMedia(room);
		return;
	}
	log(std::string("sending") + (room->publisher->hasAudio() ? " sound" : "") + (room->publisher->hasVideo() ? " camera" : ""));
	// republish reads this when closing: a connection that never came up is not waited for.
	room->ownUp = false;
	room->ownMadeAt = QDateTime::currentMSecsSinceEpoch();
	if (!room->ownDownSince) {
		room->ownDownSince = room->ownMadeAt;
	}
	room->publishing = true;
	// A new publisher knows nothing of the earlier state, so the microphone's is given to it
	// before sound flows.
	room->publisher->setMuted(!room->micOpen);
	{
		std::lock_guard<std::mutex> guard(lock);
		room->publisher->setMonitoring(room->audio && room->audio->monitorLevel);
		if (room->video && settings.video) {
			const auto i = room->video->renders.find(camera.id);
			// count() guards the [] below, which would add an empty render for an unknown handle.
			if (i != room->video->renders.end() && renders.count(i->second)) {
				room->publisher->setPreview(renders[i->second]);
			}
		}
	}
}

// Announces the own camera once per publishing. publishedVideo is the gate: set here, cleared when
// the camera is unpublished, so repeated calls do not notify twice.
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

// Building the list also marks the state as told, so it should be called only for a message about
// to be sent. Each mid gets the same text: mids "0" and "1" give two entries, both with the
// microphone's state.
QJsonArray Engine::microphoneDescriptions(Room *room) {
	room->micTold = room->micOpen;
	QJsonArray result;
	for (const auto &mid : room->mids) {
		result.append(object({{"mid", qs(mid)}, {"description", qs(avdjanus::streamDescription(room->micOpen, room->feedTag))}}));
	}
	return result;
}

// Before the streams are published only the display goes out, and the publish request itself
// carries the state. An empty done is allowed where no one needs the outcome.
void Engine::tellMicrophone(Room *room, std::function<void(const Message &)> done) {
	// The state is the description of the published streams, once the server holds them; the
	// display stays the member's name (what every client of Janus shows).
	auto body = object({{"request", "configure"}, {"display", qs(avdjanus::writeDisplay(room->userName))}});
	if (room->publisher && room->published && !room->mids.empty()) {
		body.insert(QStringLiteral("descriptions"), microphoneDescriptions(room));
	}
	sendToHandle(room->handle, body, {}, std::move(done), true);
}

// The sound is muted or opened locally at once, without waiting for the server. The member's
// status and the application's result follow only with the answer.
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
				// The first entry of the list is taken as the own member, so whoever fills
				// room->users must keep it in front.
				room->users.front().status = open ? kUserStatusMicrophoneOn : 0;
			}
			module = room->audio;
		}
		// A failure that resultOf gives no code for, such as no usable answer, is reported as a
		// network error and not as zero.
		const auto result = answer.configured ? kOk : (resultOf(answer) ? resultOf(answer) : kErrNetwork);
		const auto table = module ? static_cast<const AudioCallbacks *>(module->callbacks) : nullptr;
		const auto callback = table ? (open ? table->onOpenMicrophoneResult : table->onCloseMicrophoneResult) : nullptr;
		if (callback) {
			callback(module, result);
		}
	});
}

// Connects a render to whatever shows the device now. If the publisher or the feed's media is not
// made yet, nothing is set here; startPublish and subscriptionAttached look the render up when
// they make it. An unknown handle passes on an empty target.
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
	// The devices are listed before the lock is taken, so other users of the mutex do not wait for
	// it.
	const auto found = deviceMonitor->cameras();
	std::lock_guard<std::mutex> guard(lock);
	cameras = found;
}

// Applies the monitor's changes to the camera list under the lock, then tells the video device
// module without it. With no active module the list is still kept up to date.
void Engine::pollDevices() {
	auto changes = deviceMonitor ? deviceMonitor->changes() : std::vector<std::pair<bool, avdmedia::Camera>>();
	Module *module = nullptr;
	std::string userId;
	{
		std::lock_guard<std::mutex> guard(lock);
		for (const auto &change : changes) {
			// An entry with the same id is removed for a plug-in too, so a camera reported twice
			// stays in the list once, at its end.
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
		// Added after the list was updated, so this camera is announced but not stored; pickCamera
		// recognises it by its "test2:" prefix.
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
