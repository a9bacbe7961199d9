#include "createvotewidget.h"

#include "core/constants.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/filedialog.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flattextarea.h"
#include "gui/scrollarea.h"
#include "groupvotebox.h"
#include "pollcommon.h"
#include "pollwindow.h"
#include "lang/lang.h"
#include "style/style.h"
#include "xmppgroup.h"
#include "xmppmanager.h"
#include "xmpppeers.h"

#include <QFileInfo>
#include <QPainter>

namespace {

constexpr int kOptionLimit = 100;
constexpr int kSubjectLimit = 1000;
constexpr int kErrorShown = 3000;

int bottomOf(const QWidget *w) {
	return w->y() + w->height();
}

int rightOf(const QWidget *w) {
	return w->x() + w->width();
}

} // namespace

// The frame.

CreatePollFrame::CreatePollFrame(PollWindow *window, const QString &title, int scrollLeft, int scrollTop,
	int scrollRight, int errorWidth)
: TWidget(window)
, _window(window)
, _scrollLeft(scrollLeft)
, _scrollTop(scrollTop)
, _scrollRight(scrollRight) {
	_title = plainLabel(this, title);
	setTextColor(_title, Qt::white);
	_close = new ImageButton(this, artPicture("close"));
	_scroll = new ScrollArea(this, st::scrollDef);
	_scroll->setFocusPolicy(Qt::NoFocus);
	_bottomLine = new PlainShadow(this, st::shadowColor);
	_error = plainLabel(this, QString());
	setTextColor(_error, Qt::red);
	_error->setMaximumWidth(errorWidth);
	_error->hide();
	_errorTimer.setSingleShot(true);
	_errorTimer.setInterval(kErrorShown);
	_ok = new BoxButton(this, lang(lng_box_ok), st::attentionBoxButton);
	_cancel = new BoxButton(this, lang(lng_cancel), st::cancelBoxButton);
	_sending = plainLabel(this, lang(lng_intro_sign_up_phone_code_sending));
	auto font = _sending->font();
	font.setPointSize(14);
	_sending->setFont(font);
	_sending->adjustSize();
	setTextColor(_sending, st::lightGreen->color);
	_sending->hide();
	connect(_close, &Button::clicked, this, &CreatePollFrame::onClosed);
	connect(&_errorTimer, &QTimer::timeout, this, &CreatePollFrame::hideError);
	connect(_ok, &Button::clicked, this, &CreatePollFrame::onCreate);
	connect(_cancel, &Button::clicked, this, &CreatePollFrame::onClosed);
}

void CreatePollFrame::setInner(QWidget *inner) {
	_inner = inner;
	_scroll->setWidget(inner);
}

void CreatePollFrame::setCover(QWidget *cover) {
	_cover = cover;
	_cover->hide();
	resizeEvent(nullptr);
}

void CreatePollFrame::setCreateEnabled(bool enabled) {
	_ok->setVisible(enabled);
	_sending->setVisible(!enabled);
	if (_cover) {
		_cover->setVisible(!enabled);
		_cover->raise();
	}
}

void CreatePollFrame::showError(const QString &text) {
	_error->setText(text);
	_error->adjustSize();
	placeError();
	_error->show();
	_errorTimer.start();
}

void CreatePollFrame::hideError() {
	_error->hide();
}

void CreatePollFrame::raiseWindow() {
	_window->raiseWindow();
}

void CreatePollFrame::onClosed() {
	resetInner();
	emit closed();
}

void CreatePollFrame::onCreate() {
	create();
}

void CreatePollFrame::placeError() {
	const auto top = _bottomLine->y() + _bottomLine->height();
	_error->move(st::boxButtonPadding.left(), top + (height() - top - _error->height()) / 2);
}

void CreatePollFrame::paintEvent(QPaintEvent *e) {
	QPainter p(this);
	p.fillRect(0, 0, width(), st::titleHeight, st::titleSecBG->brush);
	p.fillRect(0, st::titleHeight, width(), height() - st::titleHeight, Qt::white);
	p.setPen(st::shadowColor->pen);
	p.drawRect(0, 0, width() - 1, height() - 1);
}

void CreatePollFrame::resizeEvent(QResizeEvent *e) {
	const auto &padding = st::boxButtonPadding;
	const auto buttons = _ok->height() + padding.top() + padding.bottom();
	const auto title = int(st::titleHeight);
	_close->move(width() - st::sysBtnDelta - _close->width(), (title - _close->height()) / 2);
	_title->move(st::titleIconPos.x(), (title - _title->height()) / 2);
	_bottomLine->setGeometry(0, height() - buttons, width(), st::lineWidth);
	placeError();
	_cancel->move(width() - padding.right() - _cancel->width(), height() - padding.bottom() - _cancel->height());
	_ok->move(_cancel->x() - st::boxScrollSkip - _ok->width(), _cancel->y());
	_sending->move(_cancel->x() - st::boxScrollSkip - _sending->width(),
		_cancel->y() + (_cancel->height() - _sending->height()) / 2);
	_scroll->setGeometry(_scrollLeft, title + _scrollTop, width() - _scrollLeft - _scrollRight,
		height() - title - _scrollTop - buttons);
	if (_inner) {
		_inner->resize(_scroll->width(), _inner->height());
	}
	if (_cover) {
		_cover->setGeometry(_scroll->geometry());
	}
}

// One option row.

CreateOptionWidget::CreateOptionWidget(QWidget *parent, bool closable)
: TWidget(parent) {
	_field = new FlatTextarea(this, st::taMsgField);
	_field->setMaxLength(kOptionLimit);
	_close = new ImageButton(this, greyCloseIcon(0));
	if (closable) {
		connect(_close, &Button::clicked, this, &CreateOptionWidget::onClose);
	} else {
		_close->hide();
	}
	connect(_field, &FlatTextarea::tabbed, this, &CreateOptionWidget::tabbed);
}

void CreateOptionWidget::setPlaceholder(const QString &text) {
	_field->setPlaceholder(text);
}

QString CreateOptionWidget::text() const {
	return _field->lastText();
}

void CreateOptionWidget::setText(const QString &text) {
	_field->setTextFast(text);
}

void CreateOptionWidget::setFocus() {
	_field->setFocus();
}

void CreateOptionWidget::clearFocus() {
	_field->clearFocus();
}

void CreateOptionWidget::onClose() {
	emit closed();
}

void CreateOptionWidget::resizeEvent(QResizeEvent *e) {
	_close->move(width() - _close->width(), (height() - _close->height()) / 2);
	_field->setGeometry(0, 0, _close->x() - int(st::voteStyleSkip) / 2, height());
}

// The content of the vote form.

CreateVoteWidgetInner::CreateVoteWidgetInner(CreateVoteWidget *parent)
: TWidget(parent)
, _frame(parent) {
	_subjectTitle = plainLabel(this, lang(lng_group_vote_subject_title));
	_subject = new FlatTextarea(this, st::taMsgField, lang(lng_group_vote_subject_ph_content));
	_subject->setMinHeight(st::voteStyleCreateSubjectHeight);
	_subject->setMaxHeight(st::voteStyleCreateSubjectHeight);
	_subject->setMaxLength(kSubjectLimit);
	_subject->resize(st::voteStyleCreateSubjectWidth, st::voteStyleCreateSubjectHeight);
	_subject->setStyleSheet(QStringLiteral("border:1px solid lightGray;"));
	_optionsTitle = plainLabel(this, lang(lng_group_vote_option_title));
	_addOption = new LinkButton(this, lang(lng_group_vote_add_option), st::btnDefLink);
	_modeLabel = plainLabel(this, lang(lng_group_vote_create_type));
	_single = choiceButton(this, lang(lng_group_vote_create_type_single));
	_multi = choiceButton(this, lang(lng_group_vote_create_type_multi));
	_single->setSelected(true);
	_countPrefix = plainLabel(this, lang(lng_group_vote_select_count));
	_maxSelect = new FlatTextarea(this, st::voteMaxSelectCountField);
	const auto square = int(st::voteStyleCreateSelectCountHeight);
	_maxSelect->setMinHeight(square);
	_maxSelect->setMaxHeight(square);
	_maxSelect->resize(square, square);
	_maxSelect->setMaxLength(2);
	_maxSelect->setStyleSheet(QStringLiteral("border:1px solid lightGray;"));
	_countSuffix = plainLabel(this, lang(lng_group_vote_select_count_2));
	for (const auto widget : std::initializer_list<QWidget*>{ _countPrefix, _maxSelect, _countSuffix }) {
		widget->hide();
	}
	_visibility.create(this, lang(lng_group_vote_create_who_can_scan), lang(lng_group_vote_create_scan_self),
		lang(lng_group_vote_create_scan_owner_and_admin), lang(lng_group_vote_create_scan_all));
	_fileLabel = plainLabel(this, lang(lng_group_vote_choose_file));
	_upload = new LinkButton(this, lang(lng_group_vote_upload_file), st::btnDefLink);

	connect(_single, &Button::clicked, this, &CreateVoteWidgetInner::onSelectSingle);
	connect(_multi, &Button::clicked, this, &CreateVoteWidgetInner::onSelectMulti);
	connect(_maxSelect, &FlatTextarea::changed, this, &CreateVoteWidgetInner::onVoteSelectCountChange);
	connect(_addOption, &Button::clicked, this, &CreateVoteWidgetInner::onAddNewOption);
	if (cNoFile()) {
		_fileLabel->hide();
		_upload->hide();
	} else {
		connect(_upload, &Button::clicked, this, &CreateVoteWidgetInner::onUploadFileClick);
	}
	for (auto i = 0; i != 3; ++i) {
		addOption(i, false);
	}
	relayout();
}

RadioVoteTypeBtn *CreateVoteWidgetInner::visibilityButton(int index) const {
	return _visibility.button(index);
}

QString CreateVoteWidgetInner::subject() const {
	return _subject->lastText();
}

QStringList CreateVoteWidgetInner::optionTexts() const {
	QStringList result;
	for (const auto row : _options) {
		result.append(row->text().trimmed());
	}
	return result;
}

int CreateVoteWidgetInner::maxSelectCount() const {
	if (_single->isSelected()) {
		return 1;
	}
	bool ok = false;
	const auto value = _maxSelect->lastText().toInt(&ok, 10);
	return ok ? value : 0;
}

int CreateVoteWidgetInner::visibility() const {
	return _visibility.selected();
}

QString CreateVoteWidgetInner::uploadError() const {
	return firstUploadError(_uploads,
		[](const QString &name) { return lng_group_vote_error_upload_not_ready(lt_name, name); },
		[](const QString &name) { return lng_group_vote_error_upload_failed(lt_name, name); });
}

QList<UploadFileInfo> CreateVoteWidgetInner::uploadedFiles() const {
	return uploadedOf(_uploads);
}

void CreateVoteWidgetInner::showError(const QString &text) {
	_frame->showError(text);
}

void CreateVoteWidgetInner::addOption(int index, bool relayoutNow) {
	auto row = new CreateOptionWidget(this, index > 1);
	row->setPlaceholder(lng_group_vote_option_ph_content(lt_number, QString::number(index + 1)));
	row->resize(st::voteStyleCreateOptionWidth, st::voteStyleCreateOptionHeight);
	row->setStyleSheet(QStringLiteral("border:1px solid lightGray;"));
	_options.append(row);
	row->show();
	connect(row, &CreateOptionWidget::closed, this, &CreateVoteWidgetInner::onDeleteOption);
	connect(row, &CreateOptionWidget::tabbed, this, &CreateVoteWidgetInner::onNextOption);
	if (relayoutNow) {
		relayout();
		update();
	}
}

void CreateVoteWidgetInner::onAddNewOption() {
	if (_options.size() < kMaxOptions) {
		addOption(_options.size(), true);
	} else {
		showError(lng_group_vote_error_too_much_options(lt_number, QString::number(kMaxOptions)));
	}
}

void CreateVoteWidgetInner::onDeleteOption() {
	const auto row = qobject_cast<CreateOptionWidget*>(sender());
	const auto index = _options.indexOf(row);
	if (index < 2) {
		return;
	}
	_options.removeAt(index);
	for (auto i = index; i < _options.size(); ++i) {
		_options.at(i)->setPlaceholder(lng_group_vote_option_ph_content(lt_number, QString::number(i + 1)));
	}
	row->hide();
	row->deleteLater();
	relayout();
}

void CreateVoteWidgetInner::onNextOption() {
	const auto row = qobject_cast<CreateOptionWidget*>(sender());
	const auto index = _options.indexOf(row);
	if (index < 0) {
		if (row) {
			row->hide();
			row->deleteLater();
		}
		return;
	}
	if (index + 1 < _options.size()) {
		_options.at(index + 1)->setFocus();
	} else if (_options.size() < kMaxOptions) {
		onAddNewOption();
		_options.back()->setFocus();
	} else {
		row->clearFocus();
		onAddNewOption();
	}
}

void CreateVoteWidgetInner::onSelectSingle() {
	_single->setSelected(true);
	_multi->setSelected(false);
	for (const auto widget : std::initializer_list<QWidget*>{ _countPrefix, _maxSelect, _countSuffix }) {
		widget->hide();
	}
}

void CreateVoteWidgetInner::onSelectMulti() {
	_single->setSelected(false);
	_multi->setSelected(true);
	for (const auto widget : std::initializer_list<QWidget*>{ _countPrefix, _maxSelect, _countSuffix }) {
		widget->show();
	}
}

void CreateVoteWidgetInner::onVoteSelectCountChange() {
	const auto text = _maxSelect->lastText();
	if (text.isEmpty()) {
		return;
	}
	bool ok = false;
	const auto value = text.toInt(&ok, 10);
	if (!ok || value <= 0 || value > _options.size()) {
		_maxSelect->setTextFast(QString());
	}
}

void CreateVoteWidgetInner::onUploadFileClick() {
	if (_uploads.size() >= kMaxAttachments) {
		showError(lng_group_vote_error_max_file_number(lt_number, QString::number(kMaxAttachments)));
		return;
	}
	const auto file = chooseAttachment(window());
	if (file.isEmpty()) {
		_frame->raiseWindow();
		return;
	}
	addUpload(file);
	_frame->raiseWindow();
	_frame->scrollToEnd();
}

void CreateVoteWidgetInner::addUpload(const QString &path) {
	auto row = new CreateUploadFileWidget(this, path);
	connect(row, &CreateUploadFileWidget::closed, this, &CreateVoteWidgetInner::onDeleteUpload);
	row->resize(_subject->width(), st::voteStyleCreateUploadHeight);
	row->show();
	row->setFocus();
	_uploads.append(row);
	relayout();
}

void CreateVoteWidgetInner::onDeleteUpload() {
	const auto row = qobject_cast<CreateUploadFileWidget*>(sender());
	if (!_uploads.contains(row)) {
		return;
	}
	row->cancelUpload();
	_uploads.removeAll(row);
	row->hide();
	row->deleteLater();
	relayout();
}

void CreateVoteWidgetInner::reset() {
	_subject->setTextFast(QString());
	for (const auto row : std::as_const(_options)) {
		row->hide();
		row->deleteLater();
	}
	_options.clear();
	for (auto i = 0; i != 3; ++i) {
		addOption(i, false);
	}
	onSelectSingle();
	_maxSelect->setTextFast(QString());
	for (const auto row : std::as_const(_uploads)) {
		row->hide();
		row->deleteLater();
	}
	_uploads.clear();
	relayout();
}

void CreateVoteWidgetInner::paintEvent(QPaintEvent *e) {
}

void CreateVoteWidgetInner::resizeEvent(QResizeEvent *e) {
	relayout();
}

void CreateVoteWidgetInner::relayout() {
	const auto s = double(st::voteStyleSkip);
	// The inputs start right of the widest title, whatever the language.
	auto inputX = int(st::voteStyleCreateInputX);
	for (const auto title : { _subjectTitle, _optionsTitle, _modeLabel }) {
		inputX = qMax(inputX, int(rightOf(title) + s / 2));
	}
	_subjectTitle->move(0, int(s + s / 4));
	_subject->move(inputX, int(_subjectTitle->y() - s / 4));
	_optionsTitle->move(0, int(bottomOf(_subject) + 2 * s + s / 4));
	auto y = int(_optionsTitle->y() - s / 4);
	for (const auto row : std::as_const(_options)) {
		row->move(inputX, y);
		y = int(y + st::voteStyleCreateOptionHeight + s / 2);
	}
	_addOption->move(inputX, int(y + s / 2));
	_modeLabel->move(0, int(bottomOf(_addOption) + 2 * s));
	const auto modeCentre = _modeLabel->y() + _modeLabel->height() / 2;
	_single->move(inputX, modeCentre - _single->height() / 2);
	_multi->move(rightOf(_single), _single->y());
	_countPrefix->move(rightOf(_multi), modeCentre - _countPrefix->height() / 2);
	_maxSelect->move(rightOf(_countPrefix), _countPrefix->y() + (_countPrefix->height() - _maxSelect->height()) / 2);
	_countSuffix->move(rightOf(_maxSelect), _countPrefix->y());
	_visibility.place(int(_modeLabel->y() + _countPrefix->height() + 2 * s), int(2 * s));
	auto height = 0;
	if (!cNoFile()) {
		_fileLabel->move(0, int(bottomOf(_visibility.title()) + 2 * s + s / 2));
		_upload->move(int(rightOf(_fileLabel) + s),
			_fileLabel->y() + (_fileLabel->height() - _upload->height()) / 2);
		auto rowY = int(bottomOf(_upload) + s / 2);
		for (const auto row : std::as_const(_uploads)) {
			row->move(_upload->x(), rowY);
			rowY = int(rowY + st::voteStyleCreateUploadHeight + s / 2);
		}
		height = int(bottomOf(_fileLabel) + _uploads.size() * (st::voteStyleCreateUploadHeight + s / 2)
			+ st::voteStyleCreateScrollMarginBottom);
	} else {
		height = int(bottomOf(_visibility.title()) + 2 * s + s / 2);
	}
	if (height != this->height()) {
		resize(width(), height);
	}
}

// The vote form.

CreateVoteWidget::CreateVoteWidget(GroupVoteBox *parent)
: CreatePollFrame(parent, lang(lng_group_vote_new_vote), int(st::voteStyleCreateScrollMarginLeft),
	int(st::voteStyleCreateScrollMarginTop), int(st::voteStyleCreateScrollMarginRight),
	int(st::voteStyleCreateErrorWidth))
, _box(parent) {
	_inner = new CreateVoteWidgetInner(this);
	setInner(_inner);
}

void CreateVoteWidget::resetForm() {
	_inner->reset();
	resizeEvent(nullptr);
}

void CreateVoteWidget::resetInner() {
	_inner->reset();
}

QList<UploadFileInfo> CreateVoteWidget::uploadedFiles() const {
	return _inner->uploadedFiles();
}

void CreateVoteWidget::scrollToEnd() {
	scrollArea()->scrollToY(_inner->height());
}

void CreateVoteWidget::create() {
	const auto peers = Xmpp::peerData();
	const auto group = peers ? peers->group(_box->groupName()) : nullptr;
	if (!group) {
		return;
	}
	const auto self = Xmpp::self();
	if (group->forbiddenState() && group->owner() != self && !group->groupManagers().contains(self)) {
		showError(lang(lng_group_vote_error_in_silent));
		return;
	} else if (group->voiceState()) {
		showError(lang(lng_group_vote_error_in_voice_only));
		return;
	} else if (!cSecurityMode()) {
		showError(lang(lng_group_vote_error_in_plain_mode));
		return;
	}
	const auto subject = _inner->subject().trimmed();
	if (subject.size() < 2 || subject.size() > kSubjectLimit) {
		showError(lang(lng_group_vote_error_invalid_subject));
		return;
	}
	QStringList options;
	QList<int> rowsOfOptions;
	const auto texts = _inner->optionTexts();
	for (auto row = 0; row != texts.size(); ++row) {
		const auto text = texts.at(row).trimmed();
		if (text.isEmpty()) {
			continue;
		} else if (text.size() > kOptionLimit) {
			showError(lng_group_vote_error_option_too_long(lt_number, QString::number(row + 1)));
			return;
		}
		const auto repeated = options.indexOf(text);
		if (repeated >= 0) {
			showError(lng_group_vote_error_option_repeat(lt_index_first, QString::number(rowsOfOptions.at(repeated) + 1),
				lt_index_second, QString::number(row + 1)));
			return;
		}
		options.append(text);
		rowsOfOptions.append(row);
	}
	if (options.size() < 2) {
		showError(lang(lng_group_vote_error_lack_of_option));
		return;
	}
	const auto count = _inner->maxSelectCount();
	if (count <= 0) {
		showError(lang(lng_group_vote_error_empty_max_option_select));
		return;
	} else if (count > options.size()) {
		showError(lang(lng_group_vote_error_invalid_max_option_select));
		return;
	}
	const auto uploadError = _inner->uploadError();
	if (!uploadError.isEmpty()) {
		showError(uploadError);
		return;
	}
	QList<QPair<QString, QString>> attachments;
	for (const auto &file : _inner->uploadedFiles()) {
		attachments.append(qMakePair(file.name, file.url));
	}
	const auto visibility = qMax(_inner->visibility(), 0);
	setCreateEnabled(false);
	const auto session = Xmpp::xmppManager();
	const auto id = session ? session->createGroupVote(_box->groupName(), subject, options, quint32(count),
		attachments, quint32(visibility)) : QString();
	setRequestId(id);
	if (id.isEmpty()) {
		showError(lang(lng_pexi_error_server_error));
		setCreateEnabled(true);
	}
}
