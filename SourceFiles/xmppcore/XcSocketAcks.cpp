#include "XcSocketAcks.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

bool readSocketAcks(qintptr descriptor, XcSocketAcks *acks) {
	if (descriptor < 0 || !acks) {
		return false;
	}
	// The queue first: an acknowledgement between the two reads then makes taken larger, never
	// smaller, than it was.
	int queued = 0;
	if (::ioctl(int(descriptor), SIOCOUTQ, &queued) != 0 || queued < 0) {
		return false;
	}
	tcp_info info{};
	socklen_t length = sizeof(info);
	if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) != 0
		|| length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked)) {
		return false;
	}
	acks->acknowledged = info.tcpi_bytes_acked;
	acks->taken = info.tcpi_bytes_acked + quint64(queued);
	return true;
}
