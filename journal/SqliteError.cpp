/*
 * Carries SQLite's code, message and errno for a failure, and picks one errno for a failed write,
 * where a known system errno goes before what the code suggests.
 */
#include "SqliteError.h"

#include <cerrno>
#include <sqlite3.h>

namespace zelmora {

SqliteError::SqliteError(int code, int systemError, const std::string& message)
    : std::runtime_error(message), m_code(code), m_systemError(systemError)
{}

int SqliteError::WriteErrno() const noexcept
{
    if (m_systemError != 0)
        return m_systemError;
    return PrimaryCode() == SQLITE_FULL ? ENOSPC : EIO;
}

} // namespace zelmora
