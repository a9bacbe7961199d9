#pragma once

// The cloud-disk category name boxes: one asks for the name of a new category and creates it, its
// twin renames one. The caller's name check refuses names in use; its completion callback gets
// {"categoryName", "categoryId"} once the service confirmed this box's own request.

#include "boxes/abstractbox.h"
#include "gui/flatbutton.h"

#include <QMap>

#include <functional>

class InputField;
class ImageButton;

class PexiCloudCategoryBox : public AbstractBox {
	Q_OBJECT

public:
	using NameCheck = std::function<bool(const QString &name)>;
	using Done = std::function<void(const QMap<QString, QString> &category)>;

	// The error text for a trimmed name, empty when the name may be sent (the caller's check aside).
	static QString nameError(const QString &name);

	InputField *nameField() const {
		return _field;
	}
	BoxButton *submitButton() {
		return &_submit;
	}
	const QString &errorText() const {
		return _error;
	}
	const QString &requestId() const {
		return _requestId;
	}

	void hideChildren() override;
	void showChildren() override;

public slots:
	void onSubmitClick();
	void onSubmit();
	void onCodeChanged();
	void onCategoryResult(bool flag, qulonglong resid, QString info, int errorCode, QString id);

protected:
	PexiCloudCategoryBox(bool rename, const QString &oldName, quint64 categoryId, NameCheck nameCheck, Done onDone);

	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

	const bool _rename;
	const QString _oldName;

	InputField *_field = nullptr;

private:
	void setError(const QString &text, bool markField);
	void setWaiting(bool waiting);

	BoxButton _submit;
	ImageButton *_close = nullptr;
	QString _title;
	QString _error;
	QString _submitted;
	QString _categoryId;
	QString _requestId;
	NameCheck _nameCheck;
	Done _onDone;
};

class CreatePexiCloudCategoryBox : public PexiCloudCategoryBox {
	Q_OBJECT

public:
	CreatePexiCloudCategoryBox(NameCheck nameCheck, Done onDone);

	void onShown() override;
};

class RenamePexiCloudCategoryBox : public PexiCloudCategoryBox {
	Q_OBJECT

public:
	RenamePexiCloudCategoryBox(const QString &oldName, quint64 categoryId, NameCheck nameCheck, Done onDone);

	void onShown() override;
};
