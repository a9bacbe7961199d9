// The module side of curlmodule.h: the only code of the program that links libcurl.
#include "http/curlmodule.h"

namespace {

CURLcode setLong(CURL *easy, CURLoption option, long value) {
	return curl_easy_setopt(easy, option, value);
}

CURLcode setOffset(CURL *easy, CURLoption option, curl_off_t value) {
	return curl_easy_setopt(easy, option, value);
}

CURLcode setPointer(CURL *easy, CURLoption option, const void *value) {
	return curl_easy_setopt(easy, option, value);
}

CURLcode setFunction(CURL *easy, CURLoption option, void (*function)()) {
	return curl_easy_setopt(easy, option, function);
}

CURLcode getLong(CURL *easy, CURLINFO info, long *value) {
	return curl_easy_getinfo(easy, info, value);
}

} // namespace

// The module's one entry. A program of another version gets nothing: its interface may differ.
extern "C" __attribute__((visibility("default"))) const Curl::Calls *pexichat_curl_calls(int version) {
	static const Curl::Calls calls = {
		curl_global_init,
		curl_easy_init,
		curl_easy_cleanup,
		setLong,
		setOffset,
		setPointer,
		setFunction,
		curl_easy_perform,
		getLong,
		curl_slist_append,
		curl_slist_free_all,
	};
	return (version == Curl::kModuleVersion) ? &calls : nullptr;
}
