#pragma once

// What the chat screen's tests hand it, on its own and in the signed-in program alike: a hub whose
// sending does nothing but what a test overrides, and a picture to upload or drop.

#include "model/hubpanes.h"

#include <QImage>

namespace ChatScreenSupport {

class QuietSendHub : public ChatSendHub {
public:
	QString sendTextMessage(const PeerName&, const QString&, const QString&, const QStringList&, bool) override {
		return QString();
	}
	void sendPreparedMessage(Xmpp::Message*, bool) override {
	}
	void chatMessageSent(Xmpp::XmppResult, QString) override {
	}
	void closeChat() override {
	}
};

// Stripes that no codec folds into a few bytes: the encoded picture grows with its size.
inline QImage pattern(int width, int height) {
	QImage result(width, height, QImage::Format_RGB32);
	for (int y = 0; y != height; ++y) {
		for (int x = 0; x != width; ++x) {
			result.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x + y) * 3) & 0xff));
		}
	}
	return result;
}

} // namespace ChatScreenSupport
