/*
 * Both directions go through one blocking helper that starts a new protoc process for each call
 * and takes its output only after a clean exit.
 */
#include "protocfixture.h"

#include "testsupport.h"

#include <QFile>
#include <QProcess>

namespace ProtocFixture {
namespace {

QString schemaDir() {
	return TestSupport::sourcePath("SourceFiles/protobuf");
}

bool runProtoc(const QString &mode, const QString &type, const QByteArray &input, QByteArray *output,
		QString *error) {
	QProcess protoc;
	// The type is given without its package: "--encode" and "AllSyncResponse" become
	// "--encode=protobuf.AllSyncResponse".
	protoc.start(qEnvironmentVariable("PEXI_PROTOC"), {
		"--proto_path=" + schemaDir(),
		mode + "=protobuf." + type,
		schemaDir() + "/pexichat.proto",
	});
	if (!protoc.waitForStarted(10000)) {
		*error = "protoc did not start: " + protoc.errorString();
		return false;
	}
	protoc.write(input);
	// protoc reads its input to the end, so with the channel left open it would wait until the
	// timeout below.
	protoc.closeWriteChannel();
	if (!protoc.waitForFinished(30000)) {
		protoc.kill();
		protoc.waitForFinished(5000);
		*error = "protoc did not finish";
		return false;
	}
	*output = protoc.readAllStandardOutput();
	const auto stderrText = QString::fromUtf8(protoc.readAllStandardError());
	if (protoc.exitStatus() != QProcess::NormalExit || protoc.exitCode() != 0) {
		*error = "protoc failed: " + stderrText;
		return false;
	}
	return true;
}

} // namespace

// An empty message also encodes to an empty array, so only *error tells failure apart; success
// leaves it untouched, so pass it in empty.
QByteArray encode(const QString &type, const QString &fixture, QString *error) {
	QFile file(TestSupport::sourcePath("tests/protobuf/fixtures/" + fixture + ".txtpb"));
	if (!file.open(QIODevice::ReadOnly)) {
		*error = "no fixture " + file.fileName();
		return QByteArray();
	}
	QByteArray result;
	if (!runProtoc("--encode", type, file.readAll(), &result, error)) {
		return QByteArray();
	}
	return result;
}

QString decode(const QString &type, const QByteArray &bytes) {
	QByteArray result;
	QString error;
	if (!runProtoc("--decode", type, bytes, &result, &error)) {
		return error;
	}
	return QString::fromUtf8(result);
}

} // namespace ProtocFixture
