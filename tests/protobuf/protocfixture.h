#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <string>

// Runs Debian's protoc on the client's schema: text-format fixtures under tests/protobuf/fixtures
// become wire bytes, and wire bytes become text for readable failure messages.
namespace ProtocFixture {

// The wire bytes protoc encodes from the fixture; on failure an empty array and the reason in *error.
QByteArray encode(const QString &type, const QString &fixture, QString *error);
// protoc's text form of the bytes, or the reason it could not decode them.
QString decode(const QString &type, const QByteArray &bytes);

// Collects the lines logged while it lives instead of letting them reach the test output.
class CapturedLog {
public:
	CapturedLog() : _previous(qInstallMessageHandler(&CapturedLog::handle)) { current() = this; }
	~CapturedLog() {
		qInstallMessageHandler(_previous);
		current() = nullptr;
	}
	CapturedLog(const CapturedLog &) = delete;
	CapturedLog &operator=(const CapturedLog &) = delete;

	const QStringList &lines() const { return _lines; }
	bool contains(const QString &text) const {
		for (const auto &line : _lines) {
			if (line.contains(text)) {
				return true;
			}
		}
		return false;
	}

private:
	static CapturedLog *&current() {
		static CapturedLog *instance = nullptr;
		return instance;
	}
	static void handle(QtMsgType, const QMessageLogContext &, const QString &message) {
		if (current()) {
			current()->_lines.append(message);
		}
	}

	QtMessageHandler _previous;
	QStringList _lines;
};

} // namespace ProtocFixture

// Readable values in failure messages of QCOMPARE on string and bytes fields.
namespace QTest {
template <>
inline char *toString<std::string>(const std::string &value) {
	const auto bytes = QByteArray::fromStdString(value);
	return qstrdup(bytes.toPercentEncoding(" :/\\\"{}[],._-").constData());
}
} // namespace QTest
