/*
 * Stores what a transfer's handler is told, in order of arrival, so that a test can check both the
 * number of answers and their contents.
 */
#pragma once

#include "cloudfile/cloudfiletypes.h"

#include <QList>

#include <functional>

namespace CloudTest {

// A requester of transfers: collects what its handler hears.
class Requester {
public:
	struct Result {
		CloudFileResult result = CloudFileResultSuccess;
		QString path;
		CloudFileKey key;
		QString fileId;
	};

	void onResult(CloudFileResult result, QString path, CloudFileKey key, QString fileId) {
		results.append(Result{ result, path, key, fileId });
		// Runs after the append, so the callback already finds its result in the list.
		if (then) {
			then(results.back());
		}
	}
	FileResultHandlerPtr handler() { return makeFileResultHandler(this, &Requester::onResult); }

	QList<Result> results;
	std::function<void(const Result &)> then;
};

} // namespace CloudTest
