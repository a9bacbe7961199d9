/*
 * Builds the country rows once, with an index of their name words, and narrows them as the filter
 * changes. The constructor fills _all, _nameWords and _positionsByLetter, which share the same
 * positions; applyFilter reads them and replaces _filtered.
 */
#include "gui/inputs/country_list.h"

#include "gui/text/search_keys.h"
#include "gui/text/word_split.h"

#include <QRegularExpression>

CountryList::CountryList() {
	const auto first = countriesByIso().value(lastChosenIso());
	_all.reserve(countriesCount);
	if (first) {
		_all.push_back(first);
	}
	for (const auto &country : countries) {
		// The last chosen row is already in front and must not appear twice; with an unknown or
		// empty code first is null and the table order stays.
		if (&country != first) {
			_all.push_back(&country);
		}
	}
	static const auto splitName = QRegularExpression(QStringLiteral("[\\s\\-]"));
	_nameWords.reserve(_all.size());
	for (auto i = 0; i != _all.size(); ++i) {
		// Folded like the filter, so "reu" finds "Réunion".
		// Found by its English name and by the one shown.
		QStringList words;
		auto names = QString::fromUtf8(_all[i]->name);
		const auto shownName = countryName(*_all[i]);
		if (shownName != names) {
			names += ' ' + shownName;
		}
		for (const auto &part : names.toLower().split(splitName, Qt::SkipEmptyParts)) {
			const auto word = searchKeyForText(part);
			if (!word.isEmpty() && !words.contains(word)) {
				words.push_back(word);
				auto &positions = _positionsByLetter[word.at(0)];
				// Positions arrive in ascending order, so checking the last one is enough to list
				// "Trinidad & Tobago" once under "t".
				if (positions.isEmpty() || positions.back() != i) {
					positions.push_back(i);
				}
			}
		}
		_nameWords.push_back(words);
	}
}

bool CountryList::applyFilter(const QString &text) {
	auto normalised = searchKeyForText(text);
	QStringList words;
	if (!normalised.isEmpty()) {
		for (const auto &part : normalised.split(cWordSplit(), Qt::SkipEmptyParts)) {
			const auto word = part.trimmed();
			if (!word.isEmpty()) {
				words.push_back(word);
			}
		}
		// Joined again with single spaces, so extra blanks do not count as a change of filter.
		normalised = words.join(' ');
	}
	if (normalised == _filter) {
		return false;
	}
	_filter = normalised;
	_filtered.clear();
	if (!_filter.isEmpty()) {
		// Every match has a word starting with the first filter word, so that letter's rows are
		// the only candidates. "gui pap" looks under "g" and finds "Papua New Guinea"; the order
		// of the words does not matter.
		for (const auto position : _positionsByLetter.value(_filter.at(0).toLower())) {
			const auto &nameWords = _nameWords[position];
			const auto matches = std::all_of(words.cbegin(), words.cend(), [&](const QString &word) {
				return std::any_of(nameWords.cbegin(), nameWords.cend(), [&](const QString &nameWord) {
					return nameWord.startsWith(word);
				});
			});
			if (matches) {
				_filtered.push_back(_all[position]);
			}
		}
	}
	return true;
}

// Rows count within shown(), so the same number can mean another country after applyFilter.
QString CountryList::isoAt(int row) const {
	const auto &rows = shown();
	return (row >= 0 && row < rows.size()) ? QString::fromLatin1(rows[row]->iso) : QString();
}
