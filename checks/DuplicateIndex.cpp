#include "DuplicateIndex.h"

#include <filesystem>
#include <sys/stat.h>
#include <utility>
#include <xxhash.h>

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

DuplicateIndex::Finding DuplicateIndex::Examine(const std::string& path,
                                                std::optional<std::string_view> content)
{
    ListFolderOnce();
    // With the content at hand the file is looked at only when a file of equal size may hold
    // the same content.
    Candidate candidate{path, content, std::nullopt, {}};
    if (content) {
        candidate.Print.Size = content->size();
        candidate.Print.QuickSum = XXH3_64bits(content->data(), content->size());
    } else if ((candidate.Identity = IdentityOf(path))) {
        candidate.Print.Size = candidate.Identity->Size;
    } else {
        return {};
    }
    const auto [first, last] = m_filesBySize.equal_range(candidate.Print.Size);
    for (auto known = first; known != last; ++known) {
        if (SameContent(known->second, candidate))
            return {true, candidate.Print};
    }
    return {false, candidate.Print};
}

void DuplicateIndex::Add(const std::string& path, const std::optional<Fingerprint>& known)
{
    ListFolderOnce();
    std::uint64_t size = 0;
    if (known) {
        size = known->Size;
    } else if (const auto identity = IdentityOf(path)) {
        size = identity->Size;
    } else {
        return;
    }
    // The listing may already hold it, when it was saved before the folder was listed.
    const auto [first, last] = m_filesBySize.equal_range(size);
    for (auto listed = first; listed != last; ++listed) {
        if (listed->second.Path == path)
            return;
    }
    Insert(size, path, known);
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

void DuplicateIndex::Insert(std::uint64_t size, std::string path,
                            const std::optional<Fingerprint>& known)
{
    m_filesBySize.emplace(size, KnownFile{std::move(path), known ? known->Hash : std::nullopt,
                                          known ? known->QuickSum : std::nullopt});
}

bool DuplicateIndex::SameContent(KnownFile& known, Candidate& candidate)
{
    // Different sums mean different contents; equal ones are no proof, a digest decides.
    if (known.QuickSum && candidate.Print.QuickSum && *known.QuickSum != *candidate.Print.QuickSum)
        return false;
    if (!candidate.Identity && !(candidate.Identity = IdentityOf(candidate.Path)))
        return false;
    // The file itself, e.g. one saved under its final name before the folder was listed.
    const auto knownIdentity = IdentityOf(known.Path);
    if (!knownIdentity || knownIdentity->Size != candidate.Identity->Size ||
        (knownIdentity->Device == candidate.Identity->Device &&
         knownIdentity->Inode == candidate.Identity->Inode))
        return false;
    if (!known.Hash)
        known.Hash = m_hasher(known.Path);
    std::optional<ContentHash>& candidateHash = candidate.Print.Hash;
    if (!candidateHash)
        candidateHash =
            candidate.Content ? HashContent(*candidate.Content) : m_hasher(candidate.Path);
    return known.Hash && candidateHash && *known.Hash == *candidateHash;
}

} // namespace zelmora
