/*
 * Subscribes to the kernel's link, address and route messages on a netlink socket and turns them
 * into one delayed signal. The notifier calls readMessages(), which drains the socket and starts
 * the timer if something relevant came.
 */
#include "XcNetworkWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

XcNetworkWatch::XcNetworkWatch(QObject *parent) : QObject(parent) {
	_settle.setSingleShot(true);
	_settle.setInterval(kSettleMs);
	connect(&_settle, &QTimer::timeout, this, &XcNetworkWatch::changed);

	_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
	if (_fd < 0) {
		return;
	}
	sockaddr_nl address = {};
	address.nl_family = AF_NETLINK;
	address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
	if (::bind(_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
		::close(_fd);
		// Makes isWatching() false and keeps the destructor from closing the descriptor again.
		_fd = -1;
		return;
	}
	_notifier = new QSocketNotifier(_fd, QSocketNotifier::Read, this);
	connect(_notifier, &QSocketNotifier::activated, this, &XcNetworkWatch::readMessages);
}

XcNetworkWatch::~XcNetworkWatch() {
	// The notifier must go before the descriptor it watches is closed.
	delete _notifier;
	if (_fd >= 0) {
		::close(_fd);
	}
}

void XcNetworkWatch::readMessages() {
	alignas(nlmsghdr) char buffer[16384];
	auto seen = false;
	while (true) {
		const auto got = ::recv(_fd, buffer, sizeof(buffer), 0);
		if (got < 0) {
			if (errno == EINTR) {
				continue;
			}
			// ENOBUFS: messages were lost, which is a change all the same.
			seen = seen || (errno == ENOBUFS);
			// The usual way out: the socket is non-blocking, so an empty queue ends the loop with
			// an error.
			break;
		} else if (got == 0) {
			break;
		}
		auto length = int(got);
		for (auto header = reinterpret_cast<const nlmsghdr *>(buffer); NLMSG_OK(header, length);
				header = NLMSG_NEXT(header, length)) {
			switch (header->nlmsg_type) {
			case RTM_NEWLINK: case RTM_DELLINK:
			case RTM_NEWADDR: case RTM_DELADDR:
			case RTM_NEWROUTE: case RTM_DELROUTE:
				seen = true;
				break;
			default:
				break;
			}
		}
	}
	// A running timer is not restarted, so steady traffic cannot put the signal off: it comes 300
	// ms after the first message.
	if (seen && !_settle.isActive()) {
		_settle.start();
	}
}
