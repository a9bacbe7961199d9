/*
 * Finds, downloads, checks and unpacks a new version of the program, and later puts the prepared
 * updater in place. UpdateChecker asks the application server on a timer and starts an
 * UpdateDownloader on a thread of its own, which writes the package to zupdates and hashes it on
 * the way. unpackUpdatePackage then checks digest and signature, decompresses, and fills
 * zupdates/temp, writing the ready mark last; checkReadyUpdate relies on that mark. The checker's
 * state lies in two pointers: a downloader with its thread means a running download, a thread
 * alone means a prepared update. Byte counters cross the threads under a mutex, results as
 * signals.
 */
#include "app/update/autoupdater.h"

#include "app/platform/pspecific_linux.h"

#include "http/cloudsession.h"
#include "http/httpsecurity.h"

#include "core/app_server_paths.h"
#include "core/elf_machine.h"
#include "core/logs.h"
#include "core/platform_folders.h"
#include "core/settings.h"
#include "core/version.h"
#include "storage/localstorage.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QThread>
#include <QUrlQuery>

#include <lzma.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include "core/openssl_lazy.h"

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The package head: signature in bytes 0 to 127, SHA-1 digest in 128 to 147, unpacked length in
// 148 to 151, little endian. The .xz data starts at 152. Both the downloader's running digest and
// unpackUpdatePackage depend on these offsets.
constexpr int kHeaderSize = 152;
constexpr int kSignatureSize = 128;
constexpr int kDigestOffset = 128;
constexpr int kDigestSize = 20;
constexpr int kLengthOffset = 148;
// How often a download that failed for want of disk space looks at the free space, and what it
// wants free beyond the package and its unpacked files.
constexpr int kSpacePollMs = 30000;
constexpr qint64 kSpaceMarginBytes = 1024 * 1024;
// A transfer that receives nothing for this long fails.
constexpr int kTransferTimeoutMs = 60000;

const QByteArray kDefaultUpdateKey = QByteArrayLiteral(
	"-----BEGIN RSA PUBLIC KEY-----\n"
	"MIGJAoGBANAUkeqkI9SQMDCfIGyxyPwxcVBlE4BzxZaQ2CTEs6cNUxzRjtMajr3g\n"
	"RWd0NyNjI9/wcaLgv7q5DVJ+k+o7yf7o9z4HpegNNPTBN41c50pcpD2wYyoSrRbk\n"
	"JxaRZJVpbCyFWs8GqxxDSmXpaDvVgnjvo249CIbZYHwYbdxt+XHXAgMBAAE=\n"
	"-----END RSA PUBLIC KEY-----");

// A package of a desktop client is tens of megabytes; this leaves room, not a way to fill the disk.
constexpr qint64 kDefaultMaxPackageBytes = 256 * 1024 * 1024;
// What a package is read and written in.
constexpr qint64 kPackagePiece = 1024 * 1024;

// Applied several times: to the length a reply declares, to the bytes as they arrive, and to the
// finished file before it is unpacked.
qint64 gMaxPackageBytes = kDefaultMaxPackageBytes;

// Both keys start out the same. The second one is tried only by a dev build, after the first has
// not matched.
QByteArray gUpdateReleaseKey = kDefaultUpdateKey;
QByteArray gUpdateDevKey = kDefaultUpdateKey;

// A failed package leaves nothing of the update behind.
bool unpackError(const QString &workingDir, const QString &text) {
	// Returns false in every case, so that a caller can log, clean up and leave with one return
	// statement. The path is joined without a separator, so workingDir must end with a slash. The
	// downloaded package goes too, as it lies in the same folder.
	PEXI_LOG_ERROR(text);
	psDeleteDirectory(workingDir + QStringLiteral("zupdates"));
	return false;
}

QString lzmaInitErrorText(lzma_ret code) {
	switch (code) {
	case LZMA_MEM_ERROR: return QStringLiteral("Memory allocation failed");
	case LZMA_OPTIONS_ERROR: return QStringLiteral("Specified preset is not supported");
	case LZMA_UNSUPPORTED_CHECK: return QStringLiteral("Specified integrity check is not supported");
	default: return QStringLiteral("Unknown error, possibly a bug");
	}
}

QString lzmaDecodeErrorText(lzma_ret code) {
	switch (code) {
	case LZMA_MEM_ERROR: return QStringLiteral("Memory allocation failed");
	case LZMA_FORMAT_ERROR: return QStringLiteral("The input data is not in the .xz format");
	case LZMA_OPTIONS_ERROR: return QStringLiteral("Unsupported compression options");
	case LZMA_DATA_ERROR: return QStringLiteral("Compressed file is corrupt");
	case LZMA_BUF_ERROR: return QStringLiteral("Compressed data is truncated or otherwise corrupt");
	default: return QStringLiteral("Unknown error, possibly a bug");
	}
}

// Lets a unique_ptr own an OpenSSL key, so that each return path of verifyDigest frees it.
struct PkeyDeleter {
	void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using PkeyPointer = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// The PKCS#1 RSA public key of a PEM text; null when it is none.
PkeyPointer readPublicKey(const QByteArray &pem) {
	// The decoder keeps the address of this variable and stores the key there on success, so the
	// variable has to outlive the context.
	EVP_PKEY *key = nullptr;
	const auto context = OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA",
		OSSL_KEYMGMT_SELECT_PUBLIC_KEY, nullptr, nullptr);
	if (!context) {
		return nullptr;
	}
	// The decoder advances the pointer and lowers the size as it reads, hence these local copies.
	auto data = reinterpret_cast<const unsigned char *>(pem.constData());
	auto size = size_t(pem.size());
	const auto ok = OSSL_DECODER_from_data(context, &data, &size);
	OSSL_DECODER_CTX_free(context);
	if (!ok) {
		// The key may still be null here, which EVP_PKEY_free accepts.
		EVP_PKEY_free(key);
		return nullptr;
	}
	return PkeyPointer(key);
}

// 1 when signature is the PKCS#1 v1.5 signature of the SHA-1 digest by key, 0 when not, -1 when
// the key cannot be read.
int verifyDigest(const QByteArray &pem, const unsigned char *digest, const unsigned char *signature) {
	const auto key = readPublicKey(pem);
	if (!key) {
		return -1;
	}
	const auto context = EVP_PKEY_CTX_new(key.get(), nullptr);
	auto result = 0;
	// These calls report failure as zero or as a negative number, so each is compared with > 0.
	// Naming the digest algorithm makes the check cover the SHA-1 identifier inside the PKCS#1
	// padding and not just the 20 bytes. A context that cannot be made or set up leaves the result
	// 0, the same as a signature that does not match.
	if (context
		&& EVP_PKEY_verify_init(context) > 0
		&& EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0
		&& EVP_PKEY_CTX_set_signature_md(context, EVP_sha1()) > 0) {
		result = (EVP_PKEY_verify(context, signature, kSignatureSize, digest, kDigestSize) == 1) ? 1 : 0;
	}
	EVP_PKEY_CTX_free(context);
	return result;
}

// A file name from a package may only name a place below the prepared folder.
bool safePackageName(const QString &name) {
	// A zero character would cut the name short once it reaches the system calls, so the name
	// checked would not be the one opened.
	if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains(QChar(0))) {
		return false;
	}
	// Splitting turns a doubled or trailing slash into an empty part: "a//b" and "a/" are refused,
	// and so is "a/../b" for its middle part. A name such as "..a" passes, since whole parts are
	// compared.
	const auto parts = name.split('/');
	for (const auto &part : parts) {
		if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
			return false;
		}
	}
	return true;
}

// Appends the lowest byte first, whatever the machine's own byte order: 20218 is 0x4EFA and
// becomes FA 4E 00 00.
void writeLittleEndian(QByteArray &to, quint32 value) {
	for (int i = 0; i < 4; ++i) {
		to.append(char((value >> (8 * i)) & 0xFF));
	}
}

// The caller must provide four readable bytes.
quint32 readLittleEndian(const char *from) {
	quint32 result = 0;
	for (int i = 0; i < 4; ++i) {
		// Without the cast to uchar a byte of 0x80 or more could be negative as a char, and
		// widening it would set all the higher bits of the result.
		result |= quint32(uchar(from[i])) << (8 * i);
	}
	return result;
}

// The client and the updater must be programs of this machine, and so must every other program
// or library the package carries: a package made for another processor, installed, would leave
// programs that cannot run here. Empty when the file may be installed, else why not.
QString foreignProgramError(const QString &name, const QByteArray &head) {
	// Three outcomes: an ELF file of this machine passes, one of another machine is refused under
	// any name, and a file that is no ELF is refused only under the two program names. Other data
	// files therefore pass.
	const auto own = ElfMachine::running();
	ElfMachine::Kind kind;
	const auto elf = ElfMachine::read(head, &kind);
	if (elf && kind == own) {
		return QString();
	} else if (elf) {
		// Giving all the strings to one arg call fills the markers in a single pass, so a package
		// name that itself contains "%2" is not expanded.
		return QStringLiteral("Update Error: '%1' in update is for %2, not for this %3 machine")
			.arg(name, ElfMachine::name(kind), ElfMachine::name(own));
	} else if (name == QLatin1String("pexichat") || name == QLatin1String("Updater")) {
		return QStringLiteral("Update Error: '%1' in update is no program for this %2 machine")
			.arg(name, ElfMachine::name(own));
	}
	return QString();
}

// Whether digest is the one the package head carries.
bool sameDigest(const QByteArray &digest, const QByteArray &head) {
	// The sizes are compared first, so a head that is too short counts as a mismatch instead of
	// being read past its end.
	return digest.size() == kDigestSize && head.size() >= kDigestOffset + kDigestSize
		&& memcmp(digest.constData(), head.constData() + kDigestOffset, kDigestSize) == 0;
}

// Whether a write of wanted bytes to file failed for want of disk space: the system says so, or
// (a write cut short reports no error) the disk has less free than was to be written.
bool outOfSpace(const QFileDevice &file, qint64 wanted) {
	// Callers ask before they close the file, because closing can reset error().
	if (file.error() == QFileDevice::ResourceError) {
		return true;
	}
	// The folder's disk is asked, as free space belongs to the file system that holds the file. A
	// wanted size of 0 is raised to 1, so that a completely full disk still counts as out of
	// space.
	const QStorageInfo storage(QFileInfo(file.fileName()).absolutePath());
	return storage.isValid() && storage.bytesAvailable() < qMax(wanted, qint64(1));
}

QString updatesFolder(const QString &workingDir) {
	return workingDir + QStringLiteral("zupdates");
}

} // namespace

QByteArray cUpdateReleaseKey() {
	return gUpdateReleaseKey;
}

QByteArray cUpdateDevKey() {
	return gUpdateDevKey;
}

// The text is not checked here; a key that cannot be read shows when a package is verified, where
// it ends the update with a log line of its own.
void cSetUpdateReleaseKey(const QByteArray &pem) {
	gUpdateReleaseKey = pem;
}

void cSetUpdateDevKey(const QByteArray &pem) {
	gUpdateDevKey = pem;
}

QString updateVersionText(uint32 version) {
	// Two decimal digits each for the minor and the patch number, as the program's own 20218 is
	// 2.2.18 (and the sign-up form sends it as 020218).
	const auto major = version / 10000;
	const auto minor = (version % 10000) / 100;
	const auto patch = version % 100;
	// A zero patch is left out and a zero minor is kept: 20200 gives "2.2" and 30000 gives "3.0".
	return patch
		? QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch)
		: QStringLiteral("%1.%2").arg(major).arg(minor);
}

UpdateServer UpdateServer::current() {
	UpdateServer result;
	result.host = cloudFile::appServerHost();
	const auto port = cloudFile::appServerPort();
	// A port of 0 stands for none configured. Filling in 443 here lets isOriginOf compare ports
	// directly.
	result.port = port ? port : 443;
	return result;
}

// Decides whether the login token goes along with a request, so scheme, host and port must all
// match. An address without a port counts as 443. The test for an empty host keeps an unset server
// from matching an address that has no host.
bool UpdateServer::isOriginOf(const QUrl &url) const {
	return !host.isEmpty()
		&& url.scheme() == QLatin1String("https")
		&& url.host().compare(host, Qt::CaseInsensitive) == 0
		&& url.port(443) == port;
}

QUrl UpdateServer::origin() const {
	QUrl result;
	result.setScheme(QStringLiteral("https"));
	result.setHost(host);
	result.setPort(port);
	return result;
}

qint64 maxUpdatePackageBytes() {
	return gMaxPackageBytes;
}

void setMaxUpdatePackageBytes(qint64 bytes) {
	gMaxPackageBytes = bytes;
}

// Turns a downloaded package into a prepared folder. The order matters: digest and signature come
// before any decompressing, the records are checked before any is written, and the ready mark
// comes last. On failure the whole zupdates folder is gone. noSpace may be null; it is only ever
// set to true, so the caller has to start it at false.
bool unpackUpdatePackage(const QString &packagePath, const QString &workingDir, bool *noSpace) {
	QFile input(packagePath);
	if (!input.open(QIODevice::ReadOnly)) {
		return unpackError(workingDir, QStringLiteral("Update Error: cant read updates file!"));
	}
	// Nothing is read whole: the package is checked and decompressed a piece at a time.
	const auto packageSize = input.size();
	// A file of exactly 152 bytes has a head and no content, which the check refuses along with
	// anything shorter.
	const auto compressedLength = packageSize - kHeaderSize;
	if (compressedLength <= 0) {
		return unpackError(workingDir, QStringLiteral("Update Error: bad compressed size: %1").arg(packageSize));
	} else if (packageSize > maxUpdatePackageBytes()) {
		return unpackError(workingDir, QStringLiteral("Update Error: package of %1 bytes is larger than %2")
			.arg(packageSize).arg(maxUpdatePackageBytes()));
	}

	const auto tempDir = updatesFolder(workingDir) + QStringLiteral("/temp");
	const auto readyPath = tempDir + QStringLiteral("/ready");
	// An earlier temp folder goes first: its ready mark would otherwise vouch for files of this
	// package that are only half written. The check that follows makes sure that the removal
	// worked.
	psDeleteDirectory(tempDir);
	if (QDir(tempDir).exists() || QFileInfo::exists(readyPath)) {
		return unpackError(workingDir, QStringLiteral("Update Error: cant clear zupdates/temp dir!"));
	}

	const auto head = input.read(kHeaderSize);
	if (head.size() != kHeaderSize) {
		return unpackError(workingDir, QStringLiteral("Update Error: cant read updates file!"));
	}
	// Points into head, which must stay unchanged while the signature checks use it.
	const auto bytes = reinterpret_cast<const unsigned char *>(head.constData());
	QCryptographicHash hash(QCryptographicHash::Sha1);
	// The digest covers the four length bytes and all the compressed data. Signature and digest
	// are left out, as neither can cover itself. The downloader skips the same 148 bytes.
	hash.addData(head.constData() + kLengthOffset, kHeaderSize - kLengthOffset);
	QByteArray piece(int(kPackagePiece), Qt::Uninitialized);
	// read gives 0 at the end and -1 on an error, and both end the loop. The position check after
	// it tells the two apart.
	for (qint64 read = 0; (read = input.read(piece.data(), piece.size())) > 0;) {
		hash.addData(piece.constData(), int(read));
	}
	if (input.pos() != packageSize) {
		return unpackError(workingDir, QStringLiteral("Update Error: cant read updates file!"));
	}
	if (!sameDigest(hash.result(), head)) {
		return unpackError(workingDir, QStringLiteral("Update Error: bad SHA1 hash of update file!"));
	}
	// The signature is checked against the digest in the head, which is sound only because that
	// digest has just been compared with the file's contents.
	auto verified = verifyDigest(cUpdateReleaseKey(), bytes + kDigestOffset, bytes);
	if (verified < 0) {
		return unpackError(workingDir, QStringLiteral("Update Error: cant read public rsa key!"));
	} else if (!verified) {
		// A dev build gets a second try with the dev key. A release key that cannot be read has
		// already ended the update above, for dev builds too.
		if (!cDevVersion()) {
			return unpackError(workingDir, QStringLiteral("Update Error: bad RSA signature of update file!"));
		}
		verified = verifyDigest(cUpdateDevKey(), bytes + kDigestOffset, bytes);
		if (verified < 0) {
			return unpackError(workingDir, QStringLiteral("Update Error: cant read public rsa key!"));
		} else if (!verified) {
			return unpackError(workingDir, QStringLiteral("Update Error: bad RSA signature of update file!"));
		}
	}

	// Read as a signed number, so a value with its top bit set turns negative and gives an empty
	// buffer. Such a package is refused at the latest when no version can be read from the
	// content.
	const auto declaredLength = qint32(readLittleEndian(head.constData() + kLengthOffset));
	QByteArray content(qMax(declaredLength, 0), Qt::Uninitialized);

	lzma_stream stream = LZMA_STREAM_INIT;
	// LZMA_CONCATENATED accepts several .xz streams in a row. With it the decoder reports the end
	// of the stream only once it is told LZMA_FINISH. UINT64_MAX sets no memory limit.
	const auto init = lzma_stream_decoder(&stream, UINT64_MAX, LZMA_CONCATENATED);
	if (init != LZMA_OK) {
		return unpackError(workingDir, QStringLiteral("Error initializing the decoder: %1 (error code %2)")
			.arg(lzmaInitErrorText(init)).arg(int(init)));
	}
	// The digest loop left the position at the end of the file, so it goes back to the first
	// compressed byte.
	input.seek(kHeaderSize);
	stream.next_out = reinterpret_cast<uint8_t *>(content.data());
	stream.avail_out = size_t(content.size());
	auto decoded = LZMA_OK;
	auto atEnd = false;
	while (decoded == LZMA_OK) {
		// Refilled only when the last piece is used up, since next_in points into that same
		// buffer. Once atEnd is set no further input is added, as liblzma requires after
		// LZMA_FINISH. A failed read also counts as the end and shows later in the bytes left.
		if (!stream.avail_in && !atEnd) {
			const auto read = input.read(piece.data(), piece.size());
			stream.next_in = reinterpret_cast<const uint8_t *>(piece.constData());
			stream.avail_in = size_t(qMax(read, qint64(0)));
			atEnd = (read <= 0) || input.atEnd();
		}
		const auto inBefore = stream.avail_in;
		const auto outBefore = stream.avail_out;
		decoded = lzma_code(&stream, atEnd ? LZMA_FINISH : LZMA_RUN);
		// A call that moved neither counter would achieve nothing if repeated. The exception is a
		// drained piece with more of the file to come: there the loop goes on and refills.
		if (decoded == LZMA_OK && stream.avail_in == inBefore && stream.avail_out == outBefore
			&& (stream.avail_in || atEnd)) {
			break; // the content is full while compressed bytes are left, or the input ended early
		}
	}
	// Adds what the decoder has not taken to what was never read from the file. For a package of
	// 3000152 bytes whose content fills up with 1000 bytes of the second piece left, the position
	// is 2097304 and the sum is 1000 + 902848 = 903848. It has to be computed before the file is
	// closed, as closing resets the position.
	const auto leftIn = qint64(stream.avail_in) + (packageSize - input.pos());
	const auto leftOut = stream.avail_out;
	lzma_end(&stream);
	input.close();
	// Input and output must both come out at exactly zero, so the declared length has to equal the
	// unpacked length. These two checks come before the decoder's code, so a corrupt stream that
	// stops halfway is usually reported as bytes left over.
	if (leftIn) {
		return unpackError(workingDir, QStringLiteral("Error in decompression, %1 bytes left in _in of %2 whole.")
			.arg(leftIn).arg(compressedLength));
	} else if (leftOut) {
		return unpackError(workingDir, QStringLiteral("Error in decompression, %1 bytes free left in _out of %2 whole.")
			.arg(leftOut).arg(declaredLength));
	} else if (decoded != LZMA_OK && decoded != LZMA_STREAM_END) {
		return unpackError(workingDir, QStringLiteral("Error in decompression: %1 (error code %2)")
			.arg(lzmaDecodeErrorText(decoded)).arg(int(decoded)));
	}

	QBuffer buffer(&content);
	buffer.open(QIODevice::ReadOnly);
	QDataStream data(&buffer);
	// The stream version fixes how strings and byte arrays are encoded, so it is part of the
	// package format and must not follow the Qt release in use. The content holds a version, a
	// record count, and per record a name, a size, the bytes and an executable flag. Its integers
	// are big endian, unlike the length in the head.
	data.setVersion(QDataStream::Qt_5_1);
	data.setByteOrder(QDataStream::BigEndian);

	quint32 version = 0;
	data >> version;
	if (data.status() != QDataStream::Ok) {
		return unpackError(workingDir, QStringLiteral("Update Error: cant read version from downloaded stream, status: %1").arg(data.status()));
	}
	// An equal version is refused as well, so a package can neither reinstall nor downgrade the
	// program. A number too large for qint32 turns negative and is refused here too.
	if (qint32(version) <= AppVersion) {
		return unpackError(workingDir, QStringLiteral("Update Error: downloaded version %1 is not greater, than mine %2")
			.arg(version).arg(AppVersion));
	}
	quint32 count = 0;
	data >> count;
	if (data.status() != QDataStream::Ok) {
		return unpackError(workingDir, QStringLiteral("Update Error: cant read files count from downloaded stream, status: %1").arg(data.status()));
	}
	if (!count) {
		return unpackError(workingDir, QStringLiteral("Update Error: update is empty!"));
	}
	// Every record is read and checked before the first one is written: a package refused for its
	// last record leaves nothing written, not even the prepared folder.
	const auto records = buffer.pos();
	// The count is not compared with the content's size; one that is too high runs past the last
	// record and fails on the stream's status.
	for (quint32 i = 0; i < count; ++i) {
		QString name;
		quint32 size = 0;
		QByteArray bytes;
		bool executable = false;
		data >> name >> size >> bytes >> executable;
		if (data.status() != QDataStream::Ok) {
			return unpackError(workingDir, QStringLiteral("Update Error: cant read file from downloaded stream, status: %1").arg(data.status()));
		}
		// The size is stored twice, once as a field and once with the byte array. The writing loop
		// compares against the field, so the two must agree.
		if (quint32(bytes.size()) != size) {
			return unpackError(workingDir, QStringLiteral("Update Error: bad file size %1 not matching data size %2").arg(size).arg(bytes.size()));
		}
		// The signature proves where the package comes from, not that its names stay inside the
		// prepared folder.
		if (!safePackageName(name)) {
			return unpackError(workingDir, QStringLiteral("Update Error: bad file name '%1' in update").arg(name));
		}
		// Only the first bytes are handed over, which is enough to identify a program.
		const auto foreign = foreignProgramError(name, bytes.left(ElfMachine::kHeaderBytes));
		if (!foreign.isEmpty()) {
			return unpackError(workingDir, foreign);
		}
	}

	QDir().mkpath(QDir(tempDir).absolutePath());
	// The second pass reads the same bytes from memory that the first pass accepted, so neither
	// stream status nor names are checked again. A check added to one record belongs in the first
	// pass.
	buffer.seek(records);
	for (quint32 i = 0; i < count; ++i) {
		QString name;
		quint32 size = 0;
		QByteArray bytes;
		bool executable = false;
		data >> name >> size >> bytes >> executable;
		const auto target = tempDir + '/' + name;
		// A name may contain folders, so its parent folder is made first. mkpath also returns true
		// when the folder is already there.
		if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
			return unpackError(workingDir, QStringLiteral("Update Error: cant mkpath for file '%1'").arg(target));
		}
		QFile file(target);
		if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
			return unpackError(workingDir, QStringLiteral("Update Error: cant open file '%1' for writing").arg(target));
		}
		// What stays in the file's buffer is written by the flush: a full disk shows there.
		if (file.write(bytes) != qint64(size) || !file.flush()) {
			// Asked before the file is closed and before unpackError deletes it, while the error
			// and the path still mean something.
			if (noSpace && outOfSpace(file, bytes.size())) {
				*noSpace = true;
			}
			file.close();
			return unpackError(workingDir, QStringLiteral("Update Error: cant write file '%1'").arg(target));
		}
		file.close();
		// Adds the execute bits to the permissions the file was created with and leaves the others
		// alone.
		if (executable) {
			file.setPermissions(file.permissions()
				| QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther);
		}
	}

	// The result is ignored because a record may already have created this folder. If it is really
	// missing, opening the version file fails.
	QDir().mkdir(tempDir + QStringLiteral("/zdata"));
	const auto versionPath = tempDir + QStringLiteral("/zdata/version");
	QFile versionFile(versionPath);
	if (!versionFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
		return unpackError(workingDir, QStringLiteral("Update Error: cant write version file '%1'").arg(versionPath));
	}
	// The version file holds the number, the byte length of its text and the text in four bytes
	// per character. Version 20218 reads "2.2.18", six characters, so the length is 24 and the
	// file has 32 bytes. checkReadyUpdate and takePreparedUpdate read the first four.
	const auto text = updateVersionText(version).toUcs4();
	QByteArray versionBytes;
	writeLittleEndian(versionBytes, version);
	writeLittleEndian(versionBytes, quint32(text.size() * 4));
	for (const auto unit : text) {
		writeLittleEndian(versionBytes, unit);
	}
	if (versionFile.write(versionBytes) != versionBytes.size() || !versionFile.flush()) {
		if (noSpace && outOfSpace(versionFile, versionBytes.size())) {
			*noSpace = true;
		}
		versionFile.close();
		return unpackError(workingDir, QStringLiteral("Update Error: cant write version file '%1'").arg(versionPath));
	}
	versionFile.close();

	// Written after everything else, so its existence means that the folder is complete. A run
	// that stops earlier leaves temp without the mark, and both readers of the folder then delete
	// it.
	QFile ready(readyPath);
	if (!ready.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
		return unpackError(workingDir, QStringLiteral("Update Error: cant create ready file '%1'").arg(readyPath));
	}
	if (ready.write("1", 1) < 1 || !ready.flush()) {
		if (noSpace && outOfSpace(ready, 1)) {
			*noSpace = true;
		}
		ready.close();
		return unpackError(workingDir, QStringLiteral("Update Error: cant write ready file '%1'").arg(readyPath));
	}
	ready.close();

	// The package has served its purpose once the mark exists. A failed removal does not undo the
	// prepared update.
	QFile::remove(packagePath);
	return true;
}

// Tells whether files in the folder can be replaced, which on Unix takes write and search
// permission on the folder itself.
bool programFolderWritable(const QString &folder) {
	const auto path = QFile::encodeName(QDir(folder).absolutePath());
	struct stat st = {};
	if (::access(path.constData(), W_OK | X_OK) != 0 || ::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
		return false;
	}
	if (::geteuid() != 0) {
		return true;
	}
	// For root, access() succeeds whatever the mode says, so the mode bits decide. A root-owned
	// folder with mode 0555 gives false although root could write there. In a folder of another
	// owner, a write bit for owner, group or others is enough.
	return (st.st_uid == 0) ? (st.st_mode & S_IWUSR) : (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

bool updatesInstallable() {
	const auto folder = cExeDir();
	// A package's folder is the package manager's to update, also for root, who may write there.
	const auto packaged = psProgramFolderPackaged(folder);
	const auto result = !packaged && programFolderWritable(folder);
	// Makes the log line appear once per run, while the answer itself is worked out anew on each
	// call.
	static auto told = false;
	if (!result && !told) {
		told = true;
		PEXI_LOG_INFO(QStringLiteral("Update Info: the program folder '%1' is %2, updates come from the system's package manager")
			.arg(folder, packaged ? QStringLiteral("a package's") : QStringLiteral("not writable")));
	}
	return result;
}

// Returns true once the prepared folder has passed its checks and its updater has replaced the
// installed one. Every refusal after the ready mark was found deletes the whole update folder, so
// the same update is not tried again at each start.
bool checkReadyUpdate() {
	const auto updates = updatesFolder(cWorkingDir());
	const auto prepared = updates + QStringLiteral("/temp");
	const auto readyPath = prepared + QStringLiteral("/ready");
	if (!QFileInfo::exists(readyPath)) {
		// A temp folder without the mark is an unpacking that did not finish. Plain files in
		// zupdates alone do not trigger the removal.
		if (QDir(updates + QStringLiteral("/ready")).exists() || QDir(prepared).exists()) {
			UpdateDownloader::removeUpdateFolder();
		}
		return false;
	}
	const auto versionPath = prepared + QStringLiteral("/zdata/version");
	QFile versionFile(versionPath);
	if (!versionFile.open(QIODevice::ReadOnly)) {
		PEXI_LOG_ERROR(QStringLiteral("Update Error: cant read version file '%1'").arg(versionPath));
		UpdateDownloader::removeUpdateFolder();
		return false;
	}
	const auto head = versionFile.read(4);
	versionFile.close();
	if (head.size() < 4) {
		PEXI_LOG_ERROR(QStringLiteral("Update Error: cant read version from file '%1'").arg(versionPath));
		UpdateDownloader::removeUpdateFolder();
		return false;
	}
	const auto version = qint32(readLittleEndian(head.constData()));
	// The version was compared at unpacking, but the program may have been replaced by a newer one
	// since then.
	if (version <= AppVersion) {
		PEXI_LOG_ERROR(QStringLiteral("Update Error: cant install version %1 having version %2").arg(version).arg(AppVersion));
		UpdateDownloader::removeUpdateFolder();
		return false;
	}
	// Checked again before the first file is replaced: the prepared folder may not be this
	// program's own unpacking.
	for (const auto name : { QStringLiteral("pexichat"), QStringLiteral("Updater") }) {
		// A missing program is accepted, as a package need not carry both. One that exists but
		// cannot be opened is checked with an empty head instead of being skipped.
		QFile program(prepared + '/' + name);
		if (program.exists()) {
			const auto foreign = foreignProgramError(name,
				program.open(QIODevice::ReadOnly) ? program.read(ElfMachine::kHeaderBytes) : QByteArray());
			if (!foreign.isEmpty()) {
				PEXI_LOG_ERROR(foreign);
				UpdateDownloader::removeUpdateFolder();
				return false;
			}
		}
	}
	const auto installedUpdater = cExeDir() + QStringLiteral("Updater");
	const auto preparedUpdater = prepared + QStringLiteral("/Updater");
	// A package without an updater gets a copy of the installed one, so the replacing step below
	// has a source either way. With neither at hand the update cannot be installed and is dropped.
	if (!QFileInfo::exists(preparedUpdater)) {
		if (!QFileInfo::exists(installedUpdater)
			|| !QFile::copy(installedUpdater, QFileInfo(preparedUpdater).absoluteFilePath())) {
			UpdateDownloader::removeUpdateFolder();
			return false;
		}
	}
	if (!psReplaceFile(preparedUpdater, installedUpdater)) {
		UpdateDownloader::removeUpdateFolder();
		return false;
	}
	return true;
}

UpdateDownloader::UpdateDownloader(QThread *thread, const QString &url, const QString &accessToken,
	const UpdateServer &server)
: _url(QUrl(url, QUrl::TolerantMode))
, _accessToken(accessToken)
, _server(server) {
	// Runs on the creating thread. The network manager is a member and not a child object, so it
	// has to be moved separately. With the object moved, start() runs on the download thread once
	// that thread begins.
	moveToThread(thread);
	_manager.moveToThread(thread);
	_manager.setProxy(QNetworkProxy::NoProxy);
	connect(thread, SIGNAL(started()), this, SLOT(start()));

	const auto folder = cWorkingDir() + QStringLiteral("zupdates/");
	const auto path = folder + packageNameFromUrl(url);
	QDir dir(folder);
	// Files of earlier downloads are cleared out; subfolders stay.
	if (dir.exists()) {
		const auto target = QFileInfo(path).absoluteFilePath();
		for (const auto &info : dir.entryInfoList(QDir::Files)) {
			if (info.absoluteFilePath() != target) {
				QFile::remove(info.absoluteFilePath());
			}
		}
	} else {
		dir.mkpath(QStringLiteral("."));
	}
	_outputFile.setFileName(path);
	// The file is later opened for appending, so an old one of the same name would end up in front
	// of the new data.
	if (QFileInfo::exists(path)) {
		QFile::remove(path);
	}
}

// Once _done is set, the part has already been unpacked or removed by cancel(), unpackUpdate() or
// failUpdate().
UpdateDownloader::~UpdateDownloader() {
	delete _reply;
	// Stopped before its cancel came (the program quits): the part is never resumed.
	if (!_done) {
		dropPart();
	}
}

// Must be called before the thread starts, because start() reads the path there without a lock.
void UpdateDownloader::setTestPackagePath(const QString &path) {
	_testPackagePath = path;
}

// Called from the checker's thread while the download thread writes the counter, hence the lock.
qint64 UpdateDownloader::downloadedBytes() const {
	QMutexLocker lock(&_mutex);
	return _downloaded;
}

qint64 UpdateDownloader::totalBytes() const {
	QMutexLocker lock(&_mutex);
	return _totalSize;
}

QString UpdateDownloader::packagePath() const {
	return _outputFile.fileName();
}

QString UpdateDownloader::packageNameFromUrl(const QString &url) {
	const auto match = QRegularExpression(QStringLiteral("/([^/\\?]+)(\\?|$)")).match(url);
	auto name = match.hasMatch() ? match.captured(1) : QString();
	name.remove(QRegularExpression(QStringLiteral("[^a-zA-Z0-9_\\-]")));
	if (name.isEmpty()) {
		name = QStringLiteral("zupdate-%1").arg(std::rand());
	}
	return name;
}

void UpdateDownloader::removeUpdateFolder() {
	psDeleteDirectory(cWorkingDir() + QStringLiteral("zupdates"));
}

void UpdateDownloader::start() {
	if (cTestMode() && !_testPackagePath.isEmpty() && QFileInfo::exists(_testPackagePath)) {
		// The tester's file stays where it is: a copy is checked like a download and unpacked.
		const auto folder = cWorkingDir() + QStringLiteral("zupdates/");
		const auto copy = folder + QStringLiteral("ztestpackage");
		QDir().mkpath(folder);
		// QFile::copy does not overwrite, so a copy from an earlier test has to go first.
		QFile::remove(copy);
		if (!QFile::copy(_testPackagePath, copy)) {
			PEXI_LOG_WARN(QStringLiteral("Update Error: cant copy the test package"));
			failUpdate();
			return;
		}
		_outputFile.setFileName(copy);
		unpackUpdate();
		return;
	}
	sendRequest();
}

// Used for the first request and again for each redirect, so whether the token goes along is
// decided anew for each address. Redirects are left to followRedirect, which checks each target.
void UpdateDownloader::sendRequest() {
	QNetworkRequest request(_url);
	cloudFile::applySecureTls(request);
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
	request.setTransferTimeout(kTransferTimeoutMs);
	// The token is the user's login: only the application server over verified HTTPS gets it. It
	// and the server were taken on the GUI thread when this download was made.
	if (!_accessToken.isEmpty() && _server.isOriginOf(_url)) {
		request.setRawHeader("X-Access-Token", _accessToken.toUtf8());
	}
	dropReply();
	_reply = _manager.get(request);
	// The network layer stops reading when this much waits: the package goes to its file as it
	// comes, not into memory.
	_reply->setReadBufferSize(kReadBufferBytes);
	connect(_reply, SIGNAL(metaDataChanged()), this, SLOT(partMetaGot()));
	connect(_reply, SIGNAL(readyRead()), this, SLOT(partData()));
	connect(_reply, SIGNAL(downloadProgress(qint64,qint64)), this, SLOT(partProgress(qint64,qint64)));
	connect(_reply, SIGNAL(finished()), this, SLOT(partFinished()));
}

void UpdateDownloader::dropReply() {
	if (_reply) {
		// Disconnected before the abort, because abort() emits finished() at once and would run
		// partFinished() in the middle of this. deleteLater is needed as the call often comes from
		// a slot of this very reply.
		_reply->disconnect(this);
		_reply->abort();
		_reply->deleteLater();
		_reply = nullptr;
	}
}

void UpdateDownloader::cancel() {
	_done = true;
	dropReply();
	dropPart();
}

// File, head, digest and counters describe the same bytes and have to be reset together. After a
// redirect a leftover in one of them would make the next package fail its checks. The tester's own
// file is spared.
void UpdateDownloader::dropPart() {
	_outputFile.close();
	if (!_outputFile.fileName().isEmpty() && _outputFile.fileName() != _testPackagePath) {
		_outputFile.remove();
	}
	_head.clear();
	_hash.reset();
	QMutexLocker lock(&_mutex);
	_downloaded = 0;
	_totalSize = 0;
}

qint64 UpdateDownloader::declaredLength() const {
	if (!_reply) {
		return -1;
	}
	for (const auto &pair : _reply->rawHeaderPairs()) {
		if (QString::fromUtf8(pair.first).toLower() != QLatin1String("content-range")) {
			continue;
		}
		const auto match = QRegularExpression(QStringLiteral("/(\\d+)([^\\d]|$)")).match(QString::fromUtf8(pair.second));
		if (match.hasMatch()) {
			return match.captured(1).toLongLong();
		}
	}
	const auto length = _reply->header(QNetworkRequest::ContentLengthHeader);
	return length.isValid() ? length.toLongLong() : -1;
}

bool UpdateDownloader::followRedirect(const QString &location) {
	if (location.isEmpty()) {
		return false;
	}
	// A relative location is resolved against the address that sent it.
	const auto target = _url.resolved(QUrl(location, QUrl::TolerantMode));
	// Counts over the whole download, so a loop of redirects ends after kMaxRedirects hops.
	if (++_redirects > kMaxRedirects) {
		PEXI_LOG_ERROR(QStringLiteral("Update Error: too many redirects"));
		return false;
	}
	// Once the address is https it must stay https. From http a redirect may lead to either
	// scheme.
	if (!target.isValid()
		|| (target.scheme() != QLatin1String("https") && target.scheme() != QLatin1String("http"))
		|| (_url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https"))) {
		PEXI_LOG_ERROR(QStringLiteral("Update Error: refused redirect to '%1'").arg(target.toString()));
		return false;
	}
	// Returning false leaves _url and the part untouched, and reporting the failure is up to the
	// caller.
	_url = target;
	dropPart();
	sendRequest();
	return true;
}

// Runs when the headers are in, so redirects, bad statuses and oversized packages end here before
// their body is written.
void UpdateDownloader::partMetaGot() {
	if (!_reply) {
		return;
	}
	const auto status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
	if (status.isValid()) {
		const auto code = status.toInt();
		if (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) {
			// Both forms are read before dropReply() gives the reply up. The raw header is
			// preferred and the parsed one is the fallback.
			const auto location = _reply->header(QNetworkRequest::LocationHeader).toUrl().toString();
			const auto raw = QString::fromUtf8(_reply->rawHeader("Location"));
			if (location.isEmpty() && raw.isEmpty()) {
				PEXI_LOG_ERROR(QStringLiteral("Update Error: Bad HTTP status received in partFinished(): %1, and QNetworkRequest::LocationHeader is invalid").arg(code));
				dropReply();
				return failUpdate();
			}
			dropReply();
			if (!followRedirect(raw.isEmpty() ? location : raw)) {
				failUpdate();
			}
			return;
		} else if (code != 200 && code != 206 && code != 416) {
			PEXI_LOG_ERROR(QStringLiteral("Update Error: Bad HTTP status received in partFinished(): %1").arg(code));
			dropReply();
			return failUpdate();
		}
	}
	const auto declared = declaredLength();
	if (declared > maxUpdatePackageBytes()) {
		PEXI_LOG_ERROR(QStringLiteral("Update Error: package of %1 bytes is larger than %2")
			.arg(declared).arg(maxUpdatePackageBytes()));
		dropReply();
		return failUpdate();
	}
	if (declared >= 0) {
		qint64 downloaded = 0;
		{
			QMutexLocker lock(&_mutex);
			_totalSize = declared;
			downloaded = _downloaded;
		}
		// Emitted after the lock is released: a directly connected slot that calls
		// downloadedBytes() would otherwise block on the mutex.
		emit progress(downloaded, declared);
	}
}

void UpdateDownloader::partData() {
	if (_reply && !takeData()) {
		dropReply();
		failUpdate();
	}
}

// Moves what has arrived into the file and the digest. Returns false only on a failure; nothing to
// read is fine, and the body of a 416 answer is skipped because it is no package.
bool UpdateDownloader::takeData() {
	const auto status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	if (status == 416 || !_reply->bytesAvailable()) {
		return true;
	}
	if (!_outputFile.isOpen() && !_outputFile.open(QIODevice::Append)) {
		PEXI_LOG_ERROR(QStringLiteral("Update Error: Could not open output file '%1' for appending").arg(_outputFile.fileName()));
		return false;
	}
	qint64 downloaded = 0, total = 0;
	{
		QMutexLocker lock(&_mutex);
		downloaded = _downloaded;
		// A total of 0 means that no length has been declared, and -1 turns the check against it
		// off. The general size limit still applies.
		total = _totalSize ? _totalSize : -1;
	}
	QByteArray piece;
	while (_reply->bytesAvailable() > 0) {
		piece = _reply->read(kPackagePiece);
		if (piece.isEmpty()) {
			break;
		}
		// Checked before the write, so the file does not grow past the limit even when the server
		// declares no length.
		if (downloaded + piece.size() > maxUpdatePackageBytes() || (total >= 0 && downloaded + piece.size() > total)) {
			PEXI_LOG_ERROR(QStringLiteral("Update Error: package larger than %1 bytes")
				.arg(total >= 0 ? qMin(total, maxUpdatePackageBytes()) : maxUpdatePackageBytes()));
			return false;
		}
		if (_outputFile.write(piece) != piece.size()) {
			PEXI_LOG_ERROR(QStringLiteral("Update Error: Could not write output file '%1'").arg(_outputFile.fileName()));
			// Remembered for failUpdate(), which passes it on so that the checker can wait for
			// free space.
			_noSpace = outOfSpace(_outputFile, piece.size());
			return false;
		}
		// The head stays for the check at the end; the digest covers what follows the signature
		// and the digest itself.
		if (downloaded < kHeaderSize) {
			// The head may arrive in several pieces: with 100 bytes already there, a piece of 60
			// adds min(52, 60) = 52 and completes the 152.
			_head.append(piece.constData(), int(qMin(kHeaderSize - downloaded, qint64(piece.size()))));
		}
		// The part of this piece that lies in front of byte 148. With 100 bytes already there and
		// a piece of 60 it is 48, so the last 12 are hashed. A first piece of 100 bytes is skipped
		// whole, and past byte 148 the difference is negative and becomes 0.
		const auto skip = int(qBound(qint64(0), kLengthOffset - downloaded, qint64(piece.size())));
		_hash.addData(piece.constData() + skip, piece.size() - skip);
		downloaded += piece.size();
	}
	{
		QMutexLocker lock(&_mutex);
		_downloaded = downloaded;
	}
	emit progress(downloaded, total);
	return true;
}

void UpdateDownloader::partProgress(qint64 got, qint64 total) {
	if (!_reply) {
		return;
	}
	qDebug() << QStringLiteral("Update Info: part %1 of %2").arg(got).arg(total);
}

// Bytes may still be waiting when the reply ends, so they are taken first. That step can fail and
// drop the reply, hence the second check for null.
void UpdateDownloader::partFinished() {
	if (!_reply) {
		return;
	}
	// Also a download of unknown length is complete only here, when the reply has ended.
	partData();
	if (!_reply) {
		return;
	}
	// These come from the reply and must be read before dropReply() clears it.
	const auto error = _reply->error();
	const auto status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	const auto declared = declaredLength();
	dropReply();
	// Data still in the file's buffer is written here, so a full disk may show only now.
	if (_outputFile.isOpen() && !_outputFile.flush()) {
		PEXI_LOG_ERROR(QStringLiteral("Update Error: Could not write output file '%1'").arg(_outputFile.fileName()));
		_noSpace = outOfSpace(_outputFile, 1);
		return failUpdate();
	}
	_outputFile.close();
	// Qt reports a 416 as a reply error as well, hence the exemption.
	if (error != QNetworkReply::NoError && status != 416) {
		PEXI_LOG_ERROR(QStringLiteral("Update Error: failed to download part starting from %1, error %2")
			.arg(downloadedBytes()).arg(int(error)));
		// Never resumed: a part left behind would only take room.
		failUpdate();
		return;
	}
	if (status != 416) {
		// Checked here, as it was computed while the package was written: a package that is cut
		// short or not the one its head names is not read again.
		const auto received = downloadedBytes();
		if (declared >= 0 && received != declared) {
			PEXI_LOG_ERROR(QStringLiteral("Update Error: package of %1 bytes ended after %2").arg(declared).arg(received));
			return failUpdate();
		} else if (received > kHeaderSize && !sameDigest(_hash.result(), _head)) {
			PEXI_LOG_ERROR(QStringLiteral("Update Error: bad SHA1 hash of update file!"));
			return failUpdate();
		}
	}
	unpackUpdate();
}

void UpdateDownloader::unpackUpdate() {
	_done = true;
	if (unpackUpdatePackage(_outputFile.fileName(), cWorkingDir(), &_noSpace)) {
		emit ready();
	} else {
		failUpdate();
	}
}

// The common end of each failure on the download thread. The size is taken before dropPart() sets
// the counters to zero, and the signal goes out after the files are gone.
void UpdateDownloader::failUpdate() {
	_done = true;
	qint64 need = 0;
	{
		QMutexLocker lock(&_mutex);
		need = qMax(_totalSize, _downloaded);
	}
	dropPart();
	removeUpdateFolder();
	emit failed(_noSpace, need);
}

UpdateChecker::UpdateChecker(QObject *parent) : QObject(parent) {
	connect(&_timer, SIGNAL(timeout()), this, SLOT(startUpdateCheck()));
	_spaceTimer.setInterval(kSpacePollMs);
	connect(&_spaceTimer, &QTimer::timeout, this, &UpdateChecker::pollSpace);
}

// A nonzero _spaceWanted is the waiting state; the poll timer runs along with it.
bool UpdateChecker::waitsForSpace() const {
	return _spaceWanted > 0;
}

void UpdateChecker::setSpacePollMs(int ms) {
	_spaceTimer.setInterval(ms);
}

// Asks the disk of the working folder and goes on when there is enough room, then forces a check
// regardless of the schedule. The waiting state is cleared first, so the check starts as an
// ordinary one.
void UpdateChecker::pollSpace() {
	const QStorageInfo storage(cWorkingDir());
	// A disk whose free space cannot be read is tried again all the same.
	const auto free = storage.isValid() ? storage.bytesAvailable() : -1;
	if (free >= 0 && free < _spaceWanted) {
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("Update Info: %1 bytes free again, checking for the update").arg(free));
	_spaceTimer.stop();
	_spaceWanted = 0;
	startUpdateCheck(false, true);
}

// stopUpdate() leaves the thread that marks a prepared update in place; the second call deletes
// it. Waiting for a thread that never ran returns at once.
UpdateChecker::~UpdateChecker() {
	stopUpdate();
	dropDownloader();
}

// 0 is idle, 1 a running download and 2 a prepared update. In states 1 and 2 the thread is set,
// and startUpdateCheck() then looks for nothing new.
int32 UpdateChecker::updatingState() const {
	return _thread ? (_downloader ? 1 : 2) : 0;
}

// Capped at the largest int32, so a larger count does not turn negative. Without a download it is
// 0.
int32 UpdateChecker::updatingReady() const {
	return _downloader ? int32(qMin(_downloader->downloadedBytes(), qint64(INT32_MAX))) : 0;
}

int32 UpdateChecker::updatingSize() const {
	return _downloader ? int32(qMin(_downloader->totalBytes(), qint64(INT32_MAX))) : 0;
}

QString UpdateChecker::releaseNotes() const {
	return _releaseNotes;
}

QUrl UpdateChecker::checkUrl() const {
	auto url = UpdateServer::current().origin();
	url.setPath(Pexi_app_server::AppUpgrade);
	QUrlQuery query;
	query.addQueryItem(QStringLiteral("device_type"), cUpdateDeviceType());
	query.addQueryItem(QStringLiteral("module"), cUpdatePlatform());
	query.addQueryItem(QStringLiteral("current_version"), QString::fromLatin1(AppVersionStr));
	query.addQueryItem(QStringLiteral("serial_number"), cCurrentDevMode().isEmpty() ? cAppDevMode() : cCurrentDevMode());
	if (cDevVersion()) {
		query.addQueryItem(QStringLiteral("dev"), QStringLiteral("1"));
	}
	url.setQuery(query);
	return url;
}

// Seconds until the next check, between one and nearly two base intervals after the last one, so
// that clients do not all ask at the same time. Zero or less means overdue. Each call draws a new
// random share, so two calls in a row can differ.
int32 UpdateChecker::scheduleDelay() const {
	return cLastUpdateCheck() + kBaseInterval + (std::rand() % kBaseInterval) - serverUnixtime();
}

// Either sends a check or sets the timer for the next one. forceCheck sends at once; forceWait
// skips the search for leftover files and is used to set the timer again after a check.
void UpdateChecker::startUpdateCheck(bool forceWait, bool forceCheck) {
	_timer.stop();
	if (_spaceWanted) {
		// Asked for now (the about box's check makes it due): the wait for space ends here.
		const auto delay = scheduleDelay();
		// While waiting for space, a check that is not yet due changes nothing, and the poll timer
		// goes on.
		if (!forceCheck && delay > 0 && delay <= kMaxPlausibleDelay) {
			return;
		}
		_spaceTimer.stop();
		_spaceWanted = 0;
	}
	// Where the package manager owns the programs, an update downloaded here could never be
	// installed: none is looked for.
	if (_thread || _reply || !cAutoUpdate() || !updatesInstallable()) {
		return;
	}
	const auto delay = scheduleDelay();
	// A delay beyond the plausible maximum means that the stored time lies far in the future, as
	// after a clock change. Waiting it out could put off checks for very long, so it counts as
	// due.
	auto due = (delay <= 0) || (delay > kMaxPlausibleDelay);
	if (!due && !forceWait) {
		const QDir updates(cWorkingDir() + QStringLiteral("zupdates"));
		if (updates.exists()) {
			// A file with one of these names followed by digits alone, such as "zupdate12", makes
			// the check due now.
			const QRegularExpression leftover(QStringLiteral("^(zupdate|zmacupd|zmac32upd|zlinuxupd|zlinux32upd)\\d+$"),
				QRegularExpression::CaseInsensitiveOption);
			for (const auto &name : updates.entryList(QDir::Files, QDir::NoSort)) {
				if (leftover.match(name).hasMatch()) {
					due = true;
					break;
				}
			}
		}
	}
	if (due || forceCheck) {
		sendCheck();
	} else {
		// The delay is in seconds and the timer takes milliseconds. The five extra seconds put the
		// timeout past the due time.
		_timer.start((delay + 5) * 1000);
	}
}

// The reply pointer doubles as the mark of a running check, so startUpdateCheck() sends no second
// one. A redirect is not followed; its status is not 200, and the check fails.
void UpdateChecker::sendCheck() {
	const auto url = checkUrl();
	QNetworkRequest request(url);
	// Always verified (the answer names the package to install), the token only to this origin.
	cloudFile::prepareRequest(request);
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
	request.setTransferTimeout(kTransferTimeoutMs);
	qDebug() << QStringLiteral("updateGotCurrent get current version url: %1").arg(url.toString());
	if (!_manager) {
		_manager = std::make_unique<QNetworkAccessManager>();
		_manager->setProxy(QNetworkProxy::NoProxy);
	}
	_reply = _manager->get(request);
	connect(_reply, SIGNAL(finished()), this, SLOT(updateGotCurrent()));
	connect(_reply, SIGNAL(errorOccurred(QNetworkReply::NetworkError)), this, SLOT(updateFailedCurrent(QNetworkReply::NetworkError)));
	emit checking();
}

void UpdateChecker::updateGotCurrent() {
	// After an error, updateFailedCurrent() has already cleared the reply, and the finished() that
	// follows ends here.
	if (!_reply || _thread) {
		return;
	}
	const auto body = _reply->readAll();
	const auto status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	_reply->deleteLater();
	// Cleared before startUpdateCheck() is called below, which would return at once while a check
	// seems to be running.
	_reply = nullptr;
	qDebug() << QStringLiteral("updateGotCurrent get current version result: %1").arg(QString::fromUtf8(body));
	cSetLastUpdateCheck(serverUnixtime());

	QJsonParseError error;
	const auto document = QJsonDocument::fromJson(body, &error);
	if (error.error != QJsonParseError::NoError || !document.isObject() || status != 200) {
		// An answer that says nothing is a failed check, not an endless "checking".
		PEXI_LOG_WARN(QStringLiteral("App Error: bad update check answer, status %1").arg(status));
		emit failed();
	} else {
		const auto object = document.object();
		// A missing result_code reads as 0, so an object without one is handled like code 0.
		const auto code = object.value(QStringLiteral("result_code")).toInt();
		auto downloading = false;
		if (code == 0 || code == 3) {
			const auto info = object.value(QStringLiteral("info")).toObject();
			_releaseNotes = info.value(QStringLiteral("release_notes")).toString();
			const auto url = info.value(QStringLiteral("firmware_url")).toString();
			if (!url.isEmpty()) {
				startUpdateFileDownload(url);
				downloading = true;
			}
		}
		// No package to fetch is an answer too: the views leave "checking" for "up to date".
		if (!downloading) {
			emit latest();
		}
	}
	// Sets the timer for the next check from the time stored above. If a download has started, its
	// thread makes this call return without setting one.
	startUpdateCheck(true, false);
	Local::writeSettings();
}

void UpdateChecker::updateFailedCurrent(QNetworkReply::NetworkError e) {
	if (!_reply) {
		return;
	}
	PEXI_LOG_WARN(QStringLiteral("App Error: could not get current version (update check): %1").arg(int(e)));
	// errorOccurred comes before finished, so clearing the reply here keeps the same answer from
	// being handled twice.
	_reply->deleteLater();
	_reply = nullptr;
	cSetLastUpdateCheck(serverUnixtime());
	Local::writeSettings();
	emit failed();
	startUpdateCheck(true, false);
}

void UpdateChecker::startUpdateFileDownload(const QString &url) {
	startDownloader(url, QString());
}

void UpdateChecker::startTestPackage(const QString &path) {
	startDownloader(QString(), path);
}

void UpdateChecker::startDownloader(const QString &url, const QString &testPackage) {
	if (!updatesInstallable()) {
		return;
	}
	// Ends a download that is still running and also removes the mark of a prepared update, so the
	// pointers can be filled anew.
	dropDownloader();
	_timer.stop();
	// Read here, on the GUI thread: the downloader never touches the session.
	const auto server = UpdateServer::current();
	const auto token = cloudFile::accessToken();
	_thread = new QThread();
	releaseOpenSSLOnFinish(_thread);
	_downloader = new UpdateDownloader(_thread, url, token, server);
	if (!testPackage.isEmpty()) {
		_downloader->setTestPackagePath(testPackage);
	}
	// The downloader lives on its own thread, so these signals are queued and its results are
	// handled on the checker's thread.
	connect(_downloader, SIGNAL(progress(qint64,qint64)), this, SIGNAL(downloading(qint64,qint64)));
	connect(_downloader, SIGNAL(ready()), this, SLOT(onDownloaderReady()));
	connect(_downloader, SIGNAL(failed(bool,qint64)), this, SLOT(onDownloaderFailed(bool,qint64)));
	_thread->start();
}

// Stops the download thread and waits for it: nothing of the download runs after this.
void UpdateChecker::dropDownloader() {
	if (_downloader) {
		// Disconnected first, so no result of the old download is delivered. The thread may quit
		// before the queued cancel runs. The deferred delete is still carried out when the thread
		// finishes, and the destructor then removes the part.
		_downloader->disconnect(this);
		QMetaObject::invokeMethod(_downloader, "cancel", Qt::QueuedConnection);
		_downloader->deleteLater();
		_downloader = nullptr;
	}
	if (_thread) {
		_thread->quit();
		// Blocks the caller until the slot running on that thread returns, which may be an
		// unpacking.
		_thread->wait();
		delete _thread;
		_thread = nullptr;
	}
}

void UpdateChecker::onDownloaderReady() {
	if (!_downloader) {
		return;
	}
	// Has to come before the new thread object is made: it clears _thread, and with it the state.
	dropDownloader();
	// The prepared update is marked by a thread object that never runs again.
	_thread = new QThread();
	_timer.stop();
	cSetLastUpdateCheck(serverUnixtime());
	Local::writeSettings();
	emit ready();
}

void UpdateChecker::onDownloaderFailed(bool noSpace, qint64 need) {
	if (!_downloader) {
		return;
	}
	dropDownloader();
	if (noSpace) {
		// The package and what it unpacks to, with room to spare: a disk that frees only the
		// package's own size would fail again at the unpacking.
		_spaceWanted = qMax(need, qint64(1)) * 2 + kSpaceMarginBytes;
		PEXI_LOG_WARN(QStringLiteral("Update Error: no disk space for the update, waiting for %1 bytes free")
			.arg(_spaceWanted));
		// The poll timer takes over from the regular one. The time of the last check is left
		// unchanged in this case.
		_timer.stop();
		_spaceTimer.start();
		emit failed();
		return;
	}
	cSetLastUpdateCheck(serverUnixtime());
	Local::writeSettings();
	emit failed();
}

// Puts the checker into the prepared state without a download. A running download is left alone.
void UpdateChecker::markReadyWithoutDownload() {
	if (!_thread && !_downloader) {
		_thread = new QThread();
	}
	_timer.stop();
	cSetLastUpdateCheck(serverUnixtime());
	Local::writeSettings();
}

void UpdateChecker::dropPreparedUpdate() {
	// Acts only on a prepared update. That thread object was never started, so it can be deleted
	// without quitting or waiting.
	if (!_thread || _downloader) {
		return;
	}
	delete _thread;
	_thread = nullptr;
	cSetLastUpdateCheck(serverUnixtime());
	Local::writeSettings();
	emit failed();
	startUpdateCheck(true, false);
}

// Ends the check, the download and the wait for space, but keeps a prepared update.
void UpdateChecker::stopUpdate() {
	_spaceTimer.stop();
	_spaceWanted = 0;
	if (_reply) {
		auto reply = _reply;
		// Cleared and disconnected before the abort, which emits finished() at once.
		_reply = nullptr;
		reply->disconnect(this);
		reply->abort();
		reply->deleteLater();
	}
	if (_downloader) {
		dropDownloader();
	}
}

// Picks up at start what an earlier run prepared. While a thread is set the folder belongs to the
// current run and is not touched.
void UpdateChecker::takePreparedUpdate() {
	const auto updates = updatesFolder(cWorkingDir());
	const auto prepared = updates + QStringLiteral("/temp");
	if (_thread || !QDir(prepared).exists()) {
		return;
	}
	QFile versionFile(prepared + QStringLiteral("/zdata/version"));
	const auto head = (QFileInfo::exists(prepared + QStringLiteral("/ready")) && versionFile.open(QIODevice::ReadOnly))
		? versionFile.read(4)
		: QByteArray();
	// A missing ready mark, a file that cannot be opened and one that is too short all give
	// version 0, which is removed like an outdated update.
	const auto version = (head.size() == 4) ? qint32(readLittleEndian(head.constData())) : 0;
	if (!version || version <= AppVersion || !updatesInstallable()) {
		PEXI_LOG_INFO(QStringLiteral("Update Info: the update an earlier run prepared (version %1) is not for this program %2, removed")
			.arg(version ? updateVersionText(uint32(version)) : QStringLiteral("unknown"), QString::fromLatin1(AppVersionStr)));
		UpdateDownloader::removeUpdateFolder();
		return;
	}
	PEXI_LOG_INFO(QStringLiteral("Update Info: the update to %1 an earlier run prepared is ready to install")
		.arg(updateVersionText(uint32(version))));
	// The same mark that onDownloaderReady() sets, so the rest of the program sees state 2.
	_thread = new QThread();
	_timer.stop();
	emit ready();
}
