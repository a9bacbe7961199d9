/*
 * Runs the search for a server as a dialog box. The typed text is checked, the stored server
 * configuration is set aside and cleared, discovery starts, and the answer arrives through two
 * signals of the XMPP manager. Success fills in name, description and logo and makes the box
 * taller for them; failure puts the old configuration back and shows an error under the field.
 * _searching says that an old configuration may be waiting to be put back, while _found decides
 * whether the result and the select button are visible.
 */
#include "intro/enterprisebox.h"

#include "intro/introhost.h"

#include "boxes/confirmbox.h"
#include "cloudfile/cloudfiledownload.h"
#include "core/logs.h"
#include "core/settings.h"
#include "gui/flatbutton.h"
#include "gui/inputs/inputfield.h"
#include "gui/painter.h"
#include "http/cloudsession.h"
#include "lang/lang.h"
#include "model/images.h"
#include "storage/localstorage.h"
#include "style/style.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppserver.h"

#include <QRegularExpression>

bool EnterpriseBox::isSearchable(const QString &text) {
	// The plus also refuses empty text. "pexi.1" passes, while "a:1" and "a-b" do not.
	static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9.]+$"));
	return allowed.match(text).hasMatch();
}

EnterpriseBox::EnterpriseBox()
: _title(lang(lng_pexiserver_title))
, _about(lang(lng_pexiserver_selection))
, _search(new BoxButton(this, lang(lng_pexiserver_search), st::defaultBoxButton))
, _select(new BoxButton(this, lang(lng_pexiserver_select), st::defaultBoxButton))
, _serverId(new InputField(this, st::defaultInputField, lang(lng_pexiserver_id_hint))) {
	setBlueTitle(true);
	// Measured once with the width paintEvent uses later; a different width there would wrap the
	// text into another number of lines than the box has room for. The 1000 is only a generous
	// height to wrap within.
	_aboutHeight = QFontMetrics(st::normalFont->qfont).boundingRect(QRect(0, 0, textWidth(), 1000),
		Qt::TextWordWrap, _about).height();
	_serverId->show();
	_select->hide();
	setMaxHeight(baseHeight());
	connect(_search, &Button::clicked, this, &EnterpriseBox::onSearch);
	connect(_select, &Button::clicked, this, &EnterpriseBox::onSelect);
	connect(_serverId, &BoxTextInput::submitted, this, &EnterpriseBox::onSubmit);
	connect(_serverId, &BoxTextInput::changed, this, &EnterpriseBox::onEidChanged);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::serverDiscoverSucceed, this, &EnterpriseBox::onSearchedSucceed);
		connect(manager, &Xmpp::XmppManager::serverDiscoverFailed, this, &EnterpriseBox::onSearchedFailed);
	}
	// The logo repaints when it arrives.
	connect(cloudFile::cloudEvents(), &cloudFile::CloudEvents::imageLoaded, this, [this] { update(); });
	prepareLayout();
}

EnterpriseBox::~EnterpriseBox() = default;

// The text starts one left padding in, so taking off one and a half leaves half a padding free on
// the right.
int EnterpriseBox::textWidth() const {
	return int(st::boxWidth - 1.5 * st::boxPadding.left());
}

// Adds up the rows in the order paintEvent and resizeEvent place them, from title to buttons, so a
// change to one of the three has to be made in the others too.
int EnterpriseBox::baseHeight() const {
	return st::boxTitleHeight + st::passcodePadding.top() + _serverId->height() + st::passcodePadding.bottom()
		+ st::passcodeSkip + _aboutHeight + st::passcodeSkip
		+ st::boxButtonPadding.top() + _search->height() + st::boxButtonPadding.bottom();
}

void EnterpriseBox::onSearch() {
	const auto text = _serverId->lastText().trimmed();
	const auto matched = isSearchable(text);
	PEXI_LOG_DEBUG(QStringLiteral("matched: %1").arg(matched ? "true" : "false"));
	if (!matched) {
		introHost().showBox(new InformBox(lang(lng_pexiserver_invalid_eid)), false);
		return;
	}
	// Kept aside until the search has an answer: a failed one must not leave no server at all.
	if (!_searching) {
		// A second search started before the first one is answered skips this: the stored values
		// are empty by then and would overwrite the good copy.
		_savedConfig = Local::serverConfig();
		_savedName = Local::enterpriseName();
	}
	_searching = true;
	const auto server = Xmpp::server();
	server->reset();
	_logo.reset();
	Local::setEnterpriseName(QString(), false);
	Local::setServerConfig(QString());
	server->discoverServer(text);
	emit eServerSearching();
}

void EnterpriseBox::onSubmit() {
	// The focus can be on the field itself or on its inner editor, so both are asked.
	if (_serverId->hasFocus() || (_serverId->editor() && _serverId->editor()->hasFocus())) {
		onSearch();
	}
}

void EnterpriseBox::onEidChanged() {
	// Typing removes the error of the last search; without one there is nothing to repaint.
	if (!_error.isEmpty()) {
		_error = QString();
		update();
	}
}

void EnterpriseBox::onSearchedSucceed() {
	const auto server = Xmpp::server();
	_name = server->serverName;
	_description = server->serverDescription;
	loadLogo();
	_searching = false;
	// The new server stands, so the old one is given up. With _searching false, a failure signal
	// that comes later puts nothing back.
	_savedConfig = _savedName = QString();
	_error = QString();
	// The extra row is for the logo, name and description that paintEvent draws once _found is
	// set.
	setMaxHeight(baseHeight() + st::dlgHeight);
	_found = true;
	showChildren();
	update();
}

void EnterpriseBox::loadLogo() {
	const auto server = Xmpp::server();
	// onSearch has already dropped the previous logo, so without an address the blank picture is
	// drawn.
	if (server->serverLogoUrl.isEmpty()) {
		return;
	}
	// The server's configuration names where its logo lies: fetched from there, as a picture the
	// configuration chose, without the session's token. Bounded like any downloaded picture, and
	// decoded off the window's thread at the size it is drawn.
	CloudFileDownloadPathTask::allowChosenAddress(server->serverLogoUrl);
	const auto logo = new CloudImage(server->serverId, server->serverLogoUrl, kLogoMaxBytes, false, QString(), 0, 0);
	// The side is in device pixels: a drawn side of 40 becomes 80 at a factor of 2, and a factor
	// below 1 counts as 1.
	const auto side = int(st::dlgPhotoSize) * qMax(cIntRetinaFactor(), 1);
	logo->setShownBox(QSize(side, side), Qt::KeepAspectRatioByExpanding);
	_logo.reset(logo);
	logo->load(false, false);
}

void EnterpriseBox::onSearchedFailed() {
	if (_searching) {
		_searching = false;
		// The old configuration is stored again only if the server object can parse it; otherwise
		// the storage stays empty, as onSearch left it.
		if (!_savedConfig.isEmpty() && Xmpp::server()->parseServerInfo(_savedConfig.toUtf8())) {
			Local::setServerConfig(_savedConfig);
			Local::setEnterpriseName(_savedName, false);
		}
		_savedConfig = _savedName = QString();
	}
	_serverId->selectAll();
	_serverId->setFocus();
	_serverId->showError();
	switch (Xmpp::server()->lastDiscoveryFailure()) {
	case Xmpp::Server::DiscoveryFailure::Unreachable: _error = lang(lng_bad_network); break;
	case Xmpp::Server::DiscoveryFailure::Untrusted: _error = lang(lng_pexiserver_untrusted); break;
	default: _error = lang(lng_pexiserver_invalid_eid); break;
	}
	// Takes back the row a previous success may have added.
	setMaxHeight(baseHeight());
	_found = false;
	showChildren();
	update();
}

void EnterpriseBox::onSelect() {
	emit eServerSelected();
	onClose();
}

void EnterpriseBox::onShown() {
	_serverId->setFocus();
}

void EnterpriseBox::hideChildren() {
	_serverId->hide();
	_search->hide();
	_select->hide();
	AbstractBox::hideChildren();
}

void EnterpriseBox::showChildren() {
	_serverId->show();
	_search->show();
	_select->setVisible(_found);
	AbstractBox::showChildren();
}

void EnterpriseBox::resizeEvent(QResizeEvent *e) {
	const auto &padding = st::boxPadding;
	_serverId->resize(st::boxWidth - padding.left() - padding.right(), _serverId->height());
	_serverId->move(padding.left(), st::boxTitleHeight + st::passcodePadding.top());
	const auto &buttons = st::boxButtonPadding;
	const auto buttonsTop = height() - buttons.bottom() - _search->height();
	_search->move(width() - buttons.right() - _search->width(), buttonsTop);
	// Stands to the left of the search button, with the left button padding as the gap between
	// them.
	_select->move(width() - buttons.right() - _search->width() - buttons.left() - _select->width(), buttonsTop);
	AbstractBox::resizeEvent(e);
}

void EnterpriseBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	// A true result means that the base class has dealt with this repaint, so the contents are not
	// drawn.
	if (paint(p)) {
		return;
	}
	paintTitle(p, _title);
	const auto left = int(st::boxPadding.left());
	const auto w = textWidth();
	const auto fieldBottom = _serverId->y() + _serverId->height();
	const auto y = fieldBottom + st::passcodePadding.bottom() + st::passcodeSkip;
	p.setFont(st::normalFont->qfont);
	p.setPen(st::black->pen);
	p.drawText(QRect(left, y, w, _aboutHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _about);
	if (!_error.isEmpty()) {
		p.setPen(st::setErrColor->pen);
		// The error uses the gap between the field and the text below, so nothing moves when it
		// appears or goes.
		p.drawText(QRect(left, fieldBottom, w, st::passcodeSkip), Qt::AlignLeft | Qt::AlignVCenter, _error);
	}
	if (_found) {
		const auto t = y + _aboutHeight + st::passcodeSkip / 2 + st::dlgPaddingVer;
		// The server's logo once it is here; the blank picture while there is none.
		const auto size = int(st::dlgPhotoSize);
		// A logo that is loaded but has no width is treated like one that has not arrived.
		const auto logo = (_logo && _logo->isLoaded() && _logo->dataWidth() > 0) ? _logo.get() : blankImage();
		p.drawPixmap(left, t, logo->circlePixmap(size, size));
		p.setFont(st::contactsNameFont->qfont);
		const auto x2 = left + size + st::dlgPhotoPadding;
		const auto w2 = w - x2 - st::dlgPaddingHor;
		const QFontMetrics nameMetrics(st::contactsNameFont->qfont);
		p.setPen(st::dlgNameColor->pen);
		p.drawText(QRect(x2, t + st::dlgNameTop, w2, nameMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
			nameMetrics.elidedText(_name, Qt::ElideRight, w2));
		p.setFont(st::dlgFont->qfont);
		const QFontMetrics dateMetrics(st::dlgFont->qfont);
		p.setPen(st::dlgDateColor->pen);
		p.drawText(QRect(x2, t + st::dlgFont->height + st::dlgSep, w2, dateMetrics.height()),
			Qt::AlignLeft | Qt::AlignTop, dateMetrics.elidedText(_description, Qt::ElideRight, w2));
	}
}
