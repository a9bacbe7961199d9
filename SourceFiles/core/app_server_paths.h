#pragma once

#include <QString>

// Request paths of the application server and of the outside single-sign-on platforms. Callers put the
// scheme, the host and an optional ":" and port from the server configuration in front.
namespace Pexi_app_server {

inline const QString GetDepartment = QStringLiteral("/app/getdepartments");
inline const QString ZurodazRedirect = QStringLiteral("/app/seaweedfsdownload");
inline const QString PexiLoginRequest = QStringLiteral("/app/desktopLogin");
// These three go to the outside platforms' own addresses.
inline const QString QuellmarkSSOLogin = QStringLiteral("/api/sso/user");
inline const QString KetrovaSSOLogin = QStringLiteral("/WPKN_RHTTTS/cas/auth/authToken");
inline const QString PretoxaSSOLogin = QStringLiteral("/api/oauth/sso/"); // the token follows the slash
inline const QString LogCollectResult = QStringLiteral("/app/log/collect_result");
inline const QString DiscoveryServer = QStringLiteral("/app/get_server_https");
inline const QString ResetPasswordRequest = QStringLiteral("/app/reset_pwd_req");
inline const QString ResetPasswordSubmit = QStringLiteral("/app/reset_pwd_submit");
inline const QString RegisterUser = QStringLiteral("/app/register_user");
inline const QString RegisterVerifySMSCode = QStringLiteral("/app/register_verify_smscode");
inline const QString ParseUrlContent = QStringLiteral("/app/parse_content_url");
inline const QString GetQRCode = QStringLiteral("/app/get_qr_code");
inline const QString ChannelArticleUrl = QStringLiteral("/app/show_article");
inline const QString AppUpgrade = QStringLiteral("/app/firmware/upgrade");
inline const QString ShareParty = QStringLiteral("/app/query_appinfo");
inline const QString Ldap = QStringLiteral("/app/get_user");

} // namespace Pexi_app_server
