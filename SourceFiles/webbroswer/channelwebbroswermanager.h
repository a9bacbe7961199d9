#pragma once

// The link to the web-view program. For now only the shutdown the application calls at its end;
// the link itself grows here.
class ChannelWebBroswer {
public:
	// Closes the connection to the web-view program and its local server when the link exists.
	static void shutdown();
};
