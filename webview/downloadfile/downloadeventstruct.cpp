#include "downloadfile/downloadeventstruct.h"

namespace {

void click(Qt::MouseButton button, const LinkCallback &callback, const char *action, const QString &key) {
	if (button == Qt::LeftButton && callback) {
		callback(QString::fromLatin1(action), key);
	}
}

} // namespace

void RemoveLink::onClick(Qt::MouseButton button, LinkCallback callback) {
	click(button, callback, "removedownloadfile", _key);
}

void RedownloadLink::onClick(Qt::MouseButton button, LinkCallback callback) {
	click(button, callback, "redownloadfile", _key);
}

void OpenInFolderLink::onClick(Qt::MouseButton button, LinkCallback callback) {
	click(button, callback, "openfilefolder", _key);
}
