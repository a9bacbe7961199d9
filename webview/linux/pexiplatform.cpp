#include "linux/pexiplatform.h"

#include "pwprotoc.h"

#include <sys/socket.h>
#include <unistd.h>

QString psServerPrefix() {
	// The main program's: the user's runtime folder, where nobody else can take the name.
	return pexi_web_protoc::serverPrefix();
}

bool psPeerIsSameUser(qintptr socketDescriptor) {
	struct ucred credentials = {};
	socklen_t size = sizeof(credentials);
	if (socketDescriptor < 0
		|| ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
		|| size != sizeof(credentials)) {
		return false;
	}
	return credentials.uid == ::getuid();
}
