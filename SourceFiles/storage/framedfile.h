#pragma once

#include "localcrypto.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QFlags>
#include <QString>

// Framed local files: "MWF$", the writer's version, length-prefixed records and an MD5 signature.
// Files that must survive an interrupted rewrite keep two copies, name + "0" and name + "1".
namespace Local {

using LocalFileKey = quint64;

constexpr qint32 kFramedFileVersion = 20218;

enum FramedFileOption {
	UserFolder = 0x01,
	SafeCopies = 0x02,
};
Q_DECLARE_FLAGS(FramedFileOptions, FramedFileOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(FramedFileOptions)

QString fileNameForKey(LocalFileKey key);
LocalFileKey keyForFileName(const QString &name);

bool fileKeyInUse(const QString &path, FramedFileOptions options);
LocalFileKey newFileKey(FramedFileOptions options);
void removeKeyFiles(LocalFileKey key, FramedFileOptions options);

struct FileReadDescriptor {
	FileReadDescriptor();
	~FileReadDescriptor();
	FileReadDescriptor(const FileReadDescriptor &) = delete;
	FileReadDescriptor &operator=(const FileReadDescriptor &) = delete;

	void reset();

	qint32 version = 0;
	QByteArray data;
	QBuffer buffer;
	QDataStream stream;
	// A copy was written by a newer version of the program; it is left as it is.
	bool newerVersion = false;
};

// Writes one copy. The content is kept in memory and written, flushed and synced (file, then folder)
// by finish(); only then is the other copy removed. A failed write removes its own partial copy and
// leaves the other one alone.
class FramedFileWriter {
public:
	FramedFileWriter(const QString &name, FramedFileOptions options);
	FramedFileWriter(LocalFileKey key, FramedFileOptions options);
	~FramedFileWriter();
	FramedFileWriter(const FramedFileWriter &) = delete;
	FramedFileWriter &operator=(const FramedFileWriter &) = delete;

	bool isOpen() const { return !_target.isEmpty(); }
	bool writeRecord(const QByteArray &data);
	bool writeEncryptedRecord(EncryptedDescriptor &data, const LocalAuthKey &key);
	bool finish();

private:
	void open(const QString &name, FramedFileOptions options);

	QString _target;
	QString _toDelete;
	QByteArray _content;
	bool _finished = false;
};

bool readFile(FileReadDescriptor &result, const QString &name, FramedFileOptions options);
bool readEncryptedFramedFile(FileReadDescriptor &result, const QString &name, FramedFileOptions options, const LocalAuthKey &key);
bool readEncryptedFramedFile(FileReadDescriptor &result, LocalFileKey fkey, FramedFileOptions options, const LocalAuthKey &key);

// True when the stream status is Ok; logs the status otherwise.
bool _checkStreamStatus(QDataStream &stream);

} // namespace Local
