// The group page's export links: the save dialog, then the export of profileexport.h, a waiting box
// while the history walks, and a box with the file's place once it is closed.

#include "profile/profilegroupinner.h"

#include "profile/profileexport.h"

#include "boxes/confirmbox.h"
#include "boxes/waitingbox.h"
#include "core/settings.h"
#include "gui/filedialog.h"
#include "gui/guihost.h"
#include "lang/lang.h"
#include "style/style.h"
#include "records/xmppgroup.h"
#include "records/xmpppeers.h"

#include <QPointer>

namespace {

QString csvFilter() {
	return QStringLiteral("Comma Separated Value (*.csv);;") + cFileFilterAll();
}

void showSaved(const QString &separator, const QString &path) {
	guiHost().showBox(new InformBox(lang(lng_group_export_members_tip_title) + QStringLiteral("\n\n")
		+ lang(lng_goup_export_members_tip_saved_at) + separator + path));
}

void showFailed(const QString &error) {
	guiHost().showBox(new InformBox(error));
}

} // namespace

QString ProfileGroupInner::getGenderZH(int gender) {
	return ProfileExport::genderText(gender);
}

void ProfileGroupInner::onExportMembers() {
	QString file;
	if (!fileDialogGetSaveFile(file, lang(lng_save_file), csvFilter(),
			fileDialogDefaultName(QStringLiteral("members"), QStringLiteral(".csv"), QString(), false))
		|| file.isEmpty()) {
		return;
	}
	QString error;
	// Runs to its end inside the click, unlike the history export.
	if (!ProfileExport::writeMembers(file, _members, &error)) {
		showFailed(error);
		return;
	}
	showSaved(QStringLiteral("\r\n"), file);
}

void ProfileGroupInner::onExportHistory() {
	const auto record = group();
	if (!record) {
		return;
	}
	if (!cSecurityMode()) {
		guiHost().showBox(new InformBox(lang(lng_profile_export_history_error_in_plain_mode), QString(),
			st::defaultBoxButton));
		return;
	}
	QString file;
	if (!fileDialogGetSaveFile(file, lang(lng_save_file), csvFilter(),
			fileDialogDefaultName(QStringLiteral("history"), QStringLiteral(".csv"), QString(), false))
		|| file.isEmpty()) {
		return;
	}
	// The page is the parent: if it is destroyed while the walk is still running, the exporter
	// goes with it and no result box appears.
	const auto exporter = new ProfileExport::HistoryExport(peerName(), record->nickname(), file, this);
	QString error;
	if (!exporter->start(&error)) {
		// start() fails before it queues a slice, so nothing is pending on the exporter and it can
		// be deleted on the spot.
		delete exporter;
		showFailed(error);
		return;
	}
	// The waiting box may be destroyed before the walk ends; the guarded pointer then reads null
	// in the handler below.
	const auto waiting = QPointer<WaitingBox>(new WaitingBox(this));
	guiHost().showBox(waiting);
	// Connecting after start() loses nothing: the first slice is only queued there and runs from
	// the event loop, later than this call.
	connect(exporter, &ProfileExport::HistoryExport::finished, this, [=](bool ok, QString path, QString reason) {
		// Deferred because finished is emitted from inside walkSlice(), and step() still writes
		// _longestSlice once that returns; a plain delete would pull the object from under it.
		exporter->deleteLater();
		if (waiting) {
			waiting->exportHistoryFinish();
		}
		if (ok) {
			showSaved(QStringLiteral(" \r\n"), path);
		} else {
			showFailed(reason);
		}
	});
}
