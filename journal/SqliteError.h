// A failure SQLite reported, with its code and the system's errno behind it.
#pragma once

#include <stdexcept>
#include <string>

namespace zelmora {

class SqliteError : public std::runtime_error
{
public:
    SqliteError(int code, int systemError, const std::string& message);

    // SQLITE_BUSY, SQLITE_FULL and the like, without the extension.
    int PrimaryCode() const noexcept { return m_code & 0xFF; }
    // The errno of the last failed system call; 0 when there was none.
    int SystemError() const noexcept { return m_systemError; }
    // The errno that says why a write failed: the system's, ENOSPC for a full disk that gave
    // none (SQLite finds a short write full without an errno), EIO for anything else.
    int WriteErrno() const noexcept;

private:
    int m_code;
    int m_systemError;
};

} // namespace zelmora
