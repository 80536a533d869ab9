#include "DuplicateIndex.h"

#include <filesystem>
#include <sys/stat.h>
#include <utility>

namespace zelmora {
namespace {

bool IsHidden(const std::filesystem::path& path)
{
    const std::string& name = path.native();
    const auto slash = name.rfind('/');
    return name.compare(slash == std::string::npos ? 0 : slash + 1, 1, ".") == 0;
}

} // namespace

DuplicateIndex::DuplicateIndex(std::string folder, FileHasher hasher)
    : m_folder(std::move(folder)), m_hasher(std::move(hasher))
{}

// Size and identity of a regular file; nothing for anything else or a file that is gone.
std::optional<DuplicateIndex::FileIdentity> DuplicateIndex::IdentityOf(const std::string& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_size),
                        static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

bool DuplicateIndex::HoldsCopyOf(const std::string& path)
{
    ListFolderOnce();
    const auto candidate = IdentityOf(path);
    if (!candidate)
        return false;
    std::optional<ContentHash> candidateHash;
    const auto [first, last] = m_filesBySize.equal_range(candidate->Size);
    for (auto known = first; known != last; ++known) {
        if (SameContent(known->second, *candidate, candidateHash, path))
            return true;
    }
    return false;
}

void DuplicateIndex::Add(const std::string& path)
{
    ListFolderOnce();
    const auto identity = IdentityOf(path);
    if (!identity)
        return;
    // The listing may already hold it, when it was saved before the folder was listed.
    const auto [first, last] = m_filesBySize.equal_range(identity->Size);
    for (auto known = first; known != last; ++known) {
        if (known->second.Path == path)
            return;
    }
    Insert(identity->Size, path);
}

void DuplicateIndex::ListFolderOnce()
{
    if (m_listed)
        return;
    m_listed = true;
    if (m_folder.empty())
        return;
    // A folder that cannot be listed (yet) holds nothing to compare with.
    std::error_code error;
    for (std::filesystem::directory_iterator entries(m_folder, error), end;
         !error && entries != end; entries.increment(error))
        ListEntry(*entries);
}

void DuplicateIndex::ListEntry(const std::filesystem::directory_entry& entry)
{
    std::error_code error;
    if (IsHidden(entry.path()) || !entry.is_regular_file(error))
        return;
    const auto size = entry.file_size(error);
    if (!error)
        Insert(size, entry.path().string());
}

void DuplicateIndex::Insert(std::uint64_t size, std::string path)
{
    m_filesBySize.emplace(size, KnownFile{std::move(path), std::nullopt});
}

bool DuplicateIndex::SameContent(KnownFile& known, const FileIdentity& candidate,
                                 std::optional<ContentHash>& candidateHash, const std::string& path)
{
    // The file itself, e.g. one saved under its final name before the folder was listed.
    const auto knownIdentity = IdentityOf(known.Path);
    if (!knownIdentity || knownIdentity->Size != candidate.Size ||
        (knownIdentity->Device == candidate.Device && knownIdentity->Inode == candidate.Inode))
        return false;
    if (!known.Hash)
        known.Hash = m_hasher(known.Path);
    if (!candidateHash)
        candidateHash = m_hasher(path);
    return known.Hash && candidateHash && *known.Hash == *candidateHash;
}

} // namespace zelmora
