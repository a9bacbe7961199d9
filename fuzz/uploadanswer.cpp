// What the storage server answers to a form upload: the input is sent back as the answer to the
// request. The upload ends once, in a bounded time, and reports a stored file only for a success.
#include "fuzzsupport.h"

#include "http/formupload.h"
#include "http/multipartform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkRequest>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// Set once in LLVMFuzzerInitialize and only read afterwards, which is why the server thread can
// use the listener without a lock.
int gListener = -1;
int gPort = 0;
QString gFile;

// Takes one connection: reads the whole request, sends the answer, then waits for the client's end.
void serve(const QByteArray answer) {
	const int socket = ::accept(gListener, nullptr, nullptr);
	if (socket < 0) {
		return;
	}
	QByteArray request;
	// Stays -1 until the blank line after the headers has arrived, then holds the full request
	// size, headers included.
	qint64 length = -1;
	char buffer[65536];
	for (;;) {
		pollfd wait{ socket, POLLIN, 0 };
		// The five seconds limit each silent gap, not the whole request; after a timeout the
		// answer is still sent.
		if (::poll(&wait, 1, 5000) <= 0) {
			break;
		}
		const auto got = ::read(socket, buffer, sizeof(buffer));
		if (got <= 0) {
			break;
		}
		request.append(buffer, int(got));
		const int end = request.indexOf("\r\n\r\n");
		if (length < 0 && end >= 0) {
			const int at = request.indexOf("Content-Length: ");
			// With the blank line at 200 and a declared body of 3300, the total is 200 + 4 + 3300
			// = 3504. The 16 skips the header name, colon and space; without that header the body
			// counts as empty.
			length = end + 4 + (at >= 0 ? request.mid(at + 16, request.indexOf("\r\n", at) - at - 16).toLongLong() : 0);
		}
		if (length >= 0 && request.size() >= length) {
			break;
		}
	}
	for (qint64 sent = 0; sent < answer.size();) {
		// A send may take only part of the answer, hence the loop. MSG_NOSIGNAL turns a client
		// that has already gone into an error return instead of a SIGPIPE that would end the
		// process.
		const auto n = ::send(socket, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
		if (n <= 0) {
			break;
		}
		sent += n;
	}
	::shutdown(socket, SHUT_WR);
	// Closing a socket with unread bytes can reset the connection and cost the client the end of
	// the answer, so the rest is drained first.
	for (;;) {
		pollfd wait{ socket, POLLIN, 0 };
		if (::poll(&wait, 1, 5000) <= 0 || ::read(socket, buffer, sizeof(buffer)) <= 0) {
			break;
		}
	}
	::close(socket);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
	Fuzz::startCore(argc, argv);
	gListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t size = sizeof(address);
	// The port was left at zero, so the system picks a free one and getsockname reads it back.
	if (gListener < 0 || ::bind(gListener, reinterpret_cast<sockaddr*>(&address), size) != 0
		|| ::listen(gListener, 4) != 0 || ::getsockname(gListener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
		Fuzz::fail("no loopback listener");
	}
	gPort = ntohs(address.sin_port);
	gFile = Fuzz::privateFolder() + QStringLiteral("/upload.bin");
	QFile file(gFile);
	if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(3000, 'x')) != 3000) {
		Fuzz::fail("no file to upload");
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const QByteArray answer(reinterpret_cast<const char*>(data), int(qMin(size, size_t(1) << 20)));
	std::thread server(serve, answer);
	int ends = 0;
	QNetworkReply::NetworkError error = QNetworkReply::NoError;
	int status = 0;
	{
		cloudFile::FormUpload upload(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(gPort))),
			cloudFile::tokenFormFields(QStringLiteral("token"), QStringLiteral("key")), gFile, QStringLiteral("upload.bin"));
		QObject::connect(&upload, &cloudFile::FormUpload::finished, [&](QNetworkReply::NetworkError e, int s) {
			++ends;
			error = e;
			status = s;
		});
		if (!upload.start()) {
			Fuzz::fail("the upload did not start");
		}
		QElapsedTimer timer;
		timer.start();
		// The counter changes only while events run here; after 20 seconds without an end it is
		// still 0 and the check below fails.
		while (!ends && timer.elapsed() < 20000) {
			QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
		}
		// One more pass lets a second, late end be counted too.
		QCoreApplication::processEvents();
	}
	// Joined before any check, so the next input never has two threads accepting on the same
	// listener.
	server.join();
	if (ends != 1) {
		Fuzz::fail("the upload did not end exactly once");
	}
	// Redirects count as success here: 302 passes, while 404 reported without an error fails.
	if (error == QNetworkReply::NoError && (status < 200 || status >= 400)) {
		Fuzz::fail("stored without a successful status");
	}
	return 0;
}
