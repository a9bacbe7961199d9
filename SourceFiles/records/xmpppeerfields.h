#pragma once

// A counter that moves whenever a field the local search reads changes on any peer record, so that
// the search texts built from the records know when they are out of date.

#include <QtGlobal>

namespace Xmpp {

quint64 searchedFieldsGeneration();
void searchedFieldChanged();

} // namespace Xmpp
