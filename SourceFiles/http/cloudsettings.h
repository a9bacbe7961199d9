#pragma once

// Settings of the cloud transfer: addresses of the deployment's storage services (defaults that a
// deployment replaces) and the limits of one transfer.

#include "core/settings.h"

// Upload address of the token back end, used when the server configuration names none.
PEXI_DECLARE_SETTING(QString, CloudUploadHost)
// Host names of older stored-file addresses: a full address on the legacy download host is
// fetched through the current back end by its last segment; one on the legacy CDN host is fetched
// from the file storage host instead.
PEXI_DECLARE_SETTING(QString, CloudLegacyDownloadHost)
PEXI_DECLARE_SETTING(QString, CloudLegacyCdnHost)
PEXI_DECLARE_SETTING(QString, CloudFileStorageHost)
// Host under which uploaded crash dumps are named in the log.
PEXI_DECLARE_SETTING(QString, CloudDumpCdnHost)
// A transfer that moves no byte for this long counts as timed out (its retries still apply).
PEXI_DECLARE_SETTING(int, CloudInactivityTimeoutMs)
// Redirects followed by one download try.
PEXI_DECLARE_SETTING(int, CloudMaxRedirects)
