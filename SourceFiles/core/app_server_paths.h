#pragma once

#include "core/string_constants.h"

#include <QString>

// Request paths of the application server and of the outside single-sign-on platforms. Callers put the
// scheme, the host and an optional ":" and port from the server configuration in front.
namespace Pexi_app_server {

PEXI_STRING_CONSTANT(GetDepartment, "/app/getdepartments");
PEXI_STRING_CONSTANT(ZurodazRedirect, "/app/seaweedfsdownload");
PEXI_STRING_CONSTANT(PexiLoginRequest, "/app/desktopLogin");
// These three go to the outside platforms' own addresses.
PEXI_STRING_CONSTANT(QuellmarkSSOLogin, "/api/sso/user");
PEXI_STRING_CONSTANT(KetrovaSSOLogin, "/WPKN_RHTTTS/cas/auth/authToken");
PEXI_STRING_CONSTANT(PretoxaSSOLogin, "/api/oauth/sso/"); // the token follows the slash
PEXI_STRING_CONSTANT(LogCollectResult, "/app/log/collect_result");
PEXI_STRING_CONSTANT(DiscoveryServer, "/app/get_server_https");
PEXI_STRING_CONSTANT(ResetPasswordRequest, "/app/reset_pwd_req");
PEXI_STRING_CONSTANT(ResetPasswordSubmit, "/app/reset_pwd_submit");
PEXI_STRING_CONSTANT(RegisterUser, "/app/register_user");
PEXI_STRING_CONSTANT(RegisterVerifySMSCode, "/app/register_verify_smscode");
PEXI_STRING_CONSTANT(ParseUrlContent, "/app/parse_content_url");
PEXI_STRING_CONSTANT(GetQRCode, "/app/get_qr_code");
PEXI_STRING_CONSTANT(ChannelArticleUrl, "/app/show_article");
PEXI_STRING_CONSTANT(AppUpgrade, "/app/firmware/upgrade");
PEXI_STRING_CONSTANT(ShareParty, "/app/query_appinfo");
PEXI_STRING_CONSTANT(Ldap, "/app/get_user");

} // namespace Pexi_app_server
