#pragma once

// The first step of a new group or conference: a photo, a name and an optional description; Next
// hands over to the member chooser with the name, the photo and a fresh creation id.

#include "boxes/abstractbox.h"
#include "gui/animation.h"
#include "gui/flatbutton.h"

#include <QImage>

class InputArea;
class InputField;

namespace Xmpp {
class Group;
} // namespace Xmpp

class GroupInfoBox : public AbstractBox {
	Q_OBJECT

public:
	enum Kind {
		NewGroupKind = 1,
		NewChannelKind = 2,
		VoiceConferenceKind = 3,
		VideoConferenceKind = 4,
	};

	GroupInfoBox(int creating, bool back, Xmpp::Group *group = nullptr);

	void hideChildren() override;
	void showChildren() override;
	void onShown() override;

	bool animStep_photoOver(double ms);

	const QString &creationId() const {
		return _creationId;
	}
	const QString &errorText() const {
		return _nameError;
	}
	const QImage &photo() const {
		return _photoBig;
	}
	InputField *nameField() const {
		return _title;
	}
	InputArea *descriptionField() const {
		return _description;
	}
	BoxButton *nextButton() {
		return &_next;
	}
	BoxButton *cancelButton() {
		return &_cancel;
	}
	QRect photoArea() const;

public slots:
	void onPhoto();
	void onPhotoReady(const QImage &img);
	void onNext();
	void onNameSubmit();
	void onTitleChanged();
	void onDescriptionResized();

protected:
	void mousePressEvent(QMouseEvent *e) override;
	void mouseMoveEvent(QMouseEvent *e) override;
	void leaveEvent(QEvent *e) override;
	void paintEvent(QPaintEvent *e) override;
	void resizeEvent(QResizeEvent *e) override;

private:
	void refreshPhotoHover(const QPoint &globalPos);
	void recountHeight();

	int _creating = NewGroupKind;
	Xmpp::Group *_group = nullptr;
	anim::FloatValue a_photoOver;
	Animation _a_photoOver;
	bool _photoOver = false;
	InputField *_title = nullptr;
	InputArea *_description = nullptr;
	QImage _photoBig;
	QPixmap _photoSmall;
	BoxButton _next;
	BoxButton _cancel;
	QString _creationId;
	QString _nameError;
};
