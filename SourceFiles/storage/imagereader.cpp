#include "imagereader.h"

#include "core/logs.h"
#include "core/modules.h"
#include "storage/exifmodule.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTransform>
#include <QVarLengthArray>
#include <QWaitCondition>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <optional>

namespace Images {
namespace {

std::atomic<qint64> gMaxPixels{ kDefaultMaxPixels };
std::atomic<qint64> gDecodes{ 0 };

// A PNG's chunks up to its end chunk, each declared length against the bytes that follow it. The
// decoder allocates what a chunk declares before reading it (a 48-byte file whose text chunk
// declares 0x3C000000 bytes costs a gigabyte), and it reads the chunks before the first picture
// data as soon as the size is asked for, so this comes first.
QString pngRefusal(const QByteArray &data) {
	static constexpr char kSignature[8] = { '\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n' };
	if (data.size() < 8 || memcmp(data.constData(), kSignature, 8) != 0) {
		return QString();
	}
	const auto bytes = reinterpret_cast<const uchar*>(data.constData());
	qint64 at = 8;
	while (data.size() - at >= 8) {
		const quint32 length = qFromBigEndian<quint32>(bytes + at);
		const auto type = QByteArray(data.constData() + at + 4, 4);
		const qint64 remaining = data.size() - at - 12;
		if (length > 0x7FFFFFFFU || qint64(length) > remaining) {
			const bool letters = std::all_of(type.cbegin(), type.cend(), [](char c) {
				return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
			});
			return QStringLiteral("chunk %1 declares %2 bytes, %3 remain")
				.arg(QString::fromLatin1(letters ? type : type.toHex())).arg(length).arg(qMax(remaining, qint64(0)));
		}
		if (type == "IEND") {
			break;
		}
		at += 12 + qint64(length);
	}
	return QString();
}

// The place and size of a GIF's first frame (left, top, width, height), or nothing without one:
// past the screen's descriptor and colour table, extensions are skipped up to the first frame.
std::optional<std::array<qint64, 4>> gifFirstFrame(const QByteArray &data) {
	const auto bytes = reinterpret_cast<const uchar*>(data.constData());
	const qint64 size = data.size();
	qint64 at = 13;
	if (bytes[10] & 0x80) {
		at += 3LL << ((bytes[10] & 7) + 1);
	}
	while (at < size) {
		if (bytes[at] == 0x2c) {
			if (size - at < 9) {
				return std::nullopt;
			}
			const auto field = [&](int offset) { return qint64(qFromLittleEndian<quint16>(bytes + at + offset)); };
			return std::array<qint64, 4>{ field(1), field(3), field(5), field(7) };
		}
		if (bytes[at] != 0x21) {
			return std::nullopt;
		}
		// An extension: its label, then sub-blocks up to an empty one.
		at += 2;
		while (at < size && bytes[at] != 0) {
			at += 1 + qint64(bytes[at]);
		}
		++at;
	}
	return std::nullopt;
}

// The size of the picture a GIF's decoder allocates, found as it finds it: its states are followed
// byte by byte up to the first image descriptor it meets, where it takes the logical screen's
// size, a side the screen leaves at 0 from that descriptor's extent. They differ from the format's
// own structure: an extension whose first block is empty goes on to the blocks after it, and a
// NETSCAPE block is told by what earlier blocks left in the decoder's buffer. The size the reader
// tells comes from another walk, which takes a large screen's side from the first frame. Nothing
// when no descriptor is met: nothing is allocated then. The signature is not looked at, as the
// decoder does not (named as a GIF, any bytes are decoded).
std::optional<QSize> gifDecodedSize(const QByteArray &data) {
	const auto bytes = reinterpret_cast<const uchar*>(data.constData());
	const qint64 size = data.size();
	if (size < 13) {
		return std::nullopt;
	}
	const auto side = [](const uchar *at) { return int(at[0]) | (int(at[1]) << 8); };
	uchar hold[16] = {};
	memcpy(hold, bytes + 6, 7);
	auto width = side(hold);
	auto height = side(hold + 2);
	qint64 at = 13;
	if (hold[4] & 0x80) {
		at += 3LL << ((hold[4] & 7) + 1);
		if (at > size) {
			return std::nullopt;
		}
		memcpy(hold, bytes + at - 3, 3);
	}
	enum class State { Introducer, Descriptor, Label, Control, Application, NetscapeSize, Netscape, SkipSize, Skip };
	auto state = State::Introducer;
	auto count = 0;
	auto expected = 0;
	for (; at < size; ++at) {
		const auto ch = bytes[at];
		switch (state) {
		case State::Introducer:
			hold[0] = ch;
			count = 1;
			if (ch == 0x2c) {
				state = State::Descriptor;
			} else if (ch == 0x21) {
				state = State::Label;
			} else {
				return std::nullopt; // the trailer or an error: the decoder stops
			}
			break;
		case State::Descriptor:
			hold[count++] = ch;
			if (count == 10) {
				const auto left = side(hold + 1), top = side(hold + 3);
				const auto frameWidth = side(hold + 5), frameHeight = side(hold + 7);
				// The decoder's own doubt of a screen far larger than its frame.
				if (width / 10 > qMax(frameWidth, 16384)) {
					width = -1;
				}
				if (height / 10 > qMax(frameHeight, 16384)) {
					height = -1;
				}
				return QSize((width > 0) ? width : (left + frameWidth), (height > 0) ? height : (top + frameHeight));
			}
			break;
		case State::Label:
			state = (ch == 0xf9) ? State::Control : (ch == 0xff) ? State::Application : State::SkipSize;
			count = 0;
			break;
		case State::Control:
		case State::Application:
			if (count < ((state == State::Control) ? 5 : 11)) {
				hold[count] = ch;
			}
			++count;
			if (count == hold[0] + 1) {
				state = (state == State::Application && memcmp(hold + 1, "NETSCAPE", 8) == 0)
					? State::NetscapeSize
					: State::SkipSize;
				count = 0;
			}
			break;
		case State::NetscapeSize:
		case State::SkipSize:
			expected = ch;
			count = 0;
			state = !expected ? State::Introducer : (state == State::NetscapeSize) ? State::Netscape : State::Skip;
			break;
		case State::Netscape:
			if (count < 3) {
				hold[count] = ch;
			}
			if (++count == expected) {
				state = State::SkipSize;
			}
			break;
		case State::Skip:
			if (++count == expected) {
				state = State::SkipSize;
			}
			break;
		}
	}
	return std::nullopt;
}

// A GIF's picture, of the size its decoder allocates. A screen that leaves a side at 0 and whose
// blocks, read as the format lays them out, lead to no frame is refused as well: no sender makes
// such a picture.
QString gifRefusal(const QByteArray &data, bool namedGif) {
	const auto signed89 = data.startsWith("GIF87a") || data.startsWith("GIF89a");
	if (data.size() < 13 || !(signed89 || namedGif)) {
		return QString();
	}
	const auto bytes = reinterpret_cast<const uchar*>(data.constData());
	const qint64 width = qFromLittleEndian<quint16>(bytes + 6);
	const qint64 height = qFromLittleEndian<quint16>(bytes + 8);
	if ((!width || !height) && !gifFirstFrame(data)) {
		return QStringLiteral("declares a screen of %1 x %2 and no frame to take the missing side from")
			.arg(width).arg(height);
	}
	const auto decoded = gifDecodedSize(data);
	if (decoded && qint64(decoded->width()) * decoded->height() > maxPixels()) {
		return QStringLiteral("decodes to a picture of %1 x %2 pixels").arg(decoded->width()).arg(decoded->height());
	}
	return QString();
}

// Whether a picture of the sides given (each 0 to 2^32 - 1, as headers declare them) passes the limit;
// their product can pass what 64 bits hold. A decoder that takes more than four bytes a pixel (16 bits
// a channel) is held to as many bytes as the limit's pixels take at four.
bool morePixelsThanAllowed(qint64 width, qint64 height, int bitsPerPixel = 32) {
	const auto allowed = maxPixels() * 32 / qMax(bitsPerPixel, 32);
	return width > 0 && height > 0 && width > allowed / height;
}

// The width and height a PNG's header declares, or nothing when its first chunk is no header.
std::optional<std::array<qint64, 2>> pngDeclaredSize(const QByteArray &data) {
	if (data.size() < 24 || data.mid(12, 4) != "IHDR") {
		return std::nullopt;
	}
	const auto bytes = reinterpret_cast<const uchar*>(data.constData());
	const auto field = [&](int offset) { return qint64(qFromBigEndian<quint32>(bytes + offset)); };
	return std::array<qint64, 2>{ field(16), field(20) };
}

// The bits a pixel of a PNG's decoded picture takes at most: 16 bits a channel decode to 64.
int pngDecodedBits(const QByteArray &data) {
	return (data.size() > 24 && uchar(data[24]) == 16) ? 64 : 32;
}

// The pictures inside an icon: its sizes are each a picture of their own, and one stored as a PNG is
// decoded at the size its own header declares, whatever the icon's directory says (an icon whose
// directory reads 256 x 256 held a 30000 x 30000 PNG: 875 KB that took gigabytes). Every PNG
// in the bytes is checked, wherever the icon's table places its pictures. largest: the most pixels
// one of them decodes to.
QString embeddedRefusal(const QByteArray &data, qint64 *largest) {
	static const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);
	for (auto at = data.indexOf(kSignature, 1); at >= 0; at = data.indexOf(kSignature, at + 1)) {
		const auto embedded = QByteArray::fromRawData(data.constData() + at, data.size() - at);
		const auto chunks = pngRefusal(embedded);
		if (!chunks.isEmpty()) {
			return QStringLiteral("holds a PNG whose %1").arg(chunks);
		}
		const auto size = pngDeclaredSize(embedded);
		if (size && morePixelsThanAllowed((*size)[0], (*size)[1], pngDecodedBits(embedded))) {
			return QStringLiteral("holds a picture of %1 x %2 pixels").arg((*size)[0]).arg((*size)[1]);
		}
		if (size) {
			*largest = qMax(*largest, (*size)[0] * (*size)[1]);
		}
	}
	return QString();
}

// The bitmaps of a Windows icon or cursor. A side its directory leaves at 0 (256 in the format) is
// taken by the decoder from the bitmap's own header, up to 2^31 - 1, and the picture is then made
// whole with its mask at four bytes a pixel: each entry that is no PNG is checked at that size.
// The size the decoder gives the picture of an icon's entry: a PNG's own, a bitmap's as above;
// nothing when it decodes none.
std::optional<std::array<qint64, 2>> iconEntrySize(const QByteArray &data, qint64 index, bool *png) {
	const auto bytes = reinterpret_cast<const uchar*>(data.constData());
	const qint64 size = data.size();
	const auto entry = bytes + 6 + 16 * index;
	const qint64 offset = qFromLittleEndian<quint32>(entry + 12);
	*png = (offset < size) && data.mid(int(offset), 8) == QByteArray("\x89PNG\r\n\x1a\n", 8);
	if (*png) {
		return pngDeclaredSize(QByteArray::fromRawData(data.constData() + offset, int(size - offset)));
	}
	// The decoder reads a whole header of 40 bytes or decodes nothing.
	if (size - offset < 40) {
		return std::nullopt;
	}
	const qint64 width = entry[0] ? entry[0] : qFromLittleEndian<qint32>(bytes + offset + 4);
	const qint64 height = entry[1] ? entry[1] : qFromLittleEndian<qint32>(bytes + offset + 8) / 2;
	return std::array<qint64, 2>{ width, height };
}

QString iconBitmapRefusal(const QByteArray &data, qint64 *largest) {
	const qint64 size = data.size();
	if (size < 6) {
		return QString();
	}
	const auto count = qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(data.constData()) + 4);
	for (qint64 i = 0; i != count && 6 + 16 * (i + 1) <= size; ++i) {
		auto png = false;
		const auto sides = iconEntrySize(data, i, &png);
		if (png || !sides) {
			continue; // a PNG is checked by its own header
		}
		const auto [width, height] = *sides;
		if (morePixelsThanAllowed(width, height)) {
			return QStringLiteral("holds a bitmap decoded at %1 x %2 pixels").arg(width).arg(height);
		}
		if (width > 0 && height > 0) {
			*largest = qMax(*largest, width * height);
		}
	}
	return QString();
}

// The size of the picture read from a Windows icon or cursor, its first entry's.
QSize iconReadSize(const QByteArray &data) {
	auto png = false;
	const auto sides = (data.size() >= 6 + 16) ? iconEntrySize(data, 0, &png) : std::nullopt;
	return (sides && (*sides)[0] > 0 && (*sides)[1] > 0 && (*sides)[0] <= INT_MAX && (*sides)[1] <= INT_MAX)
		? QSize(int((*sides)[0]), int((*sides)[1]))
		: QSize();
}

// The most pixels an Apple icon's raw (uncompressed) entry of that type and data length decodes to:
// the decoder takes the size from the data length at the depth the type's digits name (1 bit
// without), not from what the header or the bytes say.
qint64 icnsRawPixels(const QByteArray &type, qint64 dataLength) {
	auto end = type.size();
	while (end > 0 && (type[end - 1] == '#' || type[end - 1] == 'm' || type[end - 1] == 'k')) {
		--end;
	}
	auto start = end;
	while (start > 0 && type[start - 1] >= '0' && type[start - 1] <= '9') {
		--start;
	}
	const auto depth = type.mid(start, end - start).toInt();
	return dataLength * 8 / ((depth > 0 && depth <= 32) ? depth : 1);
}

// An Apple icon's blocks, each declared length against the bytes that follow it, and its raw entries
// against the limit. The decoder reads a block's data from where the block says and takes a raw
// icon's size from the length declared, whatever follows (a 58-byte file whose one block declared
// 16 MB decoded to 8192 x 8192); the entries of its table of contents are not checked at all.
QString icnsRefusal(const QByteArray &data) {
	const auto bytes = reinterpret_cast<const uchar*>(data.constData());
	const qint64 size = data.size();
	if (size < 8 || !data.startsWith("icns")) {
		return QString();
	}
	const auto typeAt = [&](qint64 at) { return QByteArray(data.constData() + at, 4); };
	const auto lengthAt = [&](qint64 at) { return qint64(qFromBigEndian<quint32>(bytes + at + 4)); };
	const auto compressedAt = [&](qint64 at) {
		// As the decoder tells them: anything else is decoded raw.
		const auto magic = data.mid(at, 12);
		return magic == QByteArray("\x89PNG\r\n\x1a\n\0\0\0\r", 12) || magic == QByteArray("\0\0\0\x0cjP  \r\n\x87\n", 12);
	};
	// A raw entry whose data starts at dataAt, of dataLength bytes.
	const auto rawRefusal = [&](const QByteArray &type, qint64 dataAt, qint64 dataLength) {
		if (compressedAt(dataAt)) {
			return QString(); // a PNG's own size is checked with the others, a JPEG 2000 refused
		}
		const auto pixels = icnsRawPixels(type, dataLength);
		return pixels > maxPixels()
			? QStringLiteral("holds a raw icon of %1 bytes, up to %2 pixels").arg(dataLength).arg(pixels)
			: QString();
	};
	const auto printable = [](const QByteArray &type) {
		const bool letters = std::all_of(type.cbegin(), type.cend(), [](char c) { return c >= 0x20 && c < 0x7f; });
		return QString::fromLatin1(letters ? type : type.toHex());
	};
	static const QByteArrayList kVariants = { "tile", "over", "open", "drop", "odrp" };
	qint64 at = 0;
	while (size - at >= 8) {
		const auto type = typeAt(at);
		const auto length = lengthAt(at);
		if (length < 8 || length > size - at) {
			return QStringLiteral("block %1 declares %2 bytes, %3 remain").arg(printable(type)).arg(length).arg(size - at);
		}
		if (at == 0) {
			at = 8; // the container: its blocks follow
			continue;
		}
		if (type == "TOC ") {
			qint64 dataAt = at + 8 + length;
			for (qint64 entry = at + 8; entry + 8 <= at + length; entry += 8) {
				const auto entryType = typeAt(entry);
				const auto entryLength = lengthAt(entry);
				if (entryLength < 8 || dataAt + entryLength - 8 > size) {
					return QStringLiteral("table of contents entry %1 declares %2 bytes past the end")
						.arg(printable(entryType)).arg(dataAt + entryLength - 8 - size);
				}
				const auto raw = rawRefusal(entryType, dataAt, entryLength - 8);
				if (!raw.isEmpty()) {
					return raw;
				}
				dataAt += entryLength;
			}
		} else if (kVariants.contains(type)) {
			for (qint64 inner = at + 8; at + length - inner >= 8;) {
				const auto innerLength = lengthAt(inner);
				if (innerLength < 8 || innerLength > at + length - inner) {
					break; // the decoder stops there too
				}
				const auto raw = rawRefusal(typeAt(inner), inner + 8, innerLength - 8);
				if (!raw.isEmpty()) {
					return raw;
				}
				inner += innerLength;
			}
		} else if (type != "icnV" && type != "clut" && type != "icns") {
			const auto raw = rawRefusal(type, at + 8, length - 8);
			if (!raw.isEmpty()) {
				return raw;
			}
		}
		at += length;
	}
	return QString();
}

// A JPEG 2000 picture inside an icon, whose size nothing here reads.
bool holdsJpeg2000(const QByteArray &data) {
	return data.contains(QByteArray("\0\0\0\x0cjP  \r\n\x87\n", 12))
		|| data.contains(QByteArray("\xff\x4f\xff\x51", 4));
}

// The blocks of 8 x 8 samples a JPEG's decoder passes over, scan by scan, and the number of scans;
// nothing when the bytes are no JPEG or hold no frame before a scan. Each scan costs a pass over every
// block of its components whether it codes anything or not: a progressive file of a thousand empty
// scans is ten kilobytes and decodes for minutes at a size the pixel bound lets through.
std::optional<std::array<qint64, 2>> jpegScanWork(const QByteArray &data) {
	const auto bytes = reinterpret_cast<const uchar*>(data.constData());
	const qint64 size = data.size();
	if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
		return std::nullopt;
	}
	struct Component {
		uchar id;
		qint64 blocks;
	};
	QVarLengthArray<Component, 4> components;
	qint64 work = 0;
	qint64 scans = 0;
	qint64 at = 2;
	while (at + 4 <= size) {
		if (bytes[at] != 0xFF) {
			++at; // the decoder skips what is no marker
			continue;
		}
		const auto marker = bytes[at + 1];
		if (marker == 0xFF || marker == 0x00) {
			++at;
			continue;
		}
		if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
			at += 2;
			continue;
		}
		if (marker == 0xD9) {
			break;
		}
		const qint64 length = qFromBigEndian<quint16>(bytes + at + 2);
		const auto body = at + 4;
		const auto end = qMin(at + 2 + length, size);
		const auto frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
		if (frame && end - body >= 6) {
			const qint64 height = qFromBigEndian<quint16>(bytes + body + 1);
			const qint64 width = qFromBigEndian<quint16>(bytes + body + 3);
			const auto count = qMin<qint64>(bytes[body + 5], (end - body - 6) / 3);
			auto hMax = 1, vMax = 1;
			for (auto i = 0; i != count; ++i) {
				hMax = qMax(hMax, bytes[body + 6 + 3 * i + 1] >> 4);
				vMax = qMax(vMax, bytes[body + 6 + 3 * i + 1] & 15);
			}
			components.clear();
			for (auto i = 0; i != count; ++i) {
				const auto sampling = bytes[body + 6 + 3 * i + 1];
				const auto w = (width * qMax(1, sampling >> 4) + hMax - 1) / hMax;
				const auto h = (height * qMax(1, sampling & 15) + vMax - 1) / vMax;
				components.append({ bytes[body + 6 + 3 * i], ((w + 7) / 8) * ((h + 7) / 8) });
			}
		} else if (marker == 0xDA && end - body >= 1) {
			++scans;
			const auto count = qMin<qint64>(bytes[body], (end - body - 1) / 2);
			for (auto i = 0; i != count; ++i) {
				const auto id = bytes[body + 1 + 2 * i];
				for (const auto &component : components) {
					if (component.id == id) {
						work += component.blocks;
						break;
					}
				}
			}
			// The coded data runs to the next marker that is no restart.
			at = end;
			while (at + 1 < size && !(bytes[at] == 0xFF && bytes[at + 1] != 0x00
				&& !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7))) {
				const auto next = static_cast<const uchar*>(memchr(bytes + at + 1, 0xFF, size_t(size - at - 1)));
				at = next ? (next - bytes) : size;
			}
			continue;
		}
		if (length < 2) {
			break;
		}
		at = end;
	}
	if (components.isEmpty() || !scans) {
		return std::nullopt;
	}
	return std::array<qint64, 2>{ work, scans };
}

// The formats read, each bounded before it decodes: their readers report the size the header
// declares, which is the size decoded, and the pictures inside an icon are checked on the bytes.
// Any other format an installed reader knows is refused: a drawing's embedded pictures are decoded
// while it is parsed and its own size read, and an animation's reader tells no size before it
// decodes (a 60-byte MNG took 3.4 GB).
bool isReadFormat(const QByteArray &format) {
	static const QByteArrayList kRead = { "png", "jpeg", "jpg", "bmp", "gif", "pbm", "pgm", "ppm", "xbm", "xpm",
		"tiff", "tif", "tga", "webp", "wbmp", "ico", "cur", "icns" };
	return kRead.contains(format);
}

bool isIconFormat(const QByteArray &format) {
	return format == "ico" || format == "cur" || format == "icns";
}

// The format whose reader decodes the bytes: the one the hint names when a reader of that name is
// installed (it then reads whatever the bytes are), else the one that recognises them.
QByteArray decodingFormat(const QByteArray &data, QImageReader &reader, const QByteArray &hint) {
	const auto named = hint.toLower();
	if (named.isEmpty()) {
		return reader.format().toLower();
	}
	static const auto installed = QImageReader::supportedImageFormats();
	if (installed.contains(named)) {
		return named;
	}
	QBuffer buffer;
	buffer.setData(data);
	buffer.open(QIODevice::ReadOnly);
	return QImageReader(&buffer).format().toLower();
}

// What a decode of the bytes will make: the decoder's picture and the bytes it allocates for it.
struct Decode {
	QSize size;
	qint64 bytes = 0;
};

// The bits a pixel of the picture the reader will decode takes: what it tells, else four bytes (the
// formats that do not tell decode to 32 bits).
int decodedBits(QImageReader &reader) {
	const auto format = reader.imageFormat();
	return (format == QImage::Format_Invalid) ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
}

// What the header of the bytes declares, checked before any pixel is decoded, against what the
// decoder will allocate. Each check reads only what the reader already parsed (or the raw bytes)
// and names why the picture is refused; checks of further declared fields belong here as well.
QString refusalOf(const QByteArray &data, QImageReader &reader, const QByteArray &hint, Decode *decode = nullptr) {
	const auto format = decodingFormat(data, reader, hint);
	if (format.isEmpty()) {
		return QString(); // no reader knows the bytes: nothing is decoded
	}
	if (!isReadFormat(format)) {
		return QStringLiteral("%1 is not read").arg(QString::fromLatin1(format));
	}
	const QString chunks = pngRefusal(data);
	if (!chunks.isEmpty()) {
		return chunks;
	}
	const QString screen = gifRefusal(data, format == "gif");
	if (!screen.isEmpty()) {
		return screen;
	}
	if (format == "icns") {
		const auto blocks = icnsRefusal(data);
		if (!blocks.isEmpty()) {
			return blocks;
		}
	}
	qint64 iconPixels = 0;
	if (isIconFormat(format)) {
		const auto inside = embeddedRefusal(data, &iconPixels);
		if (!inside.isEmpty()) {
			return inside;
		}
		if (format != "icns") {
			const auto bitmaps = iconBitmapRefusal(data, &iconPixels);
			if (!bitmaps.isEmpty()) {
				return bitmaps;
			}
		}
		static const auto jpeg2000 = QImageReader::supportedImageFormats().contains("jp2");
		if (jpeg2000 && holdsJpeg2000(data)) {
			return QStringLiteral("holds a JPEG 2000 picture");
		}
	}
	// A top-down BMP declares a negative height and is decoded at its magnitude; an unknown size
	// is -1 x -1. An icon's reader tells its directory's size or none; its pictures are checked above.
	// A GIF's reader may tell another size than its decoder allocates.
	QSize size = reader.size();
	if ((size.width() <= 0 || size.height() == 0) && !isIconFormat(format)) {
		return QStringLiteral("declares no size");
	}
	if (format == "gif") {
		if (const auto decoded = gifDecodedSize(data)) {
			size = *decoded;
		}
	} else if (format == "ico" || format == "cur") {
		const auto read = iconReadSize(data);
		size = read.isValid() ? read : size;
	}
	const auto known = size.width() > 0 && size.height() != 0;
	size = known ? QSize(qAbs(size.width()), qAbs(size.height())) : QSize();
	const auto bits = decodedBits(reader);
	if (morePixelsThanAllowed(size.width(), size.height(), bits)) {
		return QStringLiteral("declares %1 x %2 pixels of %3 bits").arg(size.width()).arg(size.height()).arg(bits);
	}
	if (format == "jpeg" || format == "jpg") {
		const auto scans = jpegScanWork(data);
		if (scans && (*scans)[0] > maxScanBlocks()) {
			return QStringLiteral("its %1 scans pass over %2 blocks").arg((*scans)[1]).arg((*scans)[0]);
		}
	}
	if (decode) {
		decode->size = size;
		const auto pixels = qMax(known ? qint64(size.width()) * size.height() : 0, iconPixels);
		decode->bytes = isIconFormat(format) ? (pixels * 4) : (pixels * bits / 8);
	}
	return QString();
}

// The EXIF orientation entry of the bytes (1 when there is none). Without the module pictures are
// shown as stored, the reason logged once.
int exifOrientation(const QByteArray &data) {
	static const auto read = [] {
		QString error;
		const auto result = Modules::entryResult<ExifOrientation>(QString::fromLatin1(kExifModuleFile),
			kExifModuleEntry, kExifModuleVersion, &error);
		if (!result) {
			PEXI_LOG_ERROR(QStringLiteral("EXIF orientation not read, pictures shown as stored: %1").arg(error));
		}
		return result;
	}();
	return read ? read(reinterpret_cast<const unsigned char*>(data.constData()), unsigned(data.size())) : 1;
}

QImage applyOrientation(const QImage &image, int orientation) {
	qreal m11 = 1, m12 = 0, m21 = 0, m22 = 1;
	switch (orientation) {
	case 2: m11 = -1; break;
	case 3: m11 = -1; m22 = -1; break;
	case 4: m22 = -1; break;
	case 5: m11 = 0; m12 = 1; m21 = 1; m22 = 0; break;
	case 6: m11 = 0; m12 = 1; m21 = -1; m22 = 0; break;
	case 7: m11 = 0; m12 = -1; m21 = -1; m22 = 0; break;
	case 8: m11 = 0; m12 = -1; m21 = 1; m22 = 0; break;
	default: return image;
	}
	return image.transformed(QTransform(m11, m12, m21, m22, 0, 0), Qt::FastTransformation);
}

QImage flattened(const QImage &image) {
	QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
	result.fill(Qt::white);
	QPainter painter(&result);
	painter.drawImage(0, 0, image);
	painter.end();
	return result;
}

} // namespace

qint64 maxPixels() {
	return gMaxPixels.load(std::memory_order_relaxed);
}

qint64 maxScanBlocks() {
	return maxPixels() / 64 * kScanPasses;
}

void setMaxPixels(qint64 pixels) {
	gMaxPixels.store(pixels, std::memory_order_relaxed);
}

QString declaredRefusal(const QByteArray &data, const QByteArray &formatHint) {
	QBuffer buffer;
	buffer.setData(data);
	buffer.open(QIODevice::ReadOnly);
	QImageReader reader(&buffer, formatHint);
	return refusalOf(data, reader, formatHint);
}

QSize decodedSize(const QByteArray &data) {
	QBuffer buffer;
	buffer.setData(data);
	buffer.open(QIODevice::ReadOnly);
	QImageReader reader(&buffer);
	const auto format = reader.format().toLower();
	Decode decode;
	if (!refusalOf(data, reader, QByteArray(), &decode).isEmpty() || format.isEmpty()) {
		return QSize();
	}
	const auto jpeg = (format == "jpeg" || format == "jpg");
	return (jpeg && exifOrientation(data) >= 5) ? decode.size.transposed() : decode.size;
}

qint64 decodeCount() {
	return gDecodes.load();
}

namespace {

// Large decodes off the window's thread take turns, one at a time: a chat of hostile pictures would
// decode them all at once, each up to the limit (two of 256 MB for one picture message whose
// thumbnail is the picture too). A small decode never waits; one on the window's thread neither, so
// that it never stalls behind a pool.
constexpr qint64 kSmallDecodeBytes = 16LL * 1024 * 1024;

class InFlight {
public:
	explicit InFlight(qint64 bytes) : _large(bytes > kSmallDecodeBytes) {
		if (!_large) {
			return;
		}
		QMutexLocker lock(&mutex());
		const auto app = QCoreApplication::instance();
		if (!app || QThread::currentThread() != app->thread()) {
			while (running() > 0) {
				freed().wait(&mutex());
			}
		}
		++running();
	}
	~InFlight() {
		if (!_large) {
			return;
		}
		QMutexLocker lock(&mutex());
		--running();
		freed().wakeAll();
	}
	InFlight(const InFlight &) = delete;
	InFlight &operator=(const InFlight &) = delete;

private:
	static QMutex &mutex() {
		static QMutex result;
		return result;
	}
	static QWaitCondition &freed() {
		static QWaitCondition result;
		return result;
	}
	static int &running() {
		static int result = 0;
		return result;
	}

	const bool _large;
};

// A whole decoded picture stepped down to target a band of rows at a time. A smooth scale first makes
// a 32-bit copy of all it scales: for a whole picture of one bit a pixel that is 32 times what its
// decode took (537 MB for a 16 KB PNG of 11585 x 11585), here about 4 MB a band.
QImage steppedDown(const QImage &whole, const QSize &target) {
	const auto format = whole.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
	QImage result(target, format);
	if (result.isNull()) {
		return QImage();
	}
	const qint64 width = whole.width(), height = whole.height();
	const auto sourceRows = qMax<qint64>(1, (4LL << 20) / (width * 4));
	const auto rows = int(qBound<qint64>(1, sourceRows * target.height() / height, target.height()));
	for (auto top = 0; top < target.height(); top += rows) {
		const auto count = qMin(rows, target.height() - top);
		const auto from = int(qint64(top) * height / target.height());
		const auto to = qMax(from + 1, int(qint64(top + count) * height / target.height()));
		const auto band = whole.copy(0, from, whole.width(), to - from).convertToFormat(format)
			.scaled(target.width(), count, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
		if (band.isNull()) {
			return QImage();
		}
		for (auto y = 0; y != count; ++y) {
			memcpy(result.scanLine(top + y), band.constScanLine(y), size_t(target.width()) * 4);
		}
	}
	return result;
}

QImage readWithin(const QByteArray &data, QByteArray *format, bool opaque, bool *animated, const QSize &box,
		Qt::AspectRatioMode mode) {
	QByteArray localFormat;
	if (!format) {
		format = &localFormat;
	}
	if (animated) {
		*animated = false;
	}
	QBuffer buffer;
	buffer.setData(data);
	buffer.open(QIODevice::ReadOnly);
	QImageReader reader(&buffer, *format);
	// Orientation is applied below, once, from the EXIF data.
	reader.setAutoTransform(false);
	const QByteArray detected = reader.format(); // known only before the size or the read moves the device
	Decode decode;
	const QString refusal = refusalOf(data, reader, *format, &decode);
	if (!refusal.isEmpty()) {
		PEXI_LOG_WARN(QStringLiteral("image refused before decoding: %1, data %2").arg(refusal).arg(data.size()));
		return QImage();
	}
	if (animated) {
		*animated = reader.supportsAnimation() && reader.imageCount() > 1;
	}
	const QByteArray lower = detected.toLower();
	const bool jpeg = (lower == "jpg" || lower == "jpeg");
	const int orientation = jpeg ? exifOrientation(data) : 1;
	const bool boxed = box.isValid() && !box.isEmpty();
	// The box is the shown picture's; a JPEG turned a quarter is stored the other way round.
	const QSize shown = boxed ? ((orientation >= 5) ? box.transposed() : box) : QSize();
	const auto targetOf = [&](const QSize &stored) {
		return (stored.isValid() && (stored.width() > shown.width() || stored.height() > shown.height()))
			? stored.scaled(shown, mode).boundedTo(stored).expandedTo(QSize(1, 1))
			: stored;
	};
	// Only a JPEG's reader decodes fewer pixels for a smaller size; the others decode the whole
	// picture and scale it after (a GIF's also tells its first frame's size for the picture's), so
	// theirs is stepped down below, from the size decoded.
	auto bytes = decode.bytes;
	if (boxed && jpeg) {
		const QSize stored = reader.size();
		const QSize target = targetOf(stored);
		if (target != stored) {
			reader.setScaledSize(target);
			bytes = qint64(target.width()) * target.height() * 4;
		}
	}
	QImage image;
	{
		// Held until the whole picture is gone.
		const InFlight held(bytes);
		++gDecodes;
		const auto read = reader.read(&image);
		// A decoder may keep the whole picture for a next frame (a GIF's does).
		reader.setDevice(nullptr);
		if (!read || image.isNull()) {
			return QImage();
		}
		// Only the shown size is kept.
		const QSize target = boxed ? targetOf(image.size()) : image.size();
		if (target != image.size()) {
			PEXI_LOG_INFO(QStringLiteral("image read %1 x %2 whole, stepped down to %3 x %4")
				.arg(image.width()).arg(image.height()).arg(target.width()).arg(target.height()));
			image = steppedDown(image, target);
			if (image.isNull()) {
				return QImage();
			}
		}
	}
	*format = detected;
	PEXI_LOG_INFO(QStringLiteral("image read real format %1, data %2, image fmt %3, w %4, h %5")
		.arg(QString::fromLatin1(lower)).arg(data.size()).arg(int(image.format())).arg(image.width()).arg(image.height()));
	if (jpeg) {
		return applyOrientation(image, orientation);
	}
	if (opaque && image.hasAlphaChannel()) {
		return flattened(image);
	}
	return image;
}

} // namespace

QImage read(const QByteArray &data, QByteArray *format, bool opaque, bool *animated) {
	return readWithin(data, format, opaque, animated, QSize(), Qt::KeepAspectRatio);
}

QImage readScaled(const QByteArray &data, const QSize &box, Qt::AspectRatioMode mode, QByteArray *format) {
	return readWithin(data, format, false, nullptr, box, mode);
}

void readLater(const QObject *context, const QByteArray &data, const QSize &box, Qt::AspectRatioMode mode,
		bool forPixmap, std::function<void(QImage image, QByteArray format)> done) {
	QPointer<const QObject> guard(context);
	QThreadPool::globalInstance()->start([guard, data, box, mode, forPixmap, done = std::move(done)]() mutable {
		QByteArray format;
		auto image = box.isValid() ? readScaled(data, box, mode, &format) : read(data, &format);
		if (forPixmap && !image.isNull()) {
			const auto native = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
			if (image.format() != native) {
				image = image.convertToFormat(native);
			}
		}
		// Looked at on the window's thread, where the context goes.
		QMetaObject::invokeMethod(QCoreApplication::instance(),
			[guard, image = std::move(image), format, done = std::move(done)]() mutable {
				if (guard) {
					done(std::move(image), format);
				}
			}, Qt::QueuedConnection);
	});
}

QImage readFile(const QString &path, QByteArray *format, bool opaque, bool *animated, QByteArray *content) {
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		if (animated) {
			*animated = false;
		}
		return QImage();
	}
	const QByteArray bytes = file.readAll();
	file.close();
	const QImage image = read(bytes, format, opaque, animated);
	if (content && !image.isNull()) {
		*content = bytes;
	}
	return image;
}

} // namespace Images
