#pragma once

// One attachment row of a vote or review creation form: it uploads its local file to cloud storage
// the moment it is built and shows the name, the progress and a delete button. The form reads the
// row's record to learn whether the file is up and under which address.

#include "cloudfile/cloudfiletypes.h"
#include "gui/twidget.h"

#include <QLabel>

class ImageButton;

struct UploadFileInfo {
	QString path;
	QString name;
	QString url;
	CloudFileKey key;
	int state = 0; // 0 uploading, 1 uploaded, -1 failed
};

// The white close picture drawn in the status grey, so that it shows on the forms' white; scaled
// smoothly to width unless width is 0.
QPixmap greyCloseIcon(int width);

// The address kept for a finished upload, from the one the storage reported.
QString uploadedFileUrl(const QString &address);

class CreateUploadFileWidget : public TWidget, public CloudFileCallBack {
	Q_OBJECT

public:
	CreateUploadFileWidget(QWidget *parent, const QString &path);
	~CreateUploadFileWidget() override;

	UploadFileInfo uploadFileInfo() const { return _info; }
	void cancelUpload();

	QLabel *nameLabel() { return &_name; }
	QLabel *progressLabel() { return &_progress; }
	ImageButton *deleteButton() const { return _delete; }

	void onFileUploaded(CloudFileResult result, QString text, CloudFileKey key, QString address);

signals:
	void closed();

public slots:
	void onClose();
	void onUploadProgress(CloudFileKey key, qint32 ready);

protected:
	CreateUploadFileWidget(QWidget *parent, const QString &path, int nameWidth, int skip);
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void placeDelete(QWidget *after);

	UploadFileInfo _info;
	QLabel _name;
	QLabel _progress;
	ImageButton *_delete = nullptr;
	qint64 _size = 0;
	int _skip = 0;
	FileResultHandlerPtr _handler;
};

class CreateReviewUploadFileWidget : public CreateUploadFileWidget {
	Q_OBJECT

public:
	CreateReviewUploadFileWidget(QWidget *parent, const QString &path);
};
