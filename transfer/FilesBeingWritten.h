// Image files while they are being written. A process that ends at once (a second Ctrl-C, the
// window's exit during a job) removes them first, so no cut-off picture stays behind under a
// valid image name.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zelmora {

// Creating, finishing and removing all hold one lock: a file is either still listed and the
// remover deletes it, or it is finished (kept or deleted) and the remover never touches it.
class FilesBeingWritten
{
public:
    // The one list of the process; it lives until the process ends.
    static FilesBeingWritten& OfProcess();

    // Runs create, which makes a new file, names it in path and gives its descriptor, and lists
    // path. After RemoveAll nothing more is created: throws TransferError without calling create.
    // Whatever create throws passes through.
    template <typename Creator> int Create(std::string& path, Creator&& create)
    {
        const std::lock_guard lock(m_mutex);
        MakeRoomFor(path);
        const int fd = create(path);
        m_paths.push_back(path);
        return fd;
    }

    // Takes path off the list and runs finish, which closes the file and keeps or deletes it.
    // finish is told whether path was still listed: a file that RemoveAll deleted is no longer
    // the caller's to delete, its name may belong to somebody else.
    template <typename Finisher> void Finish(const std::string& path, Finisher&& finish)
    {
        const std::lock_guard lock(m_mutex);
        finish(Unlist(path));
    }

    // Runs name, which gives a finished file its name, unless RemoveAll has run: a process that
    // is ending names no more files.
    template <typename Namer> void NameUnlessEnding(Namer&& name)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_removed)
            name();
    }

    // Deletes every listed file; no file is created after this. For a process about to end at
    // once.
    void RemoveAll() noexcept;

    // The files listed now.
    std::vector<std::string> Paths() const;

private:
    // Under the lock. Throws TransferError after RemoveAll; else makes sure listing cannot fail
    // once the file exists.
    void MakeRoomFor(const std::string& path);
    // Under the lock. Whether path was listed.
    bool Unlist(const std::string& path) noexcept;

    mutable std::mutex m_mutex;
    // A job writes at most a few dozen files at a time, so a plain vector serves.
    std::vector<std::string> m_paths;
    bool m_removed = false;
};

// Deletes the image files this process is writing and lets it create no more: the call for a
// front end that ends the process at once.
void RemoveFilesBeingWritten() noexcept;

} // namespace zelmora
