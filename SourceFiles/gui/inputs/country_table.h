// The built-in table of countries behind the phone and country fields of the login screens: name,
// ISO code and calling code, the lookups by calling code and by ISO code, and the longest known
// calling code at the start of a string of digits.
#pragma once

#include <QHash>
#include <QString>

struct CountryInfo {
	const char *name; // English name as shown, UTF-8
	const char *iso; // upper-case; two letters but for "SH2"
	const char *code; // calling code, decimal digits without "+"
};

constexpr int countriesCount = 231;

// The rows in ascending byte order of their UTF-8 names.
extern const CountryInfo countries[countriesCount];

using CountriesByCode = QHash<QString, const CountryInfo *>;
using CountriesByIso = QHash<QString, const CountryInfo *>;

// Builds both lookups once; later calls return at once.
void ensureCountryLookups();
// Calling code -> row; of the rows that share a code the last in table order ("1" gives the USA).
const CountriesByCode &countriesByCode();
// ISO code -> row, exact and case-sensitive.
const CountriesByIso &countriesByIso();

// The country's name in the interface's language (its lng_country_name_<iso> text), the table's
// English name where the language has none.
QString countryName(const CountryInfo &country);

// The longest prefix of digits that is a known calling code, or an empty text.
QString longestKnownCallingCode(const QString &digits);

// The ISO code of the country a country field last showed; empty at start.
QString &lastChosenIso();
