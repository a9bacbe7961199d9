/*
 * Paints the open chat's display name into the top bar, vertically centred and elided to the room
 * left, and draws nothing while no chat is open or its peer has no record.
 */
#include "hubpanes.h"

#include "style/style.h"
#include "xmpp/xmpppeer.h"
#include "xmpp/xmpppeers.h"

#include <QPainter>

void ChatScreenPane::paintTopBar(QPainter &p, double over, int decreaseWidth) {
	const auto open = peer();
	const auto record = open.isEmpty() ? nullptr : Xmpp::peerData()->peer(open);
	if (!record) {
		return;
	}
	const auto &font = st::topBarBackFont;
	p.setFont(font->qfont);
	p.setPen(st::black->pen);
	const auto left = int(st::topBarForwardPadding.left());
	const auto available = width() - left - decreaseWidth;
	// A decreaseWidth larger than the bar gives a zero width, not a negative one.
	const auto name = font->metrics.elidedText(record->displayName(), Qt::ElideRight, qMax(available, 0));
	p.drawText(left, (int(st::topBarHeight) - font->height) / 2 + font->ascent, name);
}
