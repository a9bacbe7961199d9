#pragma once

#include <QtGlobal>

namespace Local {
namespace DB {

// Grows after every write that could change what a read returns (a put, a delete, a batch written,
// a database opened or closed). Read it before a read: a record found missing stays missing while
// the generation holds.
quint64 writeGeneration();

} // namespace DB
} // namespace Local
