#pragma once

// The filter row of the boxes over a list: the filter field under the title, its cancel button over
// the field's end and the line under the row. Every such box wires and places it alike; what a
// change of the filter does is the box's own.

#include "gui/iconbutton.h"
#include "gui/inputs/inputfield.h"

#include <QObject>

class QWidget;

namespace FilterRow {

// The field's changes go to the box's onFilterUpdate slot, the cancel button's clicks to its
// onFilterCancel slot; the button paints opaquely unless opaqueCancel is false.
template <typename Box>
void connect(Box *box, BoxTextInput *filter, IconedButton *cancel, bool opaqueCancel = true) {
	if (opaqueCancel) {
		cancel->setAttribute(Qt::WA_OpaquePaintEvent);
	}
	QObject::connect(filter, &BoxTextInput::changed, box, &Box::onFilterUpdate);
	QObject::connect(cancel, &Button::clicked, box, &Box::onFilterCancel);
}

// The field across the box under its title, the cancel button at the field's right end (at its
// left end for a right-to-left box) and the line, when there is one, under the row.
void place(BoxTextInput *filter, IconedButton *cancel, QWidget *line, int boxWidth, bool rightToLeft = false);

} // namespace FilterRow
