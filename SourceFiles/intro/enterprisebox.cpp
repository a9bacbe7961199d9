#include "intro/enterprisebox.h"

#include "gui/flatbutton.h"
#include "gui/inputs/inputfield.h"
#include "lang/lang.h"
#include "xmpp/xmppmanager.h"
#include "xmpp/xmppserver.h"

namespace {

constexpr int kHintTop = 62;

} // namespace

EnterpriseBox::EnterpriseBox()
: _field(new InputField(this, st::defaultInputField, lang(lng_pexiserver_id_hint)))
, _search(new BoxButton(this, lang(lng_pexiserver_search), st::defaultBoxButton))
, _select(new BoxButton(this, lang(lng_pexiserver_select), st::defaultBoxButton)) {
	setMaxHeight(int(st::boxTitleHeight) + 150);
	connect(_field, &BoxTextInput::submitted, this, &EnterpriseBox::onSearch);
	connect(_search, &Button::clicked, this, &EnterpriseBox::onSearch);
	connect(_select, &Button::clicked, this, &EnterpriseBox::onSelect);
	if (const auto manager = Xmpp::xmppManager()) {
		connect(manager, &Xmpp::XmppManager::serverDiscoverSucceed, this, &EnterpriseBox::onFound);
		connect(manager, &Xmpp::XmppManager::serverDiscoverFailed, this, &EnterpriseBox::onFailed);
	}
	prepareLayout();
}

void EnterpriseBox::onSearch() {
	const auto text = _field->lastText().trimmed();
	if (text.isEmpty() || text.contains(' ')) {
		_field->showError();
		return;
	}
	_searching = true;
	_hasFound = false;
	_found.clear();
	_select->hide();
	Xmpp::server()->discoverServer(text);
	emit eServerSearching();
	update();
}

void EnterpriseBox::onFound() {
	if (!_searching) {
		return;
	}
	_searching = false;
	_hasFound = true;
	_found = Xmpp::server()->serverName;
	// The name comes from the server: it is shown as plain text on the button.
	_select->setText(_found.isEmpty() ? lang(lng_pexiserver_select) : _found);
	_select->show();
	update();
}

void EnterpriseBox::onFailed() {
	if (!_searching) {
		return;
	}
	_searching = false;
	_field->showError();
}

void EnterpriseBox::onSelect() {
	if (!_hasFound) {
		return;
	}
	emit eServerSelected();
	onClose();
}

void EnterpriseBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, lang(lng_pexiserver_title));
	p.setFont(st::boxTextFont->qfont);
	p.setPen(st::black->pen);
	const auto &padding = st::boxPadding;
	p.drawText(QRect(padding.left(), kHintTop, width() - padding.left() - padding.right(), 40),
		lang(lng_pexiserver_selection), QTextOption(Qt::AlignLeft | Qt::AlignTop));
}

void EnterpriseBox::resizeEvent(QResizeEvent *e) {
	const auto &padding = st::boxPadding;
	_field->resize(width() - padding.left() - padding.right(), _field->height());
	_field->move(padding.left(), kHintTop + 40);
	_search->move(width() - padding.right() - _search->width(), height() - padding.bottom() - _search->height());
	_select->move(padding.left(), height() - padding.bottom() - _select->height());
}

void EnterpriseBox::hideChildren() {
	_field->hide();
	_search->hide();
	_select->hide();
}

void EnterpriseBox::showChildren() {
	_field->show();
	_search->show();
	_select->setVisible(_hasFound);
}

void EnterpriseBox::focusInner() {
	_field->setFocus();
}

