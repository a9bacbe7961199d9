/*
 * Lays out the filter row from the widgets' current sizes, so it has to run again when the box
 * width or field height changes.
 */
#include "boxes/filterrow.h"

#include "style/style.h"

namespace FilterRow {

void place(BoxTextInput *filter, IconedButton *cancel, QWidget *line, int boxWidth, bool rightToLeft) {
	const auto top = int(st::boxTitleHeight);
	filter->resize(boxWidth, filter->height());
	filter->move(0, top);
	cancel->move(rightToLeft ? 0 : (boxWidth - cancel->width()), top);
	if (line) {
		line->setGeometry(0, top + filter->height(), boxWidth, int(st::lineWidth));
	}
}

} // namespace FilterRow
