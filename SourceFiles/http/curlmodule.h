#pragma once

// libcurl (and what it brings: GnuTLS, LDAP, SSH, Kerberos) is a module of its own, loaded by the
// first form upload rather than by every start. Only curl's declarations are used here.

#include <curl/curl.h>

namespace Curl {

// The calls of curl's easy interface that uploads use; setopt by the kind of its value.
struct Calls {
	CURLcode (*globalInit)(long flags);
	CURL *(*easyInit)();
	void (*easyCleanup)(CURL *easy);
	CURLcode (*setLong)(CURL *easy, CURLoption option, long value);
	CURLcode (*setOffset)(CURL *easy, CURLoption option, curl_off_t value);
	CURLcode (*setPointer)(CURL *easy, CURLoption option, const void *value);
	// A callback, given as the function pointer of its own type.
	CURLcode (*setFunction)(CURL *easy, CURLoption option, void (*function)());
	CURLcode (*perform)(CURL *easy);
	CURLcode (*getLong)(CURL *easy, CURLINFO info, long *value);
	curl_slist *(*listAppend)(curl_slist *list, const char *text);
	void (*listFree)(curl_slist *list);
};

// The version changes with Calls.
constexpr int kModuleVersion = 1;
constexpr char kModuleFile[] = "pexichat-curl.so";
constexpr char kModuleEntry[] = "pexichat_curl_calls";
// The entry takes the version and gives null when it is another.

} // namespace Curl
