#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

// Tells when the system's network changes: a link goes up or down, an address or a route comes or
// goes (the kernel's routing messages). A burst of them, as one change brings, is told once.
class XcNetworkWatch : public QObject {
	Q_OBJECT

public:
	static constexpr int kSettleMs = 300;

	explicit XcNetworkWatch(QObject *parent = nullptr);
	~XcNetworkWatch() override;

	// False where the messages cannot be listened to: nothing is ever told then.
	bool isWatching() const { return _fd >= 0; }

signals:
	void changed();

private:
	void readMessages();

	int _fd = -1;
	QSocketNotifier *_notifier = nullptr;
	QTimer _settle;
};
