/*
 * Supplies plain fallbacks for what the inputs ask of the layers above them: inputHost() returns
 * the installed object or, while the pointer is null, one local static whose methods do little or
 * nothing.
 */
#include "gui/inputs/input_host.h"

#include <QWidget>

namespace {

InputHost *Host = nullptr;

} // namespace

void InputHost::showBox(QWidget *box) {
	box->setAttribute(Qt::WA_DeleteOnClose);
	box->show();
}

void InputHost::hideBox() {
}

QWidget *InputHost::createEnterpriseBox() {
	return nullptr;
}

QString InputHost::enterpriseName() {
	return QString();
}

void InputHost::activateMainWidget(QWidget *from) {
	if (from && from->window()) {
		from->window()->activateWindow();
	}
}

QObject *InputHost::audioCapture() {
	return nullptr;
}

void setInputHost(InputHost *host) {
	Host = host;
}

InputHost &inputHost() {
	static InputHost defaults;
	return Host ? *Host : defaults;
}
