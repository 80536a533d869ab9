/*
 * Keeps the process-wide list of unfinished image files behind one mutex. Once RemoveAll sets
 * m_removed, nothing here resets it, and MakeRoomFor turns every later Create away.
 */
#include "FilesBeingWritten.h"

#include "HttpFetcher.h"

#include <algorithm>
#include <unistd.h>

namespace zelmora {

FilesBeingWritten& FilesBeingWritten::OfProcess()
{
    // Never destroyed: a worker may still finish a file while the process ends.
    static FilesBeingWritten* const list = new FilesBeingWritten;
    return *list;
}

void FilesBeingWritten::MakeRoomFor(const std::string& path)
{
    if (m_removed)
        throw TransferError("Cannot create file \"" + path + "\". The program is ending.");
    // Growing the vector now means that a failed allocation for it throws before create has made a
    // file.
    m_paths.reserve(m_paths.size() + 1);
}

bool FilesBeingWritten::Unlist(const std::string& path) noexcept
{
    const auto listed = std::find(m_paths.begin(), m_paths.end(), path);
    if (listed == m_paths.end())
        return false;
    m_paths.erase(listed);
    return true;
}

void FilesBeingWritten::RemoveAll() noexcept
{
    const std::lock_guard lock(m_mutex);
    for (const std::string& path : m_paths)
        ::unlink(path.c_str());
    // With the list empty, a later Unlist gives false, which tells Finish that its file is gone.
    m_paths.clear();
    m_removed = true;
}

std::vector<std::string> FilesBeingWritten::Paths() const
{
    const std::lock_guard lock(m_mutex);
    return m_paths;
}

void RemoveFilesBeingWritten() noexcept
{
    FilesBeingWritten::OfProcess().RemoveAll();
}

} // namespace zelmora
