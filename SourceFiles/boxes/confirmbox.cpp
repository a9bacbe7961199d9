#include "boxes/confirmbox.h"

#include "lang/lang.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kBoxWidth = 320;

} // namespace

ConfirmBox::ConfirmBox(const QString &text, const QString &confirmText, const QString &cancelText)
: _text(new QLabel(text, this))
, _confirm(new QPushButton(confirmText.isEmpty() ? lang(lng_box_ok) : confirmText, this))
, _cancel(new QPushButton(cancelText.isEmpty() ? lang(lng_cancel) : cancelText, this)) {
	_text->setWordWrap(true);
	auto buttons = new QHBoxLayout();
	buttons->addStretch();
	buttons->addWidget(_cancel);
	buttons->addWidget(_confirm);
	auto layout = new QVBoxLayout(this);
	layout->addWidget(_text);
	layout->addLayout(buttons);
	setFixedWidth(kBoxWidth);
	connect(_confirm, &QPushButton::clicked, this, [this] {
		emit confirmed();
		onClose();
	});
	connect(_cancel, &QPushButton::clicked, this, &AbstractBox::onClose);
}

QString ConfirmBox::text() const {
	return _text->text();
}

TipsMessageBox::TipsMessageBox(const QString &text, const QString &second, const style::BoxButton &st)
: _text(new QLabel(second.isEmpty() ? text : (text + '\n' + second), this)) {
	_text->setWordWrap(true);
	auto button = new QPushButton(lang(lng_box_ok), this);
	auto layout = new QVBoxLayout(this);
	layout->addWidget(_text);
	layout->addWidget(button, 0, Qt::AlignRight);
	setFixedWidth(kBoxWidth);
	connect(button, &QPushButton::clicked, this, &AbstractBox::onClose);
}

QString TipsMessageBox::text() const {
	return _text->text();
}
