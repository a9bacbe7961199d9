// Two-state buttons: picture check boxes (FlatCheckbox, FlatRadiobutton) and drawn ones (Checkbox,
// Radiobutton). Radio buttons keep one value per named group.
#pragma once

#include "gui/animation.h"
#include "gui/button.h"
#include "style/style.h"

#include <QMap>

template <typename Type>
class Radiobuttons;

// Type has to offer checked(), val() and setChecked(bool), which changed() calls. The group does
// not own its buttons, so a button must be removed before it dies.
template <typename Type>
class RadiobuttonGroup {
public:
	explicit RadiobuttonGroup(const QString &name) : _name(name) {
	}

	// The map serves as a set: its bool is not read, and adding a button twice leaves one entry.
	// The group's value stays as it is, even if the button is already checked.
	void registerButton(Type *button) {
		_buttons.insert(button, true);
	}
	// Removes the button; the last one gone takes the group (this object) with it.
	void remove(Type *button);

	int val() const {
		return _value;
	}
	void setVal(int value) {
		_value = value;
	}
	QList<Type *> buttons() const {
		return _buttons.keys();
	}
	// After a button's check mark changed: a newly checked button takes the group's value and
	// unchecks the one that held it; the button holding the value cannot be unchecked.
	void changed(Type *button);

private:
	QMap<Type *, bool> _buttons;
	QString _name;
	int _value = 0;
};

template <typename Type>
class Radiobuttons {
public:
	~Radiobuttons() {
		qDeleteAll(_groups);
	}

	static Radiobuttons &instance() {
		// The static is separate for each Type, so a FlatRadiobutton and a Radiobutton with the
		// same group name end up in different groups.
		static Radiobuttons result;
		return result;
	}

	// Finds or creates the group but adds no button to it; registerButton() does that. A new group
	// starts with the value 0.
	RadiobuttonGroup<Type> *reg(const QString &name) {
		auto i = _groups.constFind(name);
		if (i == _groups.cend()) {
			i = _groups.insert(name, new RadiobuttonGroup<Type>(name));
		}
		return i.value();
	}
	bool remove(const QString &name) {
		const auto i = _groups.find(name);
		if (i == _groups.end()) {
			return false;
		}
		// The name may be the group's own _name, passed by RadiobuttonGroup::remove(), and then it
		// dies with the group here. So the entry is erased by iterator, without reading the name
		// again.
		delete i.value();
		_groups.erase(i);
		return true;
	}
	int count() const {
		return _groups.size();
	}

private:
	QMap<QString, RadiobuttonGroup<Type> *> _groups;
};

template <typename Type>
void RadiobuttonGroup<Type>::changed(Type *button) {
	if (button->checked()) {
		const auto old = _value;
		if (old == button->val()) {
			return;
		}
		// The new value goes in before the loop. With 1 held and button 2 newly checked, old is 1
		// and _value becomes 2; if unchecking button 1 leads back here, 1 differs from 2 and it
		// stays unchecked. Set after the loop, the last branch would check it again.
		_value = button->val();
		for (const auto other : buttons()) {
			if (other->val() == old) {
				other->setChecked(false);
			}
		}
	} else if (button->val() == _value) {
		// If this call leads back here, the button is checked and old equals its value, so it ends
		// at the early return.
		button->setChecked(true);
	}
}

template <typename Type>
void RadiobuttonGroup<Type>::remove(Type *button) {
	_buttons.remove(button);
	if (_buttons.isEmpty()) {
		// This deletes the group itself: no member may be touched afterwards, and pointers to the
		// group are dead.
		Radiobuttons<Type>::instance().remove(_name);
	}
}

class FlatCheckbox : public Button, public Animated {
	Q_OBJECT

public:
	FlatCheckbox(QWidget *parent, const QString &text, bool checked, const style::flatCheckbox &st, bool useSprites = false);

	bool checked() const {
		return _checked;
	}
	const QString &text() const {
		return _text;
	}
	void setChecked(bool checked);
	void setOpacity(double opacity);

	bool animStep(double ms) override;

signals:
	void changed();

public slots:
	void onClicked();
	void onStateChange(int oldState, ButtonStateChangeSource source);

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	style::flatCheckbox _st;
	anim::FloatValue _over;
	QString _text;
	double _opacity = 1.;
	bool _checked = false;
	bool _useSprites = false;
};

class FlatRadiobutton : public FlatCheckbox {
	Q_OBJECT

public:
	FlatRadiobutton(QWidget *parent, const QString &group, int value, const QString &text, bool checked, const style::flatCheckbox &st);
	~FlatRadiobutton() override;

	int val() const {
		return _value;
	}

public slots:
	void onChanged();

private:
	// Not owned: the group is shared by name and deletes itself when its last button is removed.
	RadiobuttonGroup<FlatRadiobutton> *_group = nullptr;
	int _value = 0;
};

// The drawn boxes share their layout and animations.
class DrawnCheckBase : public Button {
	Q_OBJECT

public:
	bool checked() const {
		return _checked;
	}
	const QString &shownText() const {
		return _text;
	}
	double checkedProgress() const {
		return _checkedProgress.current();
	}

	bool animStep_over(double ms);
	bool animStep_checked(double ms);

signals:
	void changed();

public slots:
	void onClicked();
	void onStateChange(int oldState, ButtonStateChangeSource source);

protected:
	// The pointers stay in _look as long as the widget lives, so the style objects behind them
	// must outlive it.
	struct Look {
		const style::color *checkFg;
		const style::color *checkFgOver;
		const style::color *checkFgActive;
		const style::color *textBg;
		const style::color *textFg;
		const style::font *font;
		double diameter;
		double duration;
		double height;
		QPoint textPosition;
		double thickness;
		double width;
	};

	DrawnCheckBase(QWidget *parent, const QString &text, bool checked, const Look &look);

	// Both setChecked() methods below go through this virtual, which lets Radiobutton put its own
	// version in place.
	virtual void setCheckedValue(bool checked);
	// The outline and fill colour of the current over and checked progress.
	QColor stateColor() const;
	void paintText(QPainter &p, QPaintEvent *e);

	Look _look;
	anim::FloatValue _over;
	anim::FloatValue _checkedProgress;
	Animation _overAnimation;
	Animation _checkedAnimation;
	QString _text;
	QString _fullText;
	int _textWidth = 0;
	QRect _checkRect;
	bool _checked = false;
};

class Checkbox : public DrawnCheckBase {
	Q_OBJECT

public:
	Checkbox(QWidget *parent, const QString &text, bool checked, const style::Checkbox &st);

	void setChecked(bool checked) {
		setCheckedValue(checked);
	}

protected:
	void paintEvent(QPaintEvent *e) override;

private:
	const style::Checkbox *_st = nullptr;
};

class Radiobutton : public DrawnCheckBase {
	Q_OBJECT

public:
	Radiobutton(QWidget *parent, const QString &group, int value, const QString &text, bool checked, const style::Radiobutton &st);
	~Radiobutton() override;

	void setChecked(bool checked) {
		setCheckedValue(checked);
	}
	int val() const {
		return _value;
	}

protected:
	void setCheckedValue(bool checked) override;
	void paintEvent(QPaintEvent *e) override;

private:
	void onChanged();

	const style::Radiobutton *_st = nullptr;
	RadiobuttonGroup<Radiobutton> *_group = nullptr;
	int _value = 0;
};
