#pragma once

// Encoded pictures made in memory for the image reader's tests: a JPEG carrying an EXIF
// orientation, headers that declare a size no real picture behind them has, and real pictures a
// hostile peer sends (a few kilobytes that decode to hundreds of megabytes).

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPair>
#include <QVector>
#include <QtEndian>

#include <zlib.h>

namespace PictureTest {

// A w x h picture, each quarter a colour of its own (top left red, top right green, bottom left
// blue, bottom right white), so turns and mirrors tell apart.
inline QImage quarters(int w, int h) {
	QImage image(w, h, QImage::Format_RGB32);
	for (int y = 0; y != h; ++y) {
		for (int x = 0; x != w; ++x) {
			const bool right = x >= w / 2, bottom = y >= h / 2;
			image.setPixel(x, y, bottom ? (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255))
				: (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)));
		}
	}
	return image;
}

inline QByteArray encode(const QImage &image, const char *format, int quality = -1) {
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, format, quality);
	return bytes;
}

// A real picture of an ordinary camera's size, in quarters of four colours as quarters() has them.
inline QByteArray ordinaryJpeg(int w, int h) {
	QImage image(w, h, QImage::Format_RGB32);
	QPainter p(&image);
	p.fillRect(0, 0, w / 2, h / 2, Qt::red);
	p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
	p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
	p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::white);
	p.end();
	return encode(image, "JPEG", 90);
}

// The JPEG with an APP1 segment after the start marker whose first IFD holds the orientation.
inline QByteArray jpegWithOrientation(const QImage &image, int orientation, bool bigEndian = false) {
	const QByteArray plain = encode(image, "JPEG", 100);
	QByteArray tiff;
	auto put16 = [&](quint16 v) {
		char b[2];
		bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
		tiff.append(b, 2);
	};
	auto put32 = [&](quint32 v) {
		char b[4];
		bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
		tiff.append(b, 4);
	};
	tiff.append(bigEndian ? "MM" : "II", 2);
	put16(42);
	put32(8); // the first IFD follows the header
	put16(1); // one entry
	put16(0x0112); // orientation
	put16(3); // SHORT
	put32(1);
	put16(quint16(orientation));
	put16(0);
	put32(0); // no next IFD
	const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
	QByteArray segment("\xFF\xE1", 2);
	char length[2];
	qToBigEndian(quint16(payload.size() + 2), length);
	segment.append(length, 2);
	segment.append(payload);
	return plain.left(2) + segment + plain.mid(2);
}

inline QByteArray pngChunk(const char *type, const QByteArray &data) {
	QByteArray chunk;
	char length[4];
	qToBigEndian(quint32(data.size()), length);
	chunk.append(length, 4);
	const QByteArray body = QByteArray(type, 4) + data;
	chunk.append(body);
	char crc[4];
	qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
	chunk.append(crc, 4);
	return chunk;
}

// A PNG whose header declares w x h RGBA pixels of depth bits a channel, followed by one small
// compressed row of data.
inline QByteArray pngDeclaring(quint32 w, quint32 h, char depth = 8) {
	QByteArray header;
	char b[4];
	qToBigEndian(w, b);
	header.append(b, 4);
	qToBigEndian(h, b);
	header.append(b, 4);
	header.append(depth).append("\x06\x00\x00\x00", 4);
	QByteArray row(64, '\0');
	QByteArray packed(int(compressBound(uLong(row.size()))), '\0');
	uLongf packedSize = uLongf(packed.size());
	compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.constData()),
		uLong(row.size()));
	packed.resize(int(packedSize));
	return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
		+ pngChunk("IEND", QByteArray());
}

// A real w x h RGB PNG, one colour on the left half and another on the right, compressed row by
// row: a picture of tens of megapixels in a few hundred kilobytes, made without holding it.
inline QByteArray pngOfHalves(quint32 w, quint32 h, QRgb left, QRgb right) {
	QByteArray header;
	char b[4];
	qToBigEndian(w, b);
	header.append(b, 4);
	qToBigEndian(h, b);
	header.append(b, 4);
	header.append("\x08\x02\x00\x00\x00", 5);
	QByteArray row(int(1 + 3 * w), '\0');
	for (quint32 x = 0; x != w; ++x) {
		const QRgb c = (x < w / 2) ? left : right;
		row[int(1 + 3 * x)] = char(qRed(c));
		row[int(2 + 3 * x)] = char(qGreen(c));
		row[int(3 + 3 * x)] = char(qBlue(c));
	}
	z_stream stream = {};
	deflateInit(&stream, Z_BEST_SPEED);
	QByteArray packed;
	QByteArray out(1 << 16, '\0');
	for (quint32 y = 0; y != h; ++y) {
		stream.next_in = reinterpret_cast<Bytef*>(row.data());
		stream.avail_in = uInt(row.size());
		const int flush = (y + 1 == h) ? Z_FINISH : Z_NO_FLUSH;
		do {
			stream.next_out = reinterpret_cast<Bytef*>(out.data());
			stream.avail_out = uInt(out.size());
			deflate(&stream, flush);
			packed.append(out.constData(), out.size() - int(stream.avail_out));
		} while (stream.avail_out == 0);
	}
	deflateEnd(&stream);
	return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
		+ pngChunk("IEND", QByteArray());
}

// A real w x h PNG of one bit a pixel, all black: 11585 x 11585 is about 16 KB, 16 MB decoded at its
// own depth and 537 MB at four bytes a pixel.
inline QByteArray pngOfOneBit(quint32 w, quint32 h) {
	QByteArray header;
	char b[4];
	qToBigEndian(w, b);
	header.append(b, 4);
	qToBigEndian(h, b);
	header.append(b, 4);
	header.append("\x01\x00\x00\x00\x00", 5);
	QByteArray row(int(1 + (w + 7) / 8), '\0');
	z_stream stream = {};
	deflateInit(&stream, Z_BEST_COMPRESSION);
	QByteArray packed;
	QByteArray out(1 << 16, '\0');
	for (quint32 y = 0; y != h; ++y) {
		stream.next_in = reinterpret_cast<Bytef*>(row.data());
		stream.avail_in = uInt(row.size());
		const int flush = (y + 1 == h) ? Z_FINISH : Z_NO_FLUSH;
		do {
			stream.next_out = reinterpret_cast<Bytef*>(out.data());
			stream.avail_out = uInt(out.size());
			deflate(&stream, flush);
			packed.append(out.constData(), out.size() - int(stream.avail_out));
		} while (stream.avail_out == 0);
	}
	deflateEnd(&stream);
	return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
		+ pngChunk("IEND", QByteArray());
}

// The same picture as a TIFF of one bit a pixel, LZW compressed (about 16 KB at 11585 x 11585).
inline QByteArray tiffOfOneBit(int w, int h) {
	QImage mono(w, h, QImage::Format_Mono);
	mono.fill(0);
	QByteArray bytes;
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::WriteOnly);
	QImageWriter writer(&buffer, "TIFF");
	writer.setCompression(1);
	writer.write(mono);
	return bytes;
}

// A real small JPEG whose frame header is rewritten to declare w x h.
inline QByteArray jpegDeclaring(quint16 w, quint16 h) {
	QByteArray bytes = encode(quarters(16, 16), "JPEG", 90);
	for (int i = 2; i + 9 < bytes.size(); ) {
		if (uchar(bytes[i]) != 0xFF) {
			break;
		}
		const uchar marker = uchar(bytes[i + 1]);
		const int length = (uchar(bytes[i + 2]) << 8) | uchar(bytes[i + 3]);
		if (marker == 0xC0 || marker == 0xC2) {
			char b[2];
			qToBigEndian(h, b);
			bytes[i + 5] = b[0];
			bytes[i + 6] = b[1];
			qToBigEndian(w, b);
			bytes[i + 7] = b[0];
			bytes[i + 8] = b[1];
			break;
		}
		i += 2 + length;
	}
	return bytes;
}

// A progressive grey JPEG of w x h whose scans code nothing (the scan bomb: ten bytes a scan): the
// first scan the DC coefficients, every further one the same AC band again. The decoder still passes
// over every block in each of them.
inline QByteArray jpegOfScans(quint16 w, quint16 h, int scans) {
	QByteArray bytes("\xFF\xD8", 2);
	const auto segment = [&](char marker, const QByteArray &body) {
		const auto length = body.size() + 2;
		bytes.append('\xFF').append(marker).append(char(length >> 8)).append(char(length & 0xFF)).append(body);
	};
	segment('\xDB', QByteArray(1, '\0') + QByteArray(64, '\1'));
	QByteArray frame("\x08", 1);
	frame.append(char(h >> 8)).append(char(h & 0xFF)).append(char(w >> 8)).append(char(w & 0xFF));
	frame.append("\x01\x01\x11\x00", 4);
	segment('\xC2', frame);
	// One code of one bit in each table: a DC difference of 0, an AC end of block.
	QByteArray table(1 + 16 + 1, '\0');
	table[1] = 1;
	segment('\xC4', table);
	table[0] = '\x10';
	segment('\xC4', table);
	for (auto i = 0; i != scans; ++i) {
		segment('\xDA', i ? QByteArray("\x01\x01\x00\x01\x3F\x00", 6) : QByteArray("\x01\x01\x00\x00\x00\x00", 6));
	}
	bytes.append("\xFF\xD9", 2);
	return bytes;
}

// A real small BMP whose header is rewritten to declare w x h; a negative h is a top-down picture.
inline QByteArray bmpDeclaring(qint32 w, qint32 h) {
	QByteArray bytes = encode(quarters(4, 4), "BMP");
	qToLittleEndian(w, bytes.data() + 18);
	qToLittleEndian(h, bytes.data() + 22);
	return bytes;
}

// A GIF whose logical screen is w x h, holding one frame at left, top of frameW x frameH (its one
// pixel drawn): the decoder paints every frame on a picture of the screen's size, and a side the
// screen leaves at 0 is the frame's extent.
inline QByteArray gifDeclaring(quint16 w, quint16 h, quint16 left = 0, quint16 top = 0, quint16 frameW = 1,
		quint16 frameH = 1) {
	QByteArray bytes("GIF89a");
	const auto field = [&](quint16 value) { bytes.append(char(value & 0xff)).append(char(value >> 8)); };
	field(w);
	field(h);
	// A global table of two colours, black and white.
	bytes.append("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9);
	// A comment before the frame, which the size's reading skips.
	bytes.append("\x21\xfe\x02hi\x00", 6);
	bytes.append('\x2c');
	field(left);
	field(top);
	field(frameW);
	field(frameH);
	bytes.append('\0');
	// The pixel in LZW (clear, 0, end), then the trailer.
	bytes.append("\x02\x02\x44\x01\x00\x3b", 6);
	return bytes;
}

// A GIF whose screen is w x 0 and whose first extension, a graphic control, has an empty first block:
// the format's structure ends the extension there and finds a frame of 1 x 1 next, while the
// decoder reads on past the empty block, skips that frame as a block of the extension and takes the
// missing side from the frame after, of 1 x frameHeight. At 4097 and 42370 it is 573 bytes (kept in
// the image fuzz target's corpus behind its choice byte), decoded to 173.6 Mi pixels.
inline QByteArray gifPastAnEmptyBlock(quint16 w, quint16 frameHeight) {
	QByteArray bytes("GIF89a");
	const auto field = [&](QByteArray &to, quint16 value) { to.append(char(value & 0xff)).append(char(value >> 8)); };
	field(bytes, w);
	field(bytes, 0);
	bytes.append(QByteArray(3, '\0')); // no colour table
	bytes.append("\x21\xf9\x00", 3);
	// What the format reads as the next frame, the decoder as a block of 44 bytes.
	QByteArray skipped("\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 15);
	skipped.append(QByteArray(44 - skipped.size(), '\0'));
	bytes.append('\x2c').append(skipped);
	bytes.append('\xff').append(QByteArray(255, '\0')).append('\xee').append(QByteArray(238, '\0')).append('\0');
	bytes.append('\x2c');
	field(bytes, 0);
	field(bytes, 0);
	field(bytes, 1);
	field(bytes, frameHeight);
	bytes.append('\0');
	bytes.append("\x02\x02\x44\x01\x00\x3b", 6);
	return bytes;
}

// An icon whose directory lists each picture at the given sides (0 reads 256), the pictures stored
// after the directory.
struct IconPicture {
	quint8 width = 0;
	quint8 height = 0;
	QByteArray bytes;
};
inline QByteArray iconHolding(const QVector<IconPicture> &pictures, quint16 type = 1) {
	QByteArray bytes;
	const auto put16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); bytes.append(b, 2); };
	const auto put32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); bytes.append(b, 4); };
	put16(0);
	put16(type);
	put16(quint16(pictures.size()));
	quint32 offset = 6 + 16 * quint32(pictures.size());
	for (const auto &picture : pictures) {
		bytes.append(char(picture.width)).append(char(picture.height)).append('\0').append('\0');
		put16(1);
		put16(32);
		put32(quint32(picture.bytes.size()));
		put32(offset);
		offset += quint32(picture.bytes.size());
	}
	for (const auto &picture : pictures) {
		bytes.append(picture.bytes);
	}
	return bytes;
}

// The header of a one-bit bitmap inside an icon, declaring w x h (the height holds the mask's rows
// too), and a few rows.
inline QByteArray iconBitmapDeclaring(qint32 w, qint32 h) {
	QByteArray bytes(40, '\0');
	qToLittleEndian(quint32(40), bytes.data());
	qToLittleEndian(w, bytes.data() + 4);
	qToLittleEndian(h, bytes.data() + 8);
	qToLittleEndian(quint16(1), bytes.data() + 12);
	qToLittleEndian(quint16(1), bytes.data() + 14);
	return bytes + QByteArray(8, '\0') + QByteArray(64, '\0');
}

// An Apple icon file of (type, data) elements, such as "ic10" with a PNG.
inline QByteArray icnsHolding(const QVector<QPair<QByteArray, QByteArray>> &elements) {
	QByteArray body;
	char b[4];
	for (const auto &[type, data] : elements) {
		qToBigEndian(quint32(data.size() + 8), b);
		body.append(type).append(b, 4).append(data);
	}
	qToBigEndian(quint32(body.size() + 8), b);
	return QByteArray("icns") + QByteArray(b, 4) + body;
}

// An uncompressed top-left TGA of w x h 24-bit pixels, all of them present when pixels is set, with
// the footer of the format's second version (the reader takes no other).
inline QByteArray tgaDeclaring(quint16 w, quint16 h, bool pixels = false) {
	QByteArray bytes(18, '\0');
	bytes[2] = 2;
	qToLittleEndian(w, bytes.data() + 12);
	qToLittleEndian(h, bytes.data() + 14);
	bytes[16] = 24;
	bytes[17] = 0x20;
	bytes.append(pixels ? QByteArray(3 * int(w) * int(h), '\x40') : QByteArray(64, '\0'));
	return bytes + QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.\0", 18);
}

// A real small TIFF whose first directory is rewritten to declare w x h.
inline QByteArray tiffDeclaring(quint32 w, quint32 h) {
	QByteArray bytes = encode(quarters(16, 16), "TIFF");
	const auto at = [&](int offset) { return reinterpret_cast<uchar*>(bytes.data()) + offset; };
	const auto directory = int(qFromLittleEndian<quint32>(at(4)));
	const auto entries = qFromLittleEndian<quint16>(at(directory));
	for (int i = 0; i != entries; ++i) {
		const auto entry = directory + 2 + 12 * i;
		const auto tag = qFromLittleEndian<quint16>(at(entry));
		if (tag != 256 && tag != 257) {
			continue;
		}
		const auto value = (tag == 256) ? w : h;
		if (qFromLittleEndian<quint16>(at(entry + 2)) == 3) {
			qToLittleEndian(quint16(value), at(entry + 8));
		} else {
			qToLittleEndian(value, at(entry + 8));
		}
	}
	return bytes;
}

// A real small lossy WebP whose frame header is rewritten to declare w x h (at most 16383 each).
inline QByteArray webpDeclaring(quint16 w, quint16 h) {
	QByteArray bytes = encode(quarters(16, 16), "WEBP", 80);
	const auto frame = bytes.indexOf("\x9d\x01\x2a");
	if (frame > 0) {
		qToLittleEndian(quint16(w & 0x3fff), bytes.data() + frame + 3);
		qToLittleEndian(quint16(h & 0x3fff), bytes.data() + frame + 5);
	}
	return bytes;
}

// A wireless bitmap's header declaring w x h, and a few rows.
inline QByteArray wbmpDeclaring(quint32 w, quint32 h) {
	const auto number = [](quint32 v) {
		QByteArray result(1, char(v & 0x7f));
		while (v >>= 7) {
			result.prepend(char(0x80 | (v & 0x7f)));
		}
		return result;
	};
	return QByteArray(2, '\0') + number(w) + number(h) + QByteArray(64, '\0');
}

// An animation (MNG) declaring a w x h frame and nothing else.
inline QByteArray mngDeclaring(quint32 w, quint32 h) {
	QByteArray header;
	char b[4];
	for (const auto v : { w, h, 1U, 0U, 0U, 0U, 1U }) {
		qToBigEndian(v, b);
		header.append(b, 4);
	}
	return QByteArray("\x8aMNG\r\n\x1a\n", 8) + pngChunk("MHDR", header) + pngChunk("MEND", QByteArray());
}

// A drawing (SVG) of w x h, drawing the given PNG when it is given.
inline QByteArray svgDeclaring(int w, int h, const QByteArray &png = QByteArray()) {
	QByteArray result = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\""
		+ QByteArray::number(w) + "\" height=\"" + QByteArray::number(h) + "\"><rect width=\"4\" height=\"4\"/>";
	if (!png.isEmpty()) {
		result += "<image width=\"4\" height=\"4\" xlink:href=\"data:image/png;base64," + png.toBase64() + "\"/>";
	}
	return result + "</svg>";
}

} // namespace PictureTest
