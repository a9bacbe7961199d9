// The countries of the selection box in display order (the last chosen first) and the word-prefix
// filter over their names. Each list keeps its own state, so two boxes do not disturb each other.
#pragma once

#include "gui/inputs/country_table.h"

#include <QHash>
#include <QStringList>
#include <QVector>

class CountryList {
public:
	// Built from the table and lastChosenIso() as they are now.
	CountryList();

	// Applies a filter text; false when the normalised filter did not change.
	bool applyFilter(const QString &text);
	const QString &filter() const {
		return _filter;
	}

	// The rows shown: all, or those whose name has a word starting with every filter word.
	const QVector<const CountryInfo *> &shown() const {
		return _filter.isEmpty() ? _all : _filtered;
	}
	// The ISO code of a shown row; empty out of range.
	QString isoAt(int row) const;

private:
	QVector<const CountryInfo *> _all;
	QVector<const CountryInfo *> _filtered;
	QVector<QStringList> _nameWords; // normalised words of each name in _all
	QHash<QChar, QVector<int>> _positionsByLetter; // first letter of a word -> positions in _all
	QString _filter;
};
