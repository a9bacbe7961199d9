#pragma once

#include <QByteArray>
#include <QString>
#include <QtTest>

#include <string>

// Runs Debian's protoc on the client's schema: text-format fixtures under tests/protobuf/fixtures
// become wire bytes, and wire bytes become text for readable failure messages.
namespace ProtocFixture {

// The wire bytes protoc encodes from the fixture; on failure an empty array and the reason in *error.
QByteArray encode(const QString &type, const QString &fixture, QString *error);
// protoc's text form of the bytes, or the reason it could not decode them.
QString decode(const QString &type, const QByteArray &bytes);

} // namespace ProtocFixture

// Readable values in failure messages of QCOMPARE on string and bytes fields.
namespace QTest {
template <>
inline char *toString<std::string>(const std::string &value) {
	const auto bytes = QByteArray::fromStdString(value);
	return qstrdup(bytes.toPercentEncoding(" :/\\\"{}[],._-").constData());
}
} // namespace QTest
