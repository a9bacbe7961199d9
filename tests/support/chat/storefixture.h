/*
 * Wraps the open database of the base fixture in a clean state: process-wide peer, message and key
 * stores are emptied when the fixture is built and again when it goes. In between, picture
 * requests go to a test source that builds an image from the key and remembers it. A test can
 * therefore look at the placeholder first, finish the pending images, and look again.
 */
#pragma once

// A real account database with empty peer and message stores, and pictures the tests control:
// a cloud key "#rrggbb" is a picture of that colour, loaded at once unless the key ends with
// "/slow" (then loadPending() finishes it).

#include "modelfixture.h"
#include "peerimage.h"
#include "smkeysstore.h"
#include "storage/localdb.h"
#include "xmppmessagestore.h"
#include "xmpppeers.h"
#include "hostfixture.h"

#include <QColor>
#include <QList>

class TestCloudImage final : public Xmpp::PeerImage {
public:
	// For "#ff0000/slow" the part before the first slash, "#ff0000", gives the fill, and the
	// ending leaves the image unloaded.
	explicit TestCloudImage(const QString &key) : _key(key), _loaded(!key.endsWith(QLatin1String("/slow"))) {
		_image = QImage(150, 150, QImage::Format_ARGB32_Premultiplied);
		_image.fill(QColor(key.section('/', 0, 0)));
	}
	bool isLoaded() const override { return _loaded; }
	// Only counts the call; the image stays unloaded until finish().
	void load() override { ++loadCalls; }
	QImage circleImage(int width, int height) const override {
		return _loaded ? Xmpp::circleCut(_image, width, height) : Xmpp::blankPeerImage()->circleImage(width, height);
	}
	QString cloudKey() const override { return _key; }
	void finish() { _loaded = true; }
	int loadCalls = 0;

private:
	QString _key;
	bool _loaded;
	QImage _image;
};

class TestImageSource final : public TestPictures {
public:
	// Repeated keys get a new image each time, and made keeps them all so loadPending() reaches
	// them.
	Xmpp::PeerImagePtr cloudImage(const QString &, const QString &key) override {
		auto image = QSharedPointer<TestCloudImage>::create(key);
		made.append(image);
		return image;
	}
	Xmpp::PeerImagePtr defaultUserAvatar(int index) override { return index == 1 ? femaleAvatar : maleAvatar; }
	Xmpp::PeerImagePtr defaultGroupAvatar() override { return groupAvatar; }
	Xmpp::PeerImagePtr defaultChannelAvatar() override { return channelAvatar; }
	Xmpp::PeerImagePtr defaultBotAvatar() override { return botAvatar; }
	void loadPending() {
		for (const auto &image : made) {
			image->finish();
		}
	}

	QList<QSharedPointer<TestCloudImage>> made;
	Xmpp::PeerImagePtr maleAvatar = solid(Qt::blue);
	Xmpp::PeerImagePtr femaleAvatar = solid(Qt::magenta);
	Xmpp::PeerImagePtr groupAvatar = solid(Qt::green);
	Xmpp::PeerImagePtr channelAvatar = solid(Qt::yellow);
	Xmpp::PeerImagePtr botAvatar = solid(Qt::cyan);

private:
	static Xmpp::PeerImagePtr solid(Qt::GlobalColor color) {
		QImage image(150, 150, QImage::Format_ARGB32_Premultiplied);
		image.fill(color);
		return Xmpp::PeerImagePtr(new Xmpp::LocalPeerImage(image, "PNG"));
	}
};

class StoreFixture : public ModelFixture {
public:
	StoreFixture() : images(QSharedPointer<TestImageSource>::create()) {
		reset();
		setTestPictures(images);
	}
	// Runs before the base destructor closes the database, so the stores are cleared while it is
	// still open.
	~StoreFixture() {
		reset();
		setTestPictures({});
	}

	static QVariant info(const QString &key) { return Local::DB::getInfoValue(key, false); }

	QSharedPointer<TestImageSource> images;

private:
	static void reset() {
		Xmpp::peerData()->clear();
		Xmpp::peerData()->clearCreatedGroups();
		Xmpp::messageData()->clear();
		Xmpp::messageData()->clearRemoved();
		SMKeysStore::instance().reset();
		setUpperServices({});
	}
};
