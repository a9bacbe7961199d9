#pragma once

#include <QString>
#include <QVector>

// How an international phone number is shown in groups of digits: the length of its country
// calling code, then the lengths of the groups of the national number. Empty when no country
// code matches; only the first four characters are looked at.
QVector<int> phoneNumberGroups(const QString &digits);
