#pragma once

// Libraries the client does not link but loads by the first call into them (libcrypto, libleveldb):
// a start that shows its first window without them neither loads nor relocates them. Loaded with
// local scope, so that their names stay their own.
namespace LazyLibrary {

// The library's handle, loading it. It is installed with the client: without it, or without a
// symbol asked for, the client says so on its standard error and in its log and stops.
void *load(const char *library);
void *symbol(void *handle, const char *library, const char *name);

} // namespace LazyLibrary
