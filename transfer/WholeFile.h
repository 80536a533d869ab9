#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zelmora {

// The whole content of a file; throws std::system_error with the system's error code.
std::string ReadWholeFile(const std::string& path);

// Writes all of data despite interrupted and short writes; gives 0 or the errno of the failure.
int WriteAll(int fd, std::string_view data);

// Empties the file for writing it again from its start; gives 0 or the errno of the failure.
int EmptyFile(int fd);

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// Makes what was written through the descriptor durable; gives 0 or an errno. fsync unless a
// test or a benchmark puts a disk of its own in its place.
using FileSync = std::function<int(int fd)>;

// The file at path holds content afterwards, or is as it was: the content goes to a new hidden
// file beside it, which is synced and then takes the file's name; the folder is synced last.
// Gives 0, or the errno of the step that failed. An empty sync is fsync.
int ReplaceFileAtomically(const std::string& path, std::string_view content,
                          const FileSync& sync = {});

} // namespace zelmora
