#pragma once

// The front of the SIP stack's transport. The stack's library has no bound on the size of a
// message it reads (one INVITE of 30 000 m-lines kept it parsing for 20 s), so what reaches its
// listening socket comes through a front of our own: the front takes over the socket the stack
// opened (the address and port the stack writes in its Contact and Via stay the same), and the
// stack accepts, in its place, from a socket only the front can reach. The front cuts the stream of
// each connection into SIP messages and hands on only messages within the bound; a request past
// it is answered 513 and its connection closed, before the stack has read a byte of it.
//
// Who may connect is checked twice: by the kernel (a socket filter on the taken socket that admits
// the call service's addresses only), and by the front for each connection it accepts, so that a
// connection made before the filter was set (between the stack's listen() and the takeover) is
// closed unread as well.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;

namespace Voip {

// One connection's stream as SIP messages (over TCP a message's end is its Content-Length).
// Bytes go on as they come once their message's head is known to be within the bound; the head
// itself waits until it is complete. The framing is strict: a line ends with CR LF only, and a
// head must carry exactly one Content-Length, so that the stack cannot cut the stream elsewhere.
class SipFraming {
public:
	// Head and body together.
	static constexpr int kMaxMessage = 64 * 1024;

	// What of bytes (read from the far side) may go on to the stack. After a refusal nothing more
	// does: refused() is true and answer() is what to send back before closing (empty: nothing).
	QByteArray feed(const QByteArray &bytes);
	bool refused() const {
		return _refused;
	}
	const QByteArray &answer() const {
		return _answer;
	}

	// Each request that goes on: its method and Call-ID.
	std::function<void(const QByteArray &method, const QByteArray &callId)> onRequest;

private:
	enum class State {
		Between,
		Head,
		Body,
	};

	// Checks the complete head and decides on its message; false when refused.
	bool takeHead();
	void refuse(const QByteArray &answer);

	State _state = State::Between;
	QByteArray _head;
	qint64 _bodyLeft = 0;
	bool _refused = false;
	QByteArray _answer;
};

// The "513 Message Too Large" answer to a request head (empty when the head is no request, or an
// ACK, which is never answered).
QByteArray tooLargeAnswer(const QByteArray &head);

// A classic socket filter on socket: only packets whose IPv4 source is one of sources, and when
// ports is not empty, whose TCP source port is one of ports too. False when it was not set.
bool admitOnly(int socket, const QList<QHostAddress> &sources, const QList<quint16> &ports = {});

class SipFront : public QObject {
public:
	SipFront();
	~SipFront() override;

	// Takes over the stack's listening socket (stackSocket, on facing:port): every connection to it
	// is the front's from now on, admitted only from sources. False, with why, when the socket is
	// left as it was.
	bool take(int stackSocket, const QHostAddress &facing, const QList<QHostAddress> &sources, QString *why);

	// Where the INVITE of a call came from, by its Call-ID; null when it did not come through the
	// front.
	QHostAddress sourceOf(const QByteArray &callId) const;

	// The most connections held at once; more are closed as they come.
	static constexpr int kMaxConnections = 16;

private:
	struct Relay;

	void accept();
	void connectInside(Relay *relay);
	void insideConnected(Relay *relay);
	void fromOutside(Relay *relay);
	void fromInside(Relay *relay);
	void refuse(Relay *relay);
	void close(Relay *relay);
	bool admitPorts();

	QHostAddress _facing;
	QList<QHostAddress> _sources;
	std::unique_ptr<QTcpServer> _outside;
	// The socket the stack accepts from now, and its port.
	int _inside = -1;
	quint16 _insidePort = 0;
	QList<Relay*> _relays;
	// The latest INVITEs' sources, oldest first.
	QList<QPair<QByteArray, QHostAddress>> _invites;
};

} // namespace Voip
