/*
 * Shows one vote attachment as a link that reveals the file if it is already on disk and otherwise
 * downloads it, with progress and a cancel link beside it. The downloads belong to the votes host
 * and are found by file key, so a row can be destroyed while its file is still loading, and a new
 * row for the same file picks the loader up again. The loader's signals drive the row from
 * progress back to idle.
 */
#include "attachmentdownloadwidget.h"

#include "cloudfile/cloudfileloaders.h"
#include "gui/flatbutton.h"
#include "gui/text/format_text.h"
#include "style/style.h"
#include "voterecords.h"
#include "voteshost.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>

namespace {

constexpr int kShownNameLength = 50;

// Only what the storage serves over the web is fetched: another kind of address would be taken
// for a storage key of the configured back end.
bool webAddress(const QString &url) {
	return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
		|| url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

AttachmentDownloadWidget::AttachmentDownloadWidget(QWidget *parent, const QString &url, const QString &name,
	const QString &roomName, quint64 id, int width)
: AttachmentDownloadWidget(parent, url, name, roomName, id,
	Kind{ groupVoteFileKey, lng_group_vote_attachment, int(st::voteStyleSkip) }) {
	Q_UNUSED(width);
}

// Both kinds of row are built here; the kind supplies the key function, the default name and the
// gap between the links. The key is made from room, id and address, which is how a rebuilt row
// finds its earlier download.
AttachmentDownloadWidget::AttachmentDownloadWidget(QWidget *parent, const QString &url, const QString &name,
	const QString &roomName, quint64 id, const Kind &kind)
: TWidget(parent)
, _skip(kind.skip)
, _url(url)
, _name(name)
, _fileKey(kind.fileKey(roomName, id, url), url) {
	_nameLink = new LinkButton(this, name, st::btnDefLink);
	_progressLabel = new QLabel(this);
	_progressLabel->setTextFormat(Qt::PlainText);
	_cancelLink = new LinkButton(this, lang(lng_context_cancel_download), st::btnDefLink);
	// A name of 60 characters is shown as "..." and its last 50, which keeps the extension
	// visible. The tooltip has the full name, converted so that markup characters in it appear as
	// text.
	if (name.size() > kShownNameLength) {
		_nameLink->setToolTip(Qt::convertFromPlainText(name));
		_nameLink->setText(QStringLiteral("...") + name.right(kShownNameLength));
	}
	_progressLabel->hide();
	_cancelLink->hide();

	// Without a web address _hasRecord stays false and a click does nothing.
	if (!url.isEmpty() && webAddress(url)) {
		if (_name.isEmpty()) {
			_name = lang(kind.defaultName);
		}
		_hasRecord = true;
		if (const auto running = votesHost().readyAttachment(_fileKey.first, url, kFileSize)) {
			follow(running);
		}
	}
	connect(_nameLink, &LinkButton::clicked, this, &AttachmentDownloadWidget::onDownloadAttachment);
	connect(_cancelLink, &LinkButton::clicked, this, &AttachmentDownloadWidget::onCancelDownloadAttachment);
}

// The same loader can be followed twice, by the constructor and by a later click; the unique
// connections keep each handler from running twice per signal.
void AttachmentDownloadWidget::follow(NormalCloudFileLoader *loader) {
	connect(loader, &NormalCloudFileLoader::progress, this, &AttachmentDownloadWidget::onDownloadProgress,
		Qt::UniqueConnection);
	connect(loader, &NormalCloudFileLoader::failed, this, &AttachmentDownloadWidget::onDownloadFailed,
		Qt::UniqueConnection);
}

bool AttachmentDownloadWidget::showDownloaded(bool recheck) {
	auto &host = votesHost();
	if (recheck && host.attachmentPath(_fileKey.first, true).isEmpty()) {
		return false;
	}
	const auto path = host.attachmentPath(_fileKey.first, false);
	// The host may still have a path for a file that was since moved or deleted; that does not
	// count as downloaded.
	if (path.isEmpty() || !QFileInfo::exists(path)) {
		return false;
	}
	host.showInFolder(path);
	return true;
}

void AttachmentDownloadWidget::onDownloadAttachment() {
	// The lookups run left to right and stop at the first that shows the file; only when both fail
	// does a download start.
	if (!_hasRecord || showDownloaded(false) || showDownloaded(true)) {
		return;
	}
	auto &host = votesHost();
	const auto path = host.chooseSavePath(_name);
	// The host may call back after this row is destroyed; the pointer is then null and the
	// download goes on without a row.
	const QPointer<AttachmentDownloadWidget> row = this;
	host.downloadAttachment(_fileKey.first, path, [row](NormalCloudFileLoader *loader) {
		if (row) {
			row->follow(loader);
		}
	});
}

void AttachmentDownloadWidget::onDownloadProgress(NormalCloudFileLoader *loader) {
	if (!loader) {
		return;
	}
	if (loader->finished()) {
		toIdle();
		// A cancelled loader reports itself finished too, without a file.
		const auto saved = !loader->targetPath().isEmpty();
		if (_hasRecord) {
			auto &host = votesHost();
			// The host is told of the end before the path is read, and also after a cancel; only
			// opening the folder depends on a saved file.
			host.attachmentDownloaded(_fileKey.first);
			const auto path = host.attachmentPath(_fileKey.first, false);
			if (saved && !path.isEmpty()) {
				host.showInFolder(path);
			}
		}
		return;
	}
	// Negative sizes are raised to 0 before they are formatted.
	_progressLabel->setText(downloadProgressText(qMax(0, loader->ready()), qMax(0, loader->total())));
	_progressLabel->adjustSize();
	_progressLabel->show();
	_cancelLink->show();
	// The label's width changes with its text, so the places are worked out again on each report.
	// With a name 120 wide and a gap of 10 the label starts at 130; if it is 80 wide, the cancel
	// link starts at 220.
	const QPoint label(_nameLink->x() + _nameLink->width() + _skip, (height() - _progressLabel->height()) / 2);
	if (_progressLabel->pos() != label) {
		_progressLabel->move(label);
	}
	const QPoint cancel(label.x() + _progressLabel->width() + _skip, (height() - _cancelLink->height()) / 2);
	if (_cancelLink->pos() != cancel) {
		_cancelLink->move(cancel);
	}
}

void AttachmentDownloadWidget::onDownloadFailed(NormalCloudFileLoader *loader, bool started) {
	Q_UNUSED(started);
	if (loader) {
		toIdle();
	}
}

// The row goes idle at once instead of waiting for the loader; a later report of the end only
// repeats that.
void AttachmentDownloadWidget::onCancelDownloadAttachment() {
	if (_hasRecord) {
		votesHost().cancelAttachmentDownload(_fileKey.first);
	}
	toIdle();
}

void AttachmentDownloadWidget::toIdle() {
	_progressLabel->clear();
	_progressLabel->hide();
	_cancelLink->hide();
}

void AttachmentDownloadWidget::paintEvent(QPaintEvent *e) {
	Q_UNUSED(e);
}

// Placed from left to right, since each position depends on the one before it. Hidden items are
// placed too.
void AttachmentDownloadWidget::resizeEvent(QResizeEvent *e) {
	Q_UNUSED(e);
	_nameLink->move(0, (height() - _nameLink->height()) / 2);
	_progressLabel->move(_nameLink->x() + _nameLink->width() + _skip, (height() - _progressLabel->height()) / 2);
	_cancelLink->move(_progressLabel->x() + _progressLabel->width() + _skip, (height() - _cancelLink->height()) / 2);
}

ReviewAttachmentDownloadWidget::ReviewAttachmentDownloadWidget(QWidget *parent, const QString &url,
	const QString &name, const QString &roomName, quint64 id, int width)
: AttachmentDownloadWidget(parent, url, name, roomName, id,
	Kind{ groupReviewFileKey, lng_group_review_attachment, int(st::reviewStyleSkip) }) {
	Q_UNUSED(width);
}
