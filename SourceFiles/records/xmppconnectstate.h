#pragma once

// The service connection state, one number for the session manager and the application.

namespace Xmpp {

// Service connection state (0 to 10); see XmppManager::setPexiConnectState.
enum PexiConnectState {
	PexiStateNone = 0,
	PexiStateOffline = 2,
	PexiStateLoggingIn = 3,
	PexiStateConnected = 4,
	PexiStateReconnecting = 5,
	PexiStateUpgradingDb = 6,
	PexiStateDbReady = 7,
	PexiStateFetching = 8,
	PexiStateSessionsFetched = 9,
	PexiStateOnline = 10,
};

} // namespace Xmpp
