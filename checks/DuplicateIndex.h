#pragma once

#include "ContentHash.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace zelmora {

// The files of a download folder by size, to find one whose content equals a new file's. The
// folder is listed once, when first needed; contents are hashed only when sizes are equal, and
// each file at most once. Hidden files (temporary ones) are never among them.
class DuplicateIndex
{
public:
    using FileHasher = std::function<std::optional<ContentHash>(const std::string& path)>;

    // An empty folder name: only the files added later are compared with.
    explicit DuplicateIndex(std::string folder, FileHasher hasher = HashFileContent);

    // Whether a file of the index other than path itself holds the same content as path.
    bool HoldsCopyOf(const std::string& path);

    // The file at path joins the files compared with.
    void Add(const std::string& path);

private:
    struct KnownFile
    {
        std::string Path;
        std::optional<ContentHash> Hash; // computed when first needed
    };
    struct FileIdentity
    {
        std::uint64_t Size = 0;
        std::uint64_t Device = 0;
        std::uint64_t Inode = 0;
    };

    static std::optional<FileIdentity> IdentityOf(const std::string& path);

    void ListFolderOnce();
    void ListEntry(const std::filesystem::directory_entry& entry);
    void Insert(std::uint64_t size, std::string path);
    bool SameContent(KnownFile& known, const FileIdentity& candidate,
                     std::optional<ContentHash>& candidateHash, const std::string& path);

    std::string m_folder;
    FileHasher m_hasher;
    bool m_listed = false;
    std::unordered_multimap<std::uint64_t, KnownFile> m_filesBySize;
};

} // namespace zelmora
