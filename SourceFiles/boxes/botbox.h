#pragma once

// The bot box: the channel box's twin for bots (channelbox.h holds the shared list and box).

#include "boxes/channelbox.h"

class BotListView : public SubscribedPeerList {
	Q_OBJECT

public:
	explicit BotListView(QWidget *parent) : SubscribedPeerList(parent, Kind::Bot) {
	}
};

class BotBox : public PeerSearchBox {
	Q_OBJECT

public:
	explicit BotBox(int width) : PeerSearchBox(width, SubscribedPeerList::Kind::Bot) {
	}
};
