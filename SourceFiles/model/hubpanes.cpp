/*
 * Paints the open chat's name as the top bar's title, cut to the room left; an empty or unknown
 * peer paints nothing.
 */
#include "model/hubpanes.h"

#include "style/style.h"
#include "records/xmpppeer.h"
#include "records/xmpppeers.h"

#include <QPainter>

void ChatScreenPane::paintTopBar(QPainter &p, double over, int decreaseWidth) {
	paintPeerTitle(p, peer(), width() - decreaseWidth);
}

void paintPeerTitle(QPainter &p, const PeerName &peer, int width) {
	const auto record = peer.isEmpty() ? nullptr : Xmpp::peerData()->peer(peer);
	if (!record) {
		return;
	}
	const auto &font = st::topBarBackFont;
	p.setFont(font->qfont);
	p.setPen(st::black->pen);
	const auto left = int(st::topBarForwardPadding.left());
	const auto available = width - left;
	const auto name = font->metrics.elidedText(record->displayName(), Qt::ElideRight, qMax(available, 0));
	// drawText takes the baseline: a bar of 50 with a font 20 high and ascent 16 gives 15 + 16 =
	// 31.
	p.drawText(left, (int(st::topBarHeight) - font->height) / 2 + font->ascent, name);
}
