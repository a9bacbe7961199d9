/*
 * Three boxes about the program's version: one tells of an upgrade and leaves the action to its
 * caller's callback, one holds the user until a required update is ready, and the about box lets
 * the user check by hand. The last two follow the signals of boxHost().updateSource(), when there
 * is one, and turn them into texts and button states. Their update buttons both end in
 * restartForUpdate(), which puts the prepared update in place before the program quits. The about
 * box keeps its progress in _updateState, and showUpdateState() is where that number changes the
 * visible widgets. Its children are placed by resizeEvent(), which other methods call directly
 * after a text or a visibility has changed.
 */
#include "boxes/aboutbox.h"

#include "core/navigation.h"
#include "boxes/boxhost.h"
#include "boxes/confirmbox.h"
#include "boxes/layerwidget.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/version.h"
#include "gui/art_pictures.h"
#include "gui/filedialog.h"
#include "gui/guihost.h"
#include "gui/flatlabel.h"
#include "gui/iconbutton.h"
#include "gui/inputs/flattextarea.h"
#include "gui/text/text_commands.h"
#include "lang/lang.h"
#include "peximanager/networkmonitoring.h"
#include "records/xmppdeployment.h"
#include "xmpp/xmppmanager.h"
#include "records/xmppserver.h"

#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVersionNumber>

namespace {

// Bytes in a megabyte as shown to the user: 1024 * 1024.
constexpr qint64 kMegabyte = 1048576;
constexpr int kNotesHeight = 300;

// The picture's height is in device pixels, so it is divided by the retina factor to get layout
// units: 24 pixels at factor 2 give 12. A factor below 1 counts as 1, which also keeps the
// division from being by zero.
int closeIconSide() {
	return st::boxBlueCloseIcon.height() / std::max(cIntRetinaFactor(), 1);
}

} // namespace

// Both sizes are in bytes and are cut, not rounded, to one decimal. With ready = 1572864 the
// tenths are 15, so the text is "1" + "." + 15 % 10 = "1.5"; a total of 5242880 gives 50 tenths,
// "5.0". Cutting keeps an unfinished download from reading as complete while a tenth is still
// missing.
QString updateProgressText(qint64 ready, qint64 total) {
	const auto readyTenths = ready * 10 / kMegabyte;
	const auto totalTenths = total * 10 / kMegabyte;
	const auto readyText = QString::number(ready / kMegabyte) + QLatin1Char('.') + QString::number(readyTenths % 10);
	const auto totalText = QString::number(totalTenths / 10) + QLatin1Char('.') + QString::number(totalTenths % 10);
	return lng_settings_downloading(lt_ready, readyText, lt_total, totalText);
}

// Shared by the required-update box and the about box. In updating state 2, the one in which the
// boxes offer the update, the program quits only if the update was put in place; in other states
// it is an ordinary restart.
void restartForUpdate() {
	auto &host = boxHost();
	// Done before the state is read, so that the branch below goes by the state as it stands after
	// the attempt.
	const auto placed = host.checkReadyUpdate();
	if (host.updatingState() == 2) {
		if (!placed) {
			// A restart now would only start this version again: the user is told instead.
			PEXI_LOG_ERROR(QStringLiteral("Update Error: the prepared update could not be put in place, no restart"));
			// The prepared update is given up before the user is told, and the return leaves the
			// program running with no restart flag set.
			host.dropPreparedUpdate();
			showBoxInMainWindow(new InformBox(lang(lng_update_not_installed), QString(), st::defaultBoxButton));
			return;
		}
		// The flag has to be set before quitApplication(), as in the other branch: the quit itself
		// carries no word of what should follow it.
		cSetRestartingUpdate(true);
	} else {
		cSetRestarting(true);
		cSetRestartingToSettings(false);
	}
	host.quitApplication();
}

// When a restart is needed the version is not compared at all. Otherwise the wording depends on
// whether the installed version is newer than the running one. QVersionNumber compares part by
// part as numbers, so 1.10 is newer than 1.9, which a text comparison would get wrong; an equal
// version gets the "other" wording.
QString installedVersionText(const QString &version, bool needed) {
	if (needed) {
		return lng_update_restart_needed(lt_version, version);
	}
	// Put back by the package manager, an older version is no new one.
	const auto newer = QVersionNumber::fromString(version) > QVersionNumber::fromString(QString::fromLatin1(AppVersionStr));
	return newer ? lng_update_installed_restart(lt_version, version) : lng_update_installed_restart_other(lt_version, version);
}

// The box is only made here; showing it is up to the caller. Its restart is the ordinary one,
// without restartForUpdate(), since the new version is already installed and there is no prepared
// package to place.
ConfirmBox *installedVersionBox(const QString &version, bool needed) {
	// Restarted, the program is started again from its folder: the installed version.
	return new ConfirmBox(installedVersionText(version, needed),
		[](const QString &) {
			cSetRestarting(true);
			cSetRestartingToSettings(false);
			boxHost().quitApplication();
		},
		nullptr, lang(lng_settings_restart_now), st::defaultBoxButton, lang(lng_settings_restart_later));
}

// The height is worked out from the children, so the order matters: the notes are resized before
// their height is read, and the tip text is set before it is measured. The tip is measured with
// the same width that paintEvent() draws it with; if one changes, the other must too, or the notes
// would overlap the text.
UpgradeBox::UpgradeBox(std::function<void()> callback, const QString &notes)
: AbstractBox(int(st::boxWideWidth))
, _boxTitle(lang(lng_menu_update))
, _ok(this, lang(lng_box_ok), st::attentionBoxButton)
, _cancelButton(this, lang(lng_cancel), st::cancelBoxButton)
, _tipText(int(st::boxWideWidth - st::boxPadding.left() - st::boxPadding.right()))
, _notes(new FlatTextarea(this, st::taMsgField))
, _callback(std::move(callback)) {
	_notes->setFont(st::mentionFont->qfont);
	_notes->setReadOnly(true);
	if (!notes.isEmpty()) {
		_notes->setTextFast(notes);
		_notes->resize(width() - 2 * st::passcodePadding.top(), kNotesHeight);
		_notes->show();
	}
	// The box has a close button of its own, placed in resizeEvent(), which goes to the same
	// onClose() as Cancel.
	setClosable(false);
	setBlueTitle(true);
	_closeButton = new ImageButton(this, artPicture("close_white_12"));
	connect(_closeButton, &Button::clicked, this, &AbstractBox::onClose);

	_tipText.setText(st::linkFont, lang(lng_version_upgrade_tips), _defaultOptions);
	const auto tipHeight = _tipText.heightForWidth(width() - st::boxPadding.left() - st::boxPadding.right());
	_notes->move(st::passcodePadding.top(), int(st::boxTitleHeight) + st::passcodePadding.top() + tipHeight);
	// The sum follows the box from top to bottom: title, padding, tip, notes, skip, then the
	// button row with its padding.
	setMaxHeight(int(st::boxTitleHeight) + st::passcodePadding.top() + tipHeight + _notes->height()
		+ int(st::passcodeSkip) + st::boxButtonPadding.top() + _ok.height() + st::boxButtonPadding.bottom());

	connect(&_ok, &Button::clicked, this, &UpgradeBox::onSubmit);
	connect(&_cancelButton, &Button::clicked, this, &AbstractBox::onClose);
	prepareLayout();
}

void UpgradeBox::onSubmit() {
	// Calling an empty std::function would throw. The callback runs while the box is still open
	// and must not delete it, because onClose() is called on it afterwards.
	if (_callback) {
		_callback();
	}
	onClose();
}

void UpgradeBox::hideChildren() {
	_ok.hide();
	_cancelButton.hide();
	AbstractBox::hideChildren();
}

void UpgradeBox::showChildren() {
	_ok.show();
	_cancelButton.show();
	AbstractBox::showChildren();
}

void UpgradeBox::onShown() {
	_ok.setFocus();
}

void UpgradeBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	// When paint() returns true the title and the tip are not drawn in this pass.
	if (paint(p)) {
		return;
	}
	paintTitle(p, _boxTitle);
	p.setPen(st::black->pen);
	_tipText.draw(p, st::boxPadding.left(), int(st::boxTitleHeight) + st::passcodePadding.top(),
		width() - st::boxPadding.left() - st::boxPadding.right(), Qt::AlignLeft | Qt::AlignVCenter);
}

void UpgradeBox::resizeEvent(QResizeEvent *e) {
	// Half of the height the icon leaves free in the title, used as the margin both from the top
	// and from the right: a title of 48 with an icon of 12 gives 18.
	const auto d = (int(st::boxTitleHeight) - closeIconSide()) / 2;
	_closeButton->move(width() - d - _closeButton->width(), d);
	const auto top = height() - st::boxButtonPadding.bottom() - _ok.height();
	_ok.move(width() - st::boxButtonPadding.right() - _ok.width(), top);
	_cancelButton.move(width() - st::boxButtonPadding.right() - _ok.width() - st::boxButtonPadding.left()
		- _cancelButton.width(), top);
}

// The box has no cancel button and is not closable, so it stays until the update is ready and
// started, or has failed. The children are placed once, here at the end, since resizeEvent() does
// nothing; the sizes and the box's height must therefore be set before the moves that read them.
ForceUpgradeBox::ForceUpgradeBox(const QString &notes)
: AbstractBox(int(st::aboutWidth))
, _boxTitle(lang(lng_menu_update))
, _notes(new FlatTextarea(this, st::taMsgField))
, _progress(new QLabel(this))
, _upgrade(this, lang(lng_menu_update), st::attentionBoxButton) {
	setClosable(false);
	setBlueTitle(true);
	_notes->setFont(st::mentionFont->qfont);
	_notes->setReadOnly(true);
	const auto packageManager = boxHost().updatesFromPackageManager();
	if (!notes.isEmpty()) {
		_notes->setTextFast(notes);
	} else {
		_notes->setTextFast(lang(lng_version_upgrade_tips));
		// Only a box without notes starts the check itself, and not where updates come from the
		// package manager.
		if (!packageManager) {
			boxHost().startUpdateCheck(false, true);
		}
	}
	_notes->resize(width() - 2 * st::passcodePadding.top(), kNotesHeight);
	_notes->show();
	// The update may have become ready before this box was connected to the signals; then the
	// button is usable from the start. Otherwise onUpdateReady() enables it.
	if (boxHost().updatingState() != 2) {
		_upgrade.setDisabled(true);
	}
	_upgrade.show();
	_progress->setTextFormat(Qt::PlainText);
	_progress->setWordWrap(true);
	_progress->setText(packageManager ? lang(lng_update_from_package_manager)
		: lng_settings_downloading(lt_ready, QStringLiteral("0"), lt_total, QStringLiteral("0")));
	// The progress text gets the width left of the button. It wraps, so its height is asked for
	// that width before it is centred in the space below the notes.
	const auto progressWidth = width() - 2 * st::passcodePadding.top() - _upgrade.width() - st::boxButtonPadding.right();
	_progress->resize(progressWidth, _progress->heightForWidth(progressWidth));
	_progress->show();
	setMaxHeight(int(st::boxTitleHeight) + st::passcodePadding.top() + _notes->height() + st::boxButtonPadding.top()
		+ _upgrade.height() + st::boxButtonPadding.bottom());

	// Without an update source there is nothing to connect to, and the texts set above stay.
	if (const auto source = boxHost().updateSource()) {
		connect(source, SIGNAL(updateDownloading(qint64,qint64)), this, SLOT(onUpdateDownloading(qlonglong,qlonglong)));
		connect(source, SIGNAL(updateReady()), this, SLOT(onUpdateReady()));
		connect(source, SIGNAL(updateFailed()), this, SLOT(onUpdateFailed()));
	}
	connect(&_upgrade, &Button::clicked, this, &ForceUpgradeBox::onUpgrade);

	_notes->move(st::passcodePadding.top(), int(st::boxTitleHeight) + st::passcodePadding.top());
	_upgrade.move(width() - st::boxButtonPadding.right() - _upgrade.width(),
		height() - st::boxButtonPadding.bottom() - _upgrade.height());
	const auto below = _notes->y() + _notes->height();
	_progress->move(st::passcodePadding.top(), below + (height() - below - _progress->height()) / 2);
}

void ForceUpgradeBox::onUpgrade() {
	// Update is usable only once the update is ready.
	if (_upgrade.state() & Button::FlagDisabled) {
		return;
	}
	restartForUpdate();
}

void ForceUpgradeBox::onUpdateDownloading(qlonglong ready, qlonglong total) {
	_progress->setText(updateProgressText(ready, total));
}

void ForceUpgradeBox::onUpdateReady() {
	_progress->setText(lang(lng_settings_new_update_ready));
	_upgrade.setDisabled(false);
}

// The box is closed first, and nothing after that touches its members. The reason is then told in
// a box of the main window, with lack of disk space told apart from other failures.
void ForceUpgradeBox::onUpdateFailed() {
	onClose();
	const auto noSpace = boxHost().updateWaitsForSpace();
	showBoxInMainWindow(new InformBox(lang(noSpace ? lng_update_no_space : lng_version_upgrade_failed), QString(),
		st::defaultBoxButton));
}

void ForceUpgradeBox::hideChildren() {
	_notes->hide();
	_upgrade.hide();
	AbstractBox::hideChildren();
}

void ForceUpgradeBox::showChildren() {
	_notes->show();
	_upgrade.show();
	AbstractBox::showChildren();
}

void ForceUpgradeBox::onShown() {
}

void ForceUpgradeBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	paintTitle(p, _boxTitle);
}

void ForceUpgradeBox::resizeEvent(QResizeEvent *e) {
}

// The icon, name, version line, provider line and buttons are stacked in the height set here;
// resizeEvent() uses the same icon and skip terms, so the two must be changed together. The
// version, the full version and the update status share one line, which is why only one of their
// heights is counted.
AboutBox::AboutBox()
: AbstractBox(int(st::aboutWidth))
, _version(new LinkButton(this, lng_about_version(lt_version, QString::fromLatin1(AppVersionStr)), st::aboutVersionLink))
, _fullVersion(new LinkButton(this, lng_about_version(lt_version, QString::fromLatin1(AppVersionFullStr)),
	st::aboutVersionLink))
, _updateStatus(new LinkButton(this, lang(lng_settings_update_checking), st::aboutVersionLink))
, _name(new FlatLabel(this, QString(), st::aboutNameLabel, st::aboutTextStyle))
, _providerLine(new FlatLabel(this, QString(), st::aboutLabel, st::aboutTextStyle))
, _closeBox(new BoxButton(this, lang(lng_close), st::defaultBoxButton))
, _checkUpdate(new BoxButton(this, lang(lng_settings_check_now), st::defaultBoxButton))
, _update(new BoxButton(this, lang(lng_menu_update), st::defaultBoxButton))
, _help(new BoxButton(this, lang(lng_menu_about_help_link), st::defaultBoxButton))
, _packageManager(boxHost().updatesFromPackageManager())
, _icon(productIcon(int(st::introLogoWidth))) {
	if (_packageManager) {
		_packageManagerLine = new FlatLabel(this, lang(lng_update_from_package_manager), st::aboutLabel, st::aboutTextStyle);
	}
	_name->setText(lang(lng_app_name));
	// Without a server configuration the provider's name is empty.
	const auto server = Xmpp::server();
	// The provider's name comes from the server configuration: plain text.
	_providerLine->setText(lang(lng_copyright).replace(QStringLiteral("%1"),
		stripInlineCommands(server ? server->providerName : QString())));
	_version->show();
	_fullVersion->hide();
	_closeBox->hide();
	const auto skip = int(st::aboutSkip);
	setMaxHeight(int(st::boxTitleHeight) + int(st::introLogoWidth / std::max(cRetinaFactor(), 1.)) + 2 * skip
		+ _name->height() + skip + _version->height() + skip + _providerLine->height() + st::boxButtonPadding.top()
		+ _closeBox->height() + st::boxButtonPadding.bottom()
		+ (_packageManagerLine ? _packageManagerLine->height() + skip : 0));

	// Both links lead to the same slot, which swaps them.
	connect(_version, &Button::clicked, this, &AboutBox::onVersion);
	connect(_fullVersion, &Button::clicked, this, &AboutBox::onVersion);
	connect(_closeBox, &Button::clicked, this, &AbstractBox::onClose);
	connect(_checkUpdate, &Button::clicked, this, &AboutBox::onCheckUpdate);
	connect(_update, &Button::clicked, this, &AboutBox::onUpdate);
	connect(_help, &Button::clicked, this, &AboutBox::onHelpLink);
	if (const auto source = boxHost().updateSource()) {
		connect(source, SIGNAL(updateChecking()), this, SLOT(onUpdateChecking()));
		connect(source, SIGNAL(updateLatest()), this, SLOT(onUpdateLatest()));
		connect(source, SIGNAL(updateDownloading(qint64,qint64)), this, SLOT(onUpdateDownloading(qlonglong,qlonglong)));
		connect(source, SIGNAL(updateReady()), this, SLOT(onUpdateReady()));
		connect(source, SIGNAL(updateFailed()), this, SLOT(onUpdateFailed()));
	}
	connect(NetworkMonitoring::instance(), &NetworkMonitoring::internetStateChange, this, &AboutBox::onInternetStateChange);
	_updateStatus->hide();
	_update->hide();
	const auto manager = Xmpp::xmppManager();
	_providerLine->setVisible(manager && manager->xmppConnectState() == 2);
	prepareLayout();
}

// The states are 0 nothing to tell, 1 checking, 2 latest installed, 3 downloading, 4 failed, 5
// ready, 6 no space. A repeated state returns early unless forced; force is for showChildren(),
// where the widgets were changed behind an unchanged _updateState.
void AboutBox::showUpdateState(int state, bool force) {
	if (state == _updateState && !force) {
		return;
	}
	_updateState = state;
	switch (state) {
	case 1: _updateStatus->setText(lang(lng_settings_update_checking)); break;
	case 2: _updateStatus->setText(lang(lng_settings_latest_installed)); break;
	case 4: _updateStatus->setText(lang(lng_settings_update_fail)); break;
	case 5: _updateStatus->setText(lang(lng_settings_new_update_ready)); break;
	case 6: _updateStatus->setText(lang(lng_update_no_space_status)); break;
	default: break;
	}
	// A check can be started only when none is running and no update waits, so not in 1, 3 and 5,
	// and never where the package manager does the updating. In state 5 the update button takes
	// the same place.
	_checkUpdate->setVisible(!_packageManager && (state == 0 || state == 2 || state == 4 || state == 6));
	_update->setVisible(state == 5);
	// A failed check is told where the version stands, like the other outcomes.
	_updateStatus->setVisible(state != 0);
	if (state == 0) {
		_version->show();
		_fullVersion->hide();
	} else {
		_version->hide();
		_fullVersion->hide();
	}
	// State 3 has no text of its own here: onUpdateDownloading() sets the numbers and then lays
	// out once, with the new width.
	if (state != 3) {
		resizeEvent(nullptr);
		update();
	}
}

void AboutBox::onVersion() {
	if (!_version->isHidden()) {
		_version->hide();
		_fullVersion->show();
	} else {
		_fullVersion->hide();
		_version->show();
	}
}

void AboutBox::onUpdate() {
	restartForUpdate();
}

void AboutBox::onCheckUpdate() {
	if (cTestMode()) {
		QString file;
		QByteArray remoteContent;
		// In test mode a chosen local file replaces the check. If the dialog is cancelled, or
		// gives no existing path, the ordinary check below goes on.
		if (fileDialogGetOpenFile(file, remoteContent, lang(lng_choose_update_test_files), cFileFilterAll())
			&& !file.isEmpty() && QFileInfo::exists(file)) {
			// The package goes through the same signature check as a downloaded one.
			boxHost().startTestPackage(file);
			return;
		}
	}
	_checkUpdate->hide();
	// Cleared so that showUpdateState(1) below cannot return early on an equal state.
	_updateState = 0;
	cSetLastUpdateCheck(0);
	// Told at once: a check already under way reports its outcome without a new "checking".
	showUpdateState(1);
	boxHost().startUpdateCheck(false, false);
}

void AboutBox::onUpdateChecking() {
	showUpdateState(1);
}

void AboutBox::onUpdateLatest() {
	showUpdateState(2);
}

void AboutBox::onUpdateDownloading(qlonglong ready, qlonglong total) {
	// Only the first report changes the widgets; later ones return early there, and just the text
	// and its centring are renewed.
	showUpdateState(3);
	_updateStatus->setText(updateProgressText(ready, total));
	resizeEvent(nullptr);
	update();
}

void AboutBox::onUpdateFailed() {
	showUpdateState(boxHost().updateWaitsForSpace() ? 6 : 4);
}

void AboutBox::onUpdateReady() {
	showUpdateState(5);
}

void AboutBox::onHelpLink() {
	if (!NetworkMonitoring::instance()->isInternetAvailable()) {
		return;
	}
	const auto server = Xmpp::server();
	const auto url = server ? server->desktopHowToUseUrl : QString();
	if (url.isEmpty()) {
		return;
	}
	// The address comes from the server configuration: only a web page opens at once.
	const QUrl parsed(url, QUrl::TolerantMode);
	// An address without a scheme gives an empty string here and so goes to the confirmation, like
	// any scheme other than http and https.
	const auto scheme = parsed.scheme().toLower();
	if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
		navigation().openLink(url);
	} else {
		guiHost().confirmLink(url);
	}
}

void AboutBox::onInternetStateChange(bool isAvailable) {
	// The state is asked anew rather than taken from the argument. The layout follows because the
	// check and update buttons move to the edge when the help button is hidden.
	_help->setVisible(NetworkMonitoring::instance()->isInternetAvailable());
	resizeEvent(nullptr);
}

void AboutBox::hideChildren() {
	_name->hide();
	_version->hide();
	_fullVersion->hide();
	_updateStatus->hide();
	_providerLine->hide();
	_closeBox->hide();
	_checkUpdate->hide();
	_update->hide();
	_help->hide();
	if (_packageManagerLine) {
		_packageManagerLine->hide();
	}
}

// Starts from the plain version line and then restores what is still true from the host: a running
// download, a ready update or missing space. The outcome of an earlier check is not kept: a box
// hidden in state 2 comes back in state 0 if the host reports none of these.
void AboutBox::showChildren() {
	_name->show();
	_version->show();
	_fullVersion->hide();
	const auto manager = Xmpp::xmppManager();
	_providerLine->setVisible(manager && manager->xmppConnectState() == 2);
	_update->hide();
	_updateStatus->hide();
	if (_packageManagerLine) {
		_packageManagerLine->show();
	}
	_help->setVisible(NetworkMonitoring::instance()->isInternetAvailable());
	const auto updating = boxHost().updatingState();
	showUpdateState((updating == 1) ? 3 : (updating == 2) ? 5 : boxHost().updateWaitsForSpace() ? 6 : 0, true);
	resizeEvent(nullptr);
}

void AboutBox::keyPressEvent(QKeyEvent *e) {
	if (e->key() == Qt::Key_Enter || e->key() == Qt::Key_Return) {
		onClose();
		return;
	}
	// The hidden word is read from the keys as they are pressed: a release carries the text of the
	// moment it happens, so "#" let go of after Shift arrived as "3" and the word was never seen.
	if (!e->isAutoRepeat()) {
		typedForTestMode(e->text());
	}
	AbstractBox::keyPressEvent(e);
}

// "#" both opens and closes the word. With the word "ab", the keys # a b # record "ab" and switch
// the mode at the second "#"; after a wrong word recording is off, and a new "#" starts over. Keys
// without text, such as Shift, are skipped, but Backspace adds its control character, so a mistake
// cannot be corrected within the word.
void AboutBox::typedForTestMode(const QString &text) {
	if (text == QLatin1String("#")) {
		// The switch exists only where the deployment names its word; nothing is built in.
		const auto word = Xmpp::deployment().testModeWord;
		if (!_typed.isEmpty() && !word.isEmpty() && _typed == word) {
			boxHost().switchTestMode();
		}
		_typed.clear();
		_recording = !_recording;
	} else if (_recording && !text.isEmpty()) {
		_typed += text;
	}
}

void AboutBox::paintEvent(QPaintEvent *e) {
	Painter p(this);
	if (paint(p)) {
		return;
	}
	// The pixmap's width is in device pixels: 512 at a ratio of 2 takes 256 in the box.
	const auto iconWidth = int(_icon.width() / std::max(_icon.devicePixelRatio(), 1.));
	p.drawPixmap((width() - iconWidth) / 2, int(st::boxTitleHeight), _icon);
}

// Also called with a null event by the methods above, so the event must not be read here.
void AboutBox::resizeEvent(QResizeEvent *e) {
	const auto skip = int(st::aboutSkip);
	const auto nameTop = int(st::boxTitleHeight) + int(st::introLogoWidth / std::max(cRetinaFactor(), 1.)) + 2 * skip;
	_name->move((width() - _name->width()) / 2, nameTop);
	const auto versionTop = _name->y() + _name->height() + skip;
	_version->move((width() - _version->width()) / 2, versionTop);
	_fullVersion->move((width() - _fullVersion->width()) / 2, versionTop);
	_updateStatus->move((width() - _updateStatus->width()) / 2, versionTop);
	auto providerTop = versionTop + _version->height() + skip;
	if (_packageManagerLine) {
		_packageManagerLine->move((width() - _packageManagerLine->width()) / 2, providerTop);
		providerTop += _packageManagerLine->height() + skip;
	}
	_providerLine->move((width() - _providerLine->width()) / 2, providerTop);
	const auto buttonTop = height() - st::boxButtonPadding.bottom() - _help->height();
	_help->move(width() - st::boxButtonPadding.right() - _help->width(), buttonTop);
	// The space kept free on the right: with a padding of 20 and a help button 80 wide it is 100,
	// and with the help button hidden only 20.
	const auto right = st::boxButtonPadding.right() + (_help->isHidden() ? 0 : _help->width());
	_checkUpdate->move(width() - right - _checkUpdate->width(), buttonTop);
	_update->move(width() - right - _update->width(), buttonTop);
	_closeBox->move(width() - st::boxButtonPadding.right() - _closeBox->width(), buttonTop);
	AbstractBox::resizeEvent(e);
}
