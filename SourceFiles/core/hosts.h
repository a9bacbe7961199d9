#pragma once

// Hosts: what a lower layer asks of a higher one and cannot do itself (texts, department names,
// pictures, tokens, opening a link or a box). Each layer boundary has one host interface; its base
// class is the default, which answers as "nothing there" and says so in the log the first time.
// The application installs the real hosts in one place, its composition root (apphosts.cpp). In
// test and debug builds a start-up check names every host still on its default and every part of
// an installed host that waits for its owner (a screen or manager not built yet).
// What only reports something is never a host: it is a signal of the object that knows it.

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

namespace Hosts {

// The default of a host part answered: logged once per part, "<part>: default answer, nothing
// installed". Any thread.
void defaultAnswered(const char *part);

// Every host of the program, by name, and whether it is installed.
void registerHost(const char *name);
void setInstalled(const char *name, bool installed);
bool isInstalled(const char *name);

// A part of an installed host that its default still answers until the owner exists; the owner
// removes the line from the composition root when it installs the part.
void setAwaiting(const char *part, const char *owner);
void clearAwaiting(const char *part);

struct Awaiting {
	QString part;
	QString owner;
};
QStringList uninstalled();
QVector<Awaiting> awaiting();

// The start-up check: one log line per uninstalled host ("host not installed: <name>") and per
// awaiting part ("host part awaiting <owner>: <part>"). Returns the uninstalled hosts.
QStringList checkInstalled();

// Where a layer keeps its host: the installed one (not owned), else the default.
template <typename Interface>
class Slot {
public:
	explicit Slot(const char *name) : _name(name) {
		registerHost(name);
	}
	Slot(const Slot &) = delete;
	Slot &operator=(const Slot &) = delete;

	Interface &get() {
		const auto installed = _installed.load(std::memory_order_acquire);
		return installed ? *installed : _default;
	}
	// Null puts the default back. The host must outlive its installation.
	void install(Interface *host) {
		_installed.store(host, std::memory_order_release);
		setInstalled(_name, host != nullptr);
	}
	bool installed() const {
		return _installed.load(std::memory_order_acquire) != nullptr;
	}
	const char *name() const {
		return _name;
	}

private:
	const char *_name;
	Interface _default;
	std::atomic<Interface*> _installed{ nullptr };
};

} // namespace Hosts
