#include "localstorage_p.h"

namespace Local {
namespace internal {

QString &basePath() {
	static QString path;
	return path;
}

QString &userBasePath() {
	static QString path;
	return path;
}

bool &started() {
	static bool value = false;
	return value;
}

} // namespace internal
} // namespace Local
