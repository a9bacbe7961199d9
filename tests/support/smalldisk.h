#pragma once

// A small disk of a test's own: a tmpfs in a mount namespace of the test process, gone with it and
// seen by the children it starts. Made in main, while the process has one thread (a new user
// namespace wants that).

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace TestSupport {

struct SmallDisk {
	QString path; // empty when the machine allows no mount
	QString why; // why not

	void release() {
		if (!path.isEmpty()) {
			::umount2(path.toLocal8Bit().constData(), MNT_DETACH);
			::rmdir(path.toLocal8Bit().constData());
			path.clear();
		}
	}
};

namespace detail {

inline bool writeProcFile(const char *path, const QByteArray &text) {
	const int fd = ::open(path, O_WRONLY);
	if (fd < 0) {
		return false;
	}
	const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
	::close(fd);
	return ok;
}

} // namespace detail

// Without root the mount namespace comes with a user namespace, where the process is root; a test
// that talks to a session bus or a server outside asks for none (userNamespace false): they would
// take it for another user. It then has a small disk only when run as root.
inline SmallDisk makeSmallDisk(const char *name, qint64 bytes, bool userNamespace = true) {
	SmallDisk disk;
	if (!userNamespace && ::getuid() != 0) {
		disk.why = QStringLiteral("a mount namespace of its own needs root here");
		return disk;
	}
	QByteArray folder = QByteArray("/tmp/") + name + "-XXXXXX";
	if (!::mkdtemp(folder.data())) {
		disk.why = QStringLiteral("no folder: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
		return disk;
	}
	const uid_t uid = ::getuid();
	const gid_t gid = ::getgid();
	if (::unshare(uid == 0 ? CLONE_NEWNS : (CLONE_NEWUSER | CLONE_NEWNS)) != 0) {
		disk.why = QStringLiteral("unshare: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
		::rmdir(folder.constData());
		return disk;
	}
	if (uid != 0) {
		detail::writeProcFile("/proc/self/setgroups", "deny");
		detail::writeProcFile("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1");
		detail::writeProcFile("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1");
	}
	const QByteArray size = "size=" + QByteArray::number(bytes) + ",mode=0700";
	if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
		|| ::mount("tmpfs", folder.constData(), "tmpfs", 0, size.constData()) != 0) {
		disk.why = QStringLiteral("mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
		::rmdir(folder.constData());
		return disk;
	}
	disk.path = QString::fromLocal8Bit(folder);
	return disk;
}

// Writes a file until the disk takes no more.
inline bool fillDisk(const QString &path) {
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly)) {
		return false;
	}
	const QByteArray block(4096, 'f');
	while (file.write(block) == block.size() && file.flush()) {
	}
	file.close();
	return true;
}

} // namespace TestSupport
