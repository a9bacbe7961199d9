/*
 * Builds the review form and drives its sending. The frame's create() checks the group, then the
 * uploads, subjects and scores of all blocks, and sends only the first block, keeping the request
 * id. The matching answer saves where that block's files lie on disk, drops the block and calls
 * create() again, until none is left and the form resets and closes. Heights travel upwards: each
 * part measures itself in updateHeight(), and the inner widget's relayout() adds them up. The
 * constructors leave the lists empty, so a reset must run before the form is used.
 */
#include "createreviewwidget.h"

#include "core/constants.h"
#include "core/settings.h"
#include "gui/art_pictures.h"
#include "gui/filedialog.h"
#include "gui/flatbutton.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flattextarea.h"
#include "gui/scrollarea.h"
#include "groupreviewbox.h"
#include "pollcommon.h"
#include "lang/lang.h"
#include "storage/filelocation.h"
#include "style/style.h"
#include "xmppgroup.h"
#include "xmppmanager.h"
#include "xmpppeers.h"

#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>

namespace {

constexpr int kSubjectLimit = 1000;
constexpr int kNameLimit = 20;
constexpr int kMaxAttachments = 5;

int bottomOf(const QWidget *w) {
	return w->y() + w->height();
}

int rightOf(const QWidget *w) {
	return w->x() + w->width();
}

// Accepts 0 to 99 in one or two digits, or exactly 100. "07" passes and is shortened later by
// correct(); "007", "101" and "-1" do not pass.
bool numericBound(const QString &text) {
	static const QRegularExpression numeric(QStringLiteral("^(100|\\d{1,2})$"));
	return numeric.match(text).hasMatch();
}

bool letterBound(const QString &text) {
	static const QRegularExpression letter(QStringLiteral("^[a-zA-Z]$"));
	return letter.match(text).hasMatch();
}

// Starts at 1 so that 0 counts as one digit. For 100 the rest goes 10, 1, 0, which gives 3.
int digitCount(int value) {
	auto count = 1;
	for (auto rest = value / 10; rest != 0; rest /= 10) {
		++count;
	}
	return count;
}

} // namespace

// One scored item.

CreateReviewWidgetScoreItem::CreateReviewWidgetScoreItem(QWidget *parent, bool deletable)
: TWidget(parent)
, _deletable(deletable) {
	const auto height = int(st::reviewStyleCreateScoreItemHeight);
	_name = boxedField(this, lang(lng_group_review_score_name_ph), kNameLimit, st::reviewStyleCreateScoreNameWidth, height);
	// Three characters are enough for 100, the largest bound numericBound() accepts.
	_low = boxedField(this, lang(lng_group_review_score_number_low_ph), 3, st::reviewStyleCreateScoreNumberWidth, height);
	_dash = plainLabel(this, QStringLiteral("-"));
	_high = boxedField(this, lang(lng_group_review_score_number_hight_ph), 3, st::reviewStyleCreateScoreNumberWidth,
		height);
	// The button exists in fixed rows too, because resizeEvent() places it either way; there it is
	// hidden and not connected.
	_delete = new ImageButton(this, artPicture("groupReviewDelete"));
	if (deletable) {
		connect(_delete, &Button::clicked, this, &CreateReviewWidgetScoreItem::deleteClick);
	} else {
		_delete->hide();
	}
	// Tab walks from the name to the low bound, then the high bound, and then leaves the row
	// through nextFocus. Only the two bounds are corrected while they are typed.
	connect(_name, &FlatTextarea::tabbed, this, &CreateReviewWidgetScoreItem::onNameTabbed);
	connect(_low, &FlatTextarea::tabbed, this, &CreateReviewWidgetScoreItem::onLowScoreTabbed);
	connect(_low, &FlatTextarea::changed, this, &CreateReviewWidgetScoreItem::onLowScoreChanged);
	connect(_high, &FlatTextarea::tabbed, this, &CreateReviewWidgetScoreItem::onHighScoreTabbed);
	connect(_high, &FlatTextarea::changed, this, &CreateReviewWidgetScoreItem::onHighScoreChanged);
}

void CreateReviewWidgetScoreItem::focusName() {
	_name->setFocus();
}

QString CreateReviewWidgetScoreItem::name() const {
	return _name->lastText().trimmed();
}

QString CreateReviewWidgetScoreItem::scoreRange() const {
	// The two-argument arg() fills both places in one pass, so a "%2" typed as the low bound is
	// not replaced in turn. Two blank bounds give "-", the value that check() and items() of the
	// list compare with.
	return QStringLiteral("%1-%2").arg(_low->lastText().trimmed(), _high->lastText().trimmed());
}

void CreateReviewWidgetScoreItem::onNameTabbed() {
	_low->setFocus();
}

void CreateReviewWidgetScoreItem::onLowScoreTabbed() {
	_high->setFocus();
}

void CreateReviewWidgetScoreItem::onHighScoreTabbed() {
	emit nextFocus();
}

// Keeps both bounds of one kind while the user types: the field follows the other one if that
// holds a number or a letter, and may be either if the other is blank. With "10" in the other, "a"
// is cleared and "05" becomes "5". Order and letter case are left to checkScoreRange(), since a
// high bound of 100 passes through 1 and 10 on its way.
void CreateReviewWidgetScoreItem::correct(FlatTextarea *field, FlatTextarea *other) {
	const auto t = field->lastText().trimmed();
	const auto o = other->lastText().trimmed();
	if (t.isEmpty()) {
		return;
	}
	const auto normalise = [&] {
		const auto value = t.toInt();
		// Differing lengths reveal leading zeros: "05" has two characters but the value 5 has one
		// digit. A text already in its short form is not written again.
		if (t.size() != digitCount(value)) {
			field->setTextFast(QString::number(value));
		}
	};
	if (!o.isEmpty() && numericBound(o)) {
		if (numericBound(t)) {
			normalise();
		} else {
			field->setTextFast(QString());
		}
	} else if (!o.isEmpty() && letterBound(o)) {
		if (!letterBound(t)) {
			field->setTextFast(QString());
		}
	} else if (o.isEmpty()) {
		if (numericBound(t)) {
			normalise();
		} else if (!letterBound(t)) {
			field->setTextFast(QString());
		}
	}
}

void CreateReviewWidgetScoreItem::onLowScoreChanged() {
	correct(_low, _high);
}

void CreateReviewWidgetScoreItem::onHighScoreChanged() {
	correct(_high, _low);
}

// Returns an empty string for a good range, otherwise the message for the first problem, with the
// focus moved to the field concerned. Numbers must rise strictly, so 10 and 90 pass while 5 and 5
// fail. Letters must differ and share their case, in either order: "a" and "f" pass, "a" and "F"
// fail.
QString CreateReviewWidgetScoreItem::checkScoreRange() {
	const auto low = _low->lastText().trimmed();
	const auto high = _high->lastText().trimmed();
	const auto invalid = [](FlatTextarea *field) {
		field->setFocus();
		return QString(lang(lng_group_review_score_invalid_number));
	};
	if (low.isEmpty()) {
		_low->setFocus();
		return lang(lng_group_review_score_empty_number);
	} else if (high.isEmpty()) {
		_high->setFocus();
		return lang(lng_group_review_score_empty_number);
	} else if (numericBound(low)) {
		// Both toInt() calls see only texts that numericBound() matched, as the high bound is
		// tested first.
		return (!numericBound(high) || low.toInt() >= high.toInt()) ? invalid(_high) : QString();
	} else if (!letterBound(low)) {
		return invalid(_low);
	} else if (!letterBound(high)) {
		return invalid(_high);
	} else if (low.at(0).isUpper() != high.at(0).isUpper() || low == high) {
		return invalid(_high);
	}
	return QString();
}

void CreateReviewWidgetScoreItem::paintEvent(QPaintEvent *e) {
}

void CreateReviewWidgetScoreItem::resizeEvent(QResizeEvent *e) {
	const auto rangeSkip = int(st::reviewStyleCreateScoreItemRangeSkip);
	_name->move(0, 0);
	_low->move(rightOf(_name) + int(st::reviewStyleCreateScoreItemIndexSkip), 0);
	// Centres the dash in the gap between the bounds: with a gap of 20 and a dash 6 wide it starts
	// 7 after the low field.
	_dash->move(rightOf(_low) + (rangeSkip - _dash->width()) / 2, _low->y() + (_low->height() - _dash->height()) / 2);
	_high->move(rightOf(_low) + rangeSkip, _low->y());
	_delete->move(rightOf(_high) + int(st::reviewStyleScoreInfoItemSkip),
		_high->y() + (_high->height() - _delete->height()) / 2);
}

// The list of scored items.

CreateReviewWidgetScore::CreateReviewWidgetScore(CreateReviewWidgetInner *parent)
: TWidget(parent)
, _inner(parent) {
	_title = plainLabel(this, lang(lng_group_review_score_title_create));
	_optional = plainLabel(this, lang(lng_group_review_score_title_option));
	_nameHeader = plainLabel(this, lang(lng_group_review_score_name));
	_scoreHeader = plainLabel(this, lang(lng_group_review_score_number));
	_add = new LinkButton(this, lang(lng_group_review_add_score), st::btnDefLink);
	connect(_add, &Button::clicked, this, &CreateReviewWidgetScore::onAddScore);
}

// Places the row before showing it, so it does not appear at a wrong position first. Only this
// widget is laid out here; the caller has to let the inner widget take up the new height.
void CreateReviewWidgetScore::appendRow(bool deletable) {
	auto row = new CreateReviewWidgetScoreItem(this, deletable);
	_rows.append(row);
	relayout();
	row->show();
	connect(row, &CreateReviewWidgetScoreItem::nextFocus, this, &CreateReviewWidgetScore::onNextFocus);
	if (deletable) {
		connect(row, &CreateReviewWidgetScoreItem::deleteClick, this, &CreateReviewWidgetScore::onDeleteClick);
	}
}

// Leaves exactly one blank row that cannot be deleted. The inner widget's reset() calls this
// before it appends a block, and that append lays out the whole form.
void CreateReviewWidgetScore::reset() {
	for (const auto row : std::as_const(_rows)) {
		row->hide();
		row->deleteLater();
	}
	_rows.clear();
	appendRow(false);
}

// Also reached by Tab from the last row, so the limit is checked here for both ways. At 20 rows
// the user gets the error and no row is added.
void CreateReviewWidgetScore::onAddScore() {
	if (_rows.size() >= kMaxRows) {
		_inner->showError(lang(lng_group_review_score_max_score));
		return;
	}
	appendRow(true);
	_inner->relayout();
	_rows.back()->focusName();
}

void CreateReviewWidgetScore::onNextFocus() {
	// The index is -1 for a row that is no longer listed, and also when there is no sender.
	const auto index = _rows.indexOf(static_cast<CreateReviewWidgetScoreItem*>(sender()));
	if (index < 0) {
		return;
	} else if (index + 1 < _rows.size()) {
		_rows.at(index + 1)->focusName();
	} else {
		onAddScore();
	}
}

void CreateReviewWidgetScore::onDeleteClick() {
	const auto row = static_cast<CreateReviewWidgetScoreItem*>(sender());
	if (!row || !row->isDeletable() || !_rows.contains(row)) {
		return;
	}
	// The row leaves the list before the layouts run, so the rows below close the gap. It is the
	// sender of the running signal, hence deleteLater() instead of a direct delete.
	_rows.removeAll(row);
	relayout();
	_inner->relayout();
	row->hide();
	row->deleteLater();
}

QString CreateReviewWidgetScore::check() {
	// The scores are optional, so a single row left wholly blank passes. Once there are two rows,
	// a blank one is an error like any other.
	if (_rows.size() == 1 && _rows.front()->name().isEmpty() && _rows.front()->scoreRange() == QStringLiteral("-")) {
		return QString();
	}
	QStringList names;
	// Rows are checked from the top, name before range, so the focus lands on the first one at
	// fault. Names are compared exactly after trimming: "Speed" and "speed" count as different.
	for (const auto row : std::as_const(_rows)) {
		const auto name = row->name();
		if (name.isEmpty()) {
			row->focusName();
			return lang(lng_group_review_score_empty_name);
		} else if (names.contains(name)) {
			row->focusName();
			return lang(lng_group_review_score_repeat_name);
		} else if (name.size() > kNameLimit) {
			row->focusName();
			return lang(lng_group_review_score_invalid_name);
		}
		const auto range = row->checkScoreRange();
		if (!range.isEmpty()) {
			return range;
		}
		names.append(name);
	}
	return QString();
}

QList<QPair<QString, QString>> CreateReviewWidgetScore::items() const {
	QList<QPair<QString, QString>> result;
	for (const auto row : _rows) {
		const auto name = row->name();
		const auto range = row->scoreRange();
		// Skips the blank row that check() lets through, so an unused list gives no items at all.
		if (!name.isEmpty() && !range.isEmpty() && range != QStringLiteral("-")) {
			result.append(qMakePair(name, range));
		}
	}
	return result;
}

void CreateReviewWidgetScore::relayout() {
	const auto X = int(st::reviewStyleCreateScoreNameX);
	const auto T = int(st::reviewStyleReviewInfoResultTopSkip);
	const auto skip = int(st::reviewStyleCreateScoreItemSkip);
	_title->move(0, 0);
	_optional->move(_title->x(), bottomOf(_title));
	_nameHeader->move(X + T, _title->y());
	_scoreHeader->move(int(st::reviewStyleCreateScoreNumberX) + T, _title->y() + T / 4);
	auto y = bottomOf(_nameHeader) + skip;
	for (const auto row : std::as_const(_rows)) {
		row->resize(width() - X, st::reviewStyleCreateScoreItemHeight);
		row->move(X, y);
		y += row->height() + skip;
	}
	_add->move(X, y);
}

int CreateReviewWidgetScore::updateHeight(int width) {
	// The positions must be current before the height is read from the link at the bottom. Rows
	// still have the old width at this point; if the width changes, resize() leads to
	// resizeEvent(), which lays them out again.
	relayout();
	const auto height = bottomOf(_add) + int(st::reviewStyleCreateScoreMarginBottom);
	if (width != this->width() || height != this->height()) {
		resize(width, height);
	}
	return height;
}

void CreateReviewWidgetScore::paintEvent(QPaintEvent *e) {
}

void CreateReviewWidgetScore::resizeEvent(QResizeEvent *e) {
	relayout();
}

// One subject block.

CreateReviewWidgetSubject::CreateReviewWidgetSubject(CreateReviewWidgetInner *parent, bool deletable)
: TWidget(parent)
, _inner(parent)
, _deletable(deletable) {
	_title = plainLabel(this, lang(lng_group_review_subject_title));
	_subject = boxedField(this, lang(lng_group_review_subject_ph_content), kSubjectLimit,
		st::reviewStyleCreateSubjectWidth, st::reviewStyleCreateSubjectHeight);
	// Equal minimum and maximum keep the field at one height however long the text gets, so typing
	// does not move what lies below.
	_subject->setMinHeight(st::reviewStyleCreateSubjectHeight);
	_subject->setMaxHeight(st::reviewStyleCreateSubjectHeight);
	_visibility.create(this, lang(lng_group_review_create_who_can_scan), lang(lng_group_review_create_scan_self),
		lang(lng_group_review_create_scan_owner_and_admin), lang(lng_group_review_create_scan_all));
	_fileLabel = plainLabel(this, lang(lng_group_review_choose_file));
	_upload = new LinkButton(this, lang(lng_group_review_upload_file), st::btnDefLink);
	_delete = new ImageButton(this, artPicture("groupReviewDelete"));
	// Without file support the two widgets still exist but stay hidden, and updateHeight() leaves
	// out their space.
	if (cNoFile()) {
		_fileLabel->hide();
		_upload->hide();
	} else {
		connect(_upload, &Button::clicked, this, &CreateReviewWidgetSubject::onUploadFileClick);
	}
	connect(_delete, &Button::clicked, this, [this] {
		// Tested at the click and not at construction, because setDeletable() can change the
		// answer later.
		if (_deletable) {
			emit deleteClick();
		}
	});
	_delete->setVisible(deletable);
}

// Needed when an extra block moves up to first place after a send. The top margin and the line
// above the block both depend on the flag, and the size may stay the same, so layout and repaint
// are asked for directly.
void CreateReviewWidgetSubject::setDeletable(bool deletable) {
	_deletable = deletable;
	_delete->setVisible(deletable);
	resizeEvent(nullptr);
	update();
}

RadioVoteTypeBtn *CreateReviewWidgetSubject::visibilityButton(int index) const {
	return _visibility.button(index);
}

int CreateReviewWidgetSubject::visibility() const {
	return _visibility.selected();
}

QString CreateReviewWidgetSubject::subject() const {
	return _subject->lastText().trimmed();
}

void CreateReviewWidgetSubject::focusSubject() {
	_subject->setFocus();
}

void CreateReviewWidgetSubject::onUploadFileClick() {
	// The limit of 5 is enforced only here, so a direct call of addUpload() is not held back by
	// it.
	if (_uploads.size() >= kMaxAttachments) {
		_inner->showError(lng_group_review_error_max_file_number(lt_number, QString::number(kMaxAttachments)));
		return;
	}
	const auto file = chooseAttachment(window());
	if (!file.isEmpty()) {
		addUpload(file);
	}
	// Runs whether or not a file was chosen.
	_inner->raiseWindow();
}

// The upload starts in the row's constructor. The block is then laid out with the new row, and the
// inner widget moves everything below it.
void CreateReviewWidgetSubject::addUpload(const QString &path) {
	auto row = new CreateReviewUploadFileWidget(this, path);
	connect(row, &CreateUploadFileWidget::closed, this, &CreateReviewWidgetSubject::onDeleteUpload);
	row->resize(_subject->width(), st::reviewStyleCreateUploadHeight);
	row->show();
	_uploads.append(row);
	resizeEvent(nullptr);
	_inner->relayout();
}

void CreateReviewWidgetSubject::onDeleteUpload() {
	const auto row = static_cast<CreateReviewUploadFileWidget*>(sender());
	if (!_uploads.contains(row)) {
		return;
	}
	// Cancels at once, since the destructor runs only later, when the event loop handles
	// deleteLater().
	row->cancelUpload();
	_uploads.removeAll(row);
	row->hide();
	row->deleteLater();
	resizeEvent(nullptr);
	_inner->relayout();
}

QString CreateReviewWidgetSubject::uploadError() const {
	return firstUploadError(_uploads,
		[](const QString &name) { return lng_group_review_error_upload_not_ready(lt_name, name); },
		[](const QString &name) { return lng_group_review_error_upload_failed(lt_name, name); });
}

QList<UploadFileInfo> CreateReviewWidgetSubject::uploadedFiles() const {
	return uploadedOf(_uploads);
}

// Empties the text and the uploads but leaves the visibility choice; the inner widget discards the
// block right after. Uploads under way are cancelled by the destructors of their rows.
void CreateReviewWidgetSubject::reset() {
	_subject->setTextFast(QString());
	for (const auto row : std::as_const(_uploads)) {
		row->hide();
		row->deleteLater();
	}
	_uploads.clear();
}

int CreateReviewWidgetSubject::updateHeight(int width) {
	// The height is read from child positions, so these are refreshed first. The handler does not
	// read its event, which is why null can be passed.
	resizeEvent(nullptr);
	const auto r = int(st::reviewStyleSkip), S = int(st::reviewStyleCreateSubjectSkip);
	// Each upload adds its row height plus one skip: with a height of 20 and a skip of 8, two
	// files add 56 below the file label.
	const auto height = cNoFile() ? bottomOf(_visibility.title()) + S
		: bottomOf(_fileLabel) + _uploads.size() * (int(st::reviewStyleCreateUploadHeight) + r) + S;
	if (width != this->width() || height != this->height()) {
		resize(width, height);
	}
	return height;
}

void CreateReviewWidgetSubject::paintEvent(QPaintEvent *e) {
	// The line separates a block from the one above it, so the first block, which is not
	// deletable, has none.
	if (_deletable) {
		QPainter p(this);
		p.setPen(st::shadowColor->pen);
		p.drawLine(0, 0, width(), 0);
	}
}

void CreateReviewWidgetSubject::resizeEvent(QResizeEvent *e) {
	const auto r = int(st::reviewStyleSkip), S = int(st::reviewStyleCreateSubjectSkip);
	// Inputs start right of the widest title, whatever the language.
	auto inputX = int(st::reviewStyleCreateInputX);
	inputX = qMax(inputX, rightOf(_title) + r / 2);
	_subject->move(inputX, _deletable ? S : S / 2);
	_title->move(0, _subject->y() + S / 2);
	_delete->move(rightOf(_subject) + r, _subject->y() + (_subject->height() - _delete->height()) / 2);
	_visibility.place(bottomOf(_subject) + 2 * r, r);
	if (!cNoFile()) {
		_fileLabel->move(0, bottomOf(_visibility.title()) + 2 * r);
		_upload->move(rightOf(_fileLabel) + r, _fileLabel->y() + (_fileLabel->height() - _upload->height()) / 2);
		auto y = bottomOf(_upload) + r;
		for (const auto row : std::as_const(_uploads)) {
			row->move(_upload->x(), y);
			y += int(st::reviewStyleCreateUploadHeight) + r;
		}
	}
}

// The content of the review form.

CreateReviewWidgetInner::CreateReviewWidgetInner(CreateReviewWidget *parent)
: TWidget(parent)
, _frame(parent) {
	_addSubject = new LinkButton(this, lang(lng_group_review_add_subject), st::btnDefLink);
	_separator = new PlainShadow(this, st::shadowColor);
	_score = new CreateReviewWidgetScore(this);
	connect(_addSubject, &Button::clicked, this, &CreateReviewWidgetInner::onAddNewSubject);
}

// Only blocks that start as deletable are connected to onDeleteSubject(). Layout comes before
// show(), so the block appears in its place.
CreateReviewWidgetSubject *CreateReviewWidgetInner::appendSubject(bool deletable) {
	auto subject = new CreateReviewWidgetSubject(this, deletable);
	_subjects.append(subject);
	forceLayout();
	subject->show();
	if (deletable) {
		connect(subject, &CreateReviewWidgetSubject::deleteClick, this, &CreateReviewWidgetInner::onDeleteSubject);
	}
	return subject;
}

void CreateReviewWidgetInner::forceLayout() {
	// A height of 0 differs from the computed one, so relayout() applies the size even if the
	// total did not change.
	_cachedHeight = 0;
	relayout();
}

void CreateReviewWidgetInner::onAddNewSubject() {
	if (_subjects.size() >= kMaxSubjects) {
		showError(lang(lng_group_review_score_max_subject));
		return;
	}
	appendSubject(true);
}

void CreateReviewWidgetInner::onDeleteSubject() {
	removeSubject(static_cast<CreateReviewWidgetSubject*>(sender()));
}

// Ignores a pointer that is not in the list, null included. The first block can be removed this
// way too; if none is left, create() closes the form once its checks pass.
void CreateReviewWidgetInner::removeSubject(CreateReviewWidgetSubject *subject) {
	if (!_subjects.contains(subject)) {
		return;
	}
	_subjects.removeAll(subject);
	subject->hide();
	forceLayout();
	subject->deleteLater();
}

// Drops the block just sent and tells whether others wait. With three blocks the second moves to
// the front, loses its delete button and the result is true. After the last one a blank block
// takes its place and the result is false, so the list is not left empty.
bool CreateReviewWidgetInner::popFirstSubject() {
	if (_subjects.isEmpty()) {
		return false;
	}
	const auto first = _subjects.takeFirst();
	first->hide();
	first->deleteLater();
	const auto remained = !_subjects.isEmpty();
	if (remained) {
		_subjects.front()->setDeletable(false);
		forceLayout();
	} else {
		appendSubject(false);
	}
	return remained;
}

void CreateReviewWidgetInner::reset() {
	for (const auto subject : std::as_const(_subjects)) {
		subject->reset();
		subject->hide();
		subject->deleteLater();
	}
	_subjects.clear();
	// The score list is reset first because appendSubject() then lays out blocks and scores
	// together.
	_score->reset();
	appendSubject(false);
}

// Leaves the outputs untouched when there is no block. A negative visibility is passed on as 0.
// The files are the uploaded ones only, which is why create() asks uploadError() beforehand.
void CreateReviewWidgetInner::firstSubjectRequest(QString *subject, QList<QPair<QString, QString>> *attachments,
		int *visibility) const {
	if (_subjects.isEmpty()) {
		return;
	}
	const auto first = _subjects.front();
	*subject = first->subject();
	for (const auto &file : first->uploadedFiles()) {
		attachments->append(qMakePair(file.name, file.url));
	}
	*visibility = qMax(first->visibility(), 0);
}

QList<UploadFileInfo> CreateReviewWidgetInner::firstSubjectFiles() const {
	return _subjects.isEmpty() ? QList<UploadFileInfo>() : _subjects.front()->uploadedFiles();
}

QString CreateReviewWidgetInner::uploadError() const {
	for (const auto subject : _subjects) {
		const auto error = subject->uploadError();
		if (!error.isEmpty()) {
			return error;
		}
	}
	return QString();
}

QString CreateReviewWidgetInner::subjectError() {
	// Covers all blocks, so a bad third one stops the first from being sent. The length is that of
	// the trimmed text in UTF-16 units: "a" fails, while a single emoji stored as a surrogate pair
	// counts as 2 and passes.
	for (const auto subject : std::as_const(_subjects)) {
		const auto text = subject->subject();
		if (text.size() < 2 || text.size() > kSubjectLimit) {
			subject->focusSubject();
			return lang(lng_group_review_error_invalid_subject);
		}
	}
	return QString();
}

QString CreateReviewWidgetInner::scoreError() {
	return _score->check();
}

QList<QPair<QString, QString>> CreateReviewWidgetInner::scoreItems() const {
	return _score->items();
}

void CreateReviewWidgetInner::showError(const QString &text) {
	_frame->showError(text);
}

void CreateReviewWidgetInner::raiseWindow() {
	_frame->raiseWindow();
}

void CreateReviewWidgetInner::paintEvent(QPaintEvent *e) {
}

void CreateReviewWidgetInner::resizeEvent(QResizeEvent *e) {
	// Reacts to width only. relayout() changes the height itself, and answering that change would
	// start it again.
	if (width() != _cachedWidth) {
		_cachedWidth = width();
		relayout();
	}
}

void CreateReviewWidgetInner::relayout() {
	const auto L = int(st::reviewStyleCreateScrollMarginLeft), R = int(st::reviewStyleCreateScrollMarginRight);
	const auto S = int(st::reviewStyleCreateSubjectSkip);
	const auto inner = _cachedWidth - L - R;
	auto y = 0;
	for (const auto subject : std::as_const(_subjects)) {
		subject->move(L, y);
		// updateHeight() sizes the block and returns the height that the next one is placed by.
		y += subject->updateHeight(inner);
	}
	_addSubject->move(L, y);
	_separator->setGeometry(0, y + _addSubject->height() + S, _cachedWidth,
		int(st::reviewStyleCreateSubjectsBottomSeperator));
	_score->move(L, bottomOf(_separator) + S);
	// Block heights of 200 and 220, a link of 20, a skip of 10, a separator of 1 and scores of 150
	// give 420 + 20 + 10 + 1 + 10 + 150 = 611.
	const auto height = y + _addSubject->height() + S + _separator->height() + S + _score->updateHeight(inner);
	if (height != _cachedHeight || height != this->height()) {
		_cachedHeight = height;
		resize(_cachedWidth, height);
	}
}

// The review form.

CreateReviewWidget::CreateReviewWidget(GroupReviewBox *parent)
: CreatePollFrame(parent, lang(lng_group_review_new_review), 0, 0, 0, int(st::reviewStyleCreateErrorWidth))
, _box(parent) {
	_inner = new CreateReviewWidgetInner(this);
	setInner(_inner);
	auto cover = new QWidget(this);
	// A plain QWidget does not paint its palette's window colour unless this is set, and the
	// dimming is done with that colour.
	cover->setAutoFillBackground(true);
	auto palette = cover->palette();
	palette.setColor(QPalette::Window, QColor(0, 0, 0, 40));
	cover->setPalette(palette);
	setCover(cover);
	if (const auto session = Xmpp::xmppManager()) {
		connect(session, &Xmpp::XmppManager::createReviewResult, this,
			[this](bool flag, Xmpp::PeerName group, QString createId, qulonglong reviewId, QString info) {
				onCreateReviewResult(flag, group, createId, reviewId, info);
			});
	}
	// Creates the first block and the first score row.
	resetForm();
}

// Brings the form back to one blank block and one blank score row. Clearing the request id makes
// onCreateReviewResult() ignore an answer still on its way.
void CreateReviewWidget::resetForm() {
	setCreateEnabled(true);
	setRequestId(QString());
	_inner->reset();
	resizeEvent(nullptr);
}

void CreateReviewWidget::resetInner() {
	// Cancel also forgets the request under way: its late answer is not this form's any more.
	resetForm();
}

void CreateReviewWidget::create() {
	const auto peers = Xmpp::peerData();
	const auto group = peers ? peers->group(_box->groupName()) : nullptr;
	if (!group) {
		return;
	}
	const auto self = Xmpp::self();
	// In a silenced group the owner and the managers may still create reviews. The voice-only and
	// plain mode checks below make no such exception.
	if (group->forbiddenState() && group->owner() != self && !group->groupManagers().contains(self)) {
		showError(lang(lng_group_review_error_in_silent));
		return;
	} else if (group->voiceState()) {
		showError(lang(lng_group_review_error_in_voice_only));
		return;
	} else if (!cSecurityMode()) {
		showError(lang(lng_group_review_error_in_plain_mode));
		return;
	}
	// In order, each check only once the one before passed: a later one moves the focus.
	auto error = _inner->uploadError();
	if (error.isEmpty()) {
		error = _inner->subjectError();
	}
	if (error.isEmpty()) {
		error = _inner->scoreError();
	}
	if (!error.isEmpty()) {
		showError(error);
		return;
	}
	// The same score items go out with every block, as they are read again on each call and stay
	// in place when a block is dropped.
	const auto items = _inner->scoreItems();
	hideError();
	if (!_inner->hasSubjects()) {
		onClosed();
		return;
	}
	QString subject;
	QList<QPair<QString, QString>> attachments;
	auto visibility = 0;
	_inner->firstSubjectRequest(&subject, &attachments, &visibility);
	const auto session = Xmpp::xmppManager();
	const auto id = session
		? session->createGroupReview(_box->groupName(), subject, attachments, quint32(visibility), items)
		: QString();
	// An empty id means that nothing was sent: the error is shown and the button stays usable.
	// Otherwise it is disabled, so the block cannot be sent twice while its answer is awaited.
	setRequestId(id);
	if (!id.isEmpty()) {
		setCreateEnabled(false);
	} else {
		showError(lang(lng_pexi_error_server_error));
	}
}

// Takes one answer and moves on. With two blocks, the first success drops block one and create()
// sends block two with all checks repeated; the second success resets and closes the form. On
// failure the blocks stay as they are, so the user can try again.
void CreateReviewWidget::onCreateReviewResult(bool flag, Xmpp::PeerName groupName, QString createID,
		qulonglong reviewID, QString info) {
	// An idle form has an empty request id, so it is tested separately: otherwise an answer with
	// an empty id would match.
	if (groupName != _box->groupName() || createId().isEmpty() || createID != createId()) {
		return;
	}
	setCreateEnabled(true);
	if (!flag) {
		showError(info.isEmpty() ? QString(lang(lng_pexi_error_server_error)) : info);
		return;
	}
	if (const auto session = Xmpp::xmppManager()) {
		session->queryGroupReview(groupName, reviewID);
	}
	// Must come before popFirstSubject(), which removes the block that holds these files. Each
	// path is stored under a key made of group, review id and address.
	for (const auto &file : _inner->firstSubjectFiles()) {
		Local::writeFileLocation(groupReviewFileKey(groupName, reviewID, file.url),
			Local::FileLocation(Local::kStorageUnknownType, file.path));
	}
	setRequestId(QString());
	if (!_inner->popFirstSubject()) {
		resetForm();
		emit closed();
	} else {
		create();
	}
}
