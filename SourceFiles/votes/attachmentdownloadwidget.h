#pragma once

// One attachment row of the vote and review viewers: the name as a link, the progress of its
// download and a cancel link. The download belongs to the registry's record of the attachment (by
// its attachment key), so every row of one attachment follows the same download and a finished one
// is shown in its folder instead of being fetched again.

#include "gui/twidget.h"
#include "lang/lang.h"
#include "storage/localstorage.h"

class LinkButton;
class NormalCloudFileLoader;
class QLabel;

class AttachmentDownloadWidget : public TWidget {
	Q_OBJECT

public:
	AttachmentDownloadWidget(QWidget *parent, const QString &url, const QString &name, const QString &roomName,
		quint64 id, int width);

	LinkButton *nameLink() const { return _nameLink; }
	QLabel *progressLabel() const { return _progressLabel; }
	LinkButton *cancelLink() const { return _cancelLink; }

	// The registry's file of a row: 30 MiB at most.
	static constexpr qint32 kFileSize = 31457280;

public slots:
	void onDownloadAttachment();
	void onCancelDownloadAttachment();
	void onDownloadProgress(NormalCloudFileLoader *loader);
	void onDownloadFailed(NormalCloudFileLoader *loader, bool started);
	CloudFileKey key() const { return _fileKey; }
	QString name() const { return _name; }

protected:
	struct Kind {
		QString (*fileKey)(const QString &roomName, quint64 id, const QString &url) = nullptr;
		LangKey defaultName;
		int skip = 0;
	};
	AttachmentDownloadWidget(QWidget *parent, const QString &url, const QString &name, const QString &roomName,
		quint64 id, const Kind &kind);

	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void follow(NormalCloudFileLoader *loader);
	bool showDownloaded(bool recheck);
	void toIdle();

	const int _skip = 0;
	LinkButton *_nameLink = nullptr;
	QLabel *_progressLabel = nullptr;
	LinkButton *_cancelLink = nullptr;
	QString _url;
	QString _name;
	CloudFileKey _fileKey;
	// Whether the row has a record in the registry: only rows with a web address do.
	bool _hasRecord = false;
};

class ReviewAttachmentDownloadWidget : public AttachmentDownloadWidget {
	Q_OBJECT

public:
	ReviewAttachmentDownloadWidget(QWidget *parent, const QString &url, const QString &name, const QString &roomName,
		quint64 id, int width);
};
