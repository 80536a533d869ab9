// Opening a folder's journal for one job at a time: the file is checked before anything is
// written to it, and held until closed.
#pragma once

#include "SqliteDatabase.h"

#include <string>

namespace zelmora {

// The journal at path, of the current layout, held exclusively by the connection given back.
// Throws JournalError, without changing the file, when there is none (and create does not hold),
// when it is damaged, of a newer layout, in use or cannot be written.
SqliteDatabase OpenJournal(const std::string& path, bool create);

// The message of a journal whose writing failed with the system error given.
std::string JournalWriteProblem(const std::string& path, int systemError);

} // namespace zelmora
