// Files that a process writes into a folder without giving them a name (opened with O_TMPFILE):
// they show in no listing of the folder, only among the process's descriptors.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace zelmora::testing {

// Paths under /proc/<pid>/fd that open each unnamed file of the folder.
inline std::vector<std::filesystem::path> UnnamedFilesIn(const std::filesystem::path& folder,
                                                         pid_t pid = ::getpid())
{
    namespace fs = std::filesystem;
    // The kernel shows an unnamed file as "#<inode> (deleted)" in its folder.
    const std::string prefix = (folder / "#").string();
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code unreadable;
        const std::string target = fs::read_symlink(entry->path(), unreadable).string();
        if (!unreadable && target.starts_with(prefix) && target.ends_with(" (deleted)"))
            files.push_back(entry->path());
    }
    return files;
}

} // namespace zelmora::testing
