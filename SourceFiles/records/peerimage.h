#pragma once

// Avatar pictures as the peer model handles them. The data registry of the views supplies the real
// images (cloud pictures loaded on demand, the built-in default pictures) through the session
// layer's host; until then cloud pictures never load and the defaults are plain drawn circles.
// Pictures are QImages so that records can build them on any thread.

#include <QByteArray>
#include <QImage>
#include <QSharedPointer>
#include <QString>

namespace Xmpp {

class PeerImage {
public:
	virtual ~PeerImage() = default;

	// True only for the one shared blank image.
	virtual bool isNull() const { return false; }
	// The picture's data is there (always for pictures held in memory).
	virtual bool isLoaded() const { return true; }
	// Starts loading the data of a picture that is fetched on demand; once.
	virtual void load() {}
	// The picture scaled smoothly to the size and cut to a circle, transparent outside it.
	virtual QImage circleImage(int width, int height) const = 0;
	// The cloud-storage key of a fetched picture; empty for the others.
	virtual QString cloudKey() const { return QString(); }
};
using PeerImagePtr = QSharedPointer<PeerImage>;

// A picture held in memory, with the format it would be saved in.
class LocalPeerImage : public PeerImage {
public:
	LocalPeerImage(const QImage &image, const QByteArray &format);
	QImage image() const { return _image; }
	QByteArray format() const { return _format; }
	QImage circleImage(int width, int height) const override;

private:
	QImage _image;
	QByteArray _format;
};

// The pictures of the records, answered by the data registry through the session layer's host
// (xmpphost.h); its defaults stand in until the registry exists.
PeerImagePtr blankPeerImage();
PeerImagePtr cloudPeerImage(const QString &owner, const QString &key);
PeerImagePtr defaultUserAvatar(int index);
PeerImagePtr defaultGroupAvatar();
PeerImagePtr defaultChannelAvatar();
PeerImagePtr defaultBotAvatar();

// Scales an image smoothly and cuts it to a circle (shared by the picture kinds).
QImage circleCut(const QImage &image, int width, int height);

} // namespace Xmpp
