#pragma once

// The vocabulary of every cloud file transfer: how a transfer is named, how its outcome is
// reported and the handlers that carry the outcome back to the object that asked.

#include "http/cloudsession.h" // PeerName
#include "storage/localstorage.h" // CloudFileKey

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// first: the requester's own name for the transfer; second: the file's key in cloud storage (or,
// for a download, a full address beginning with "http"). Ordered by first, then second.
// CloudFileKey itself is declared by local storage, which indexes cached cloud images by it.

enum CloudFileResult : qint32 {
	CloudFileResultSuccess = 0,
	CloudFileResultNotFound = 1,
	CloudFileResultOpenFailed = 2,
	CloudFileResultDownloadFailed = 3,
	CloudFileResultSaveFailed = 4,
	CloudFileResultUploadFailed = 5,
	CloudFileResultEncryptFailed = 6,
};

class FileAbstractResultHandler {
public:
	virtual void onResult(CloudFileResult result, QString path, CloudFileKey key, QString fileId) = 0;
	virtual ~FileAbstractResultHandler() = default;
};
using FileResultHandlerPtr = QSharedPointer<FileAbstractResultHandler>;

class FileOwnedResultHandler : public FileAbstractResultHandler {
public:
	explicit FileOwnedResultHandler(void *owner) : owner(owner) {
	}

protected:
	void *const owner;
};

// Calls a member of the owner; a null owner ignores every result.
template <typename T>
class FileResultHandlerOwnedReq : public FileOwnedResultHandler {
public:
	using Callback = void (T::*)(CloudFileResult, QString, CloudFileKey, QString);

	FileResultHandlerOwnedReq(T *owner, Callback callback) : FileOwnedResultHandler(owner), callback(callback) {
	}

	void onResult(CloudFileResult result, QString path, CloudFileKey key, QString fileId) override {
		if (owner && callback) {
			// Through a local: GCC's vptr check at -O0 misreads the cast inside a member call.
			T *target = static_cast<T*>(owner);
			(target->*callback)(result, path, key, fileId);
		}
	}

private:
	Callback callback = nullptr;
};

template <typename T>
FileResultHandlerPtr makeFileResultHandler(T *owner, typename FileResultHandlerOwnedReq<T>::Callback callback) {
	return FileResultHandlerPtr(new FileResultHandlerOwnedReq<T>(owner, callback));
}

// Marks the classes that receive cloud file results.
class CloudFileCallBack {
};

Q_DECLARE_METATYPE(CloudFileResult)
