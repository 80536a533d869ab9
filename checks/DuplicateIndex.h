#pragma once

#include "ContentHash.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelmora {

// The files of a download folder by size, to find one whose content equals a new file's. The
// folder is listed once, when first needed; contents are hashed only when sizes are equal, and
// each file at most once. Files whose content was at hand also carry a quick sum of it, which
// tells most of them apart without reading any file. Hidden files (temporary ones) are never
// among them.
class DuplicateIndex
{
public:
    using FileHasher = std::function<std::optional<ContentHash>(const std::string& path)>;

    // What was found out about a file while looking for its copies.
    struct Fingerprint
    {
        std::uint64_t Size = 0;
        std::optional<ContentHash> Hash;       // only when a file of equal size made it necessary
        std::optional<std::uint64_t> QuickSum; // when the content was at hand
    };
    struct Finding
    {
        bool IsCopy = false;
        // Nothing when the file could not be looked at.
        std::optional<Fingerprint> File;
    };

    // An empty folder name: only the files added later are compared with.
    explicit DuplicateIndex(std::string folder, FileHasher hasher = HashFileContent);

    // Whether a file of the index other than path itself holds the same content as path.
    // content, when given, is the file's whole content, used instead of reading the file.
    Finding Examine(const std::string& path, std::optional<std::string_view> content = {});
    bool HoldsCopyOf(const std::string& path, std::optional<std::string_view> content = {})
    {
        return Examine(path, content).IsCopy;
    }

    // The file at path joins the files compared with. known, what Examine found out about it
    // (also under another name), spares looking at it again.
    void Add(const std::string& path, const std::optional<Fingerprint>& known = {});

private:
    struct KnownFile
    {
        std::string Path;
        std::optional<ContentHash> Hash; // computed when first needed
        std::optional<std::uint64_t> QuickSum;
    };
    struct FileIdentity
    {
        std::uint64_t Size = 0;
        std::uint64_t Device = 0;
        std::uint64_t Inode = 0;
    };
    // The file being examined, and what has been found out about it so far.
    struct Candidate
    {
        const std::string& Path;
        std::optional<std::string_view> Content;
        std::optional<FileIdentity> Identity;
        Fingerprint Print;
    };

    static std::optional<FileIdentity> IdentityOf(const std::string& path);

    void ListFolderOnce();
    void ListEntry(const std::filesystem::directory_entry& entry);
    void Insert(std::uint64_t size, std::string path, const std::optional<Fingerprint>& known = {});
    bool SameContent(KnownFile& known, Candidate& candidate);

    std::string m_folder;
    FileHasher m_hasher;
    bool m_listed = false;
    std::unordered_multimap<std::uint64_t, KnownFile> m_filesBySize;
};

} // namespace zelmora
