/*
 * Checks DuplicateIndex against real files in temporary folders. A test writes files, builds an
 * index over a folder, then asks HoldsCopyOf or Examine whether a candidate's content is already
 * there; a file saved later joins through Add once it has its final name. CountingHasher wraps
 * HashFileContent and counts the reads per file name, so the last two tests can tell an answer
 * reached by size or by content at hand from one that had to read a file.
 */
#include "DuplicateIndex.h"

#include "TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace zelmora {
namespace {

using testing::TemporaryFolder;

// Counts the files whose content is hashed.
class CountingHasher
{
public:
    // The returned function keeps a pointer to this object, so the hasher has to outlive the index
    // that uses it; the tests declare it first. Counts go by bare file name, so equal names in two
    // folders would share one count.
    DuplicateIndex::FileHasher Hasher()
    {
        return [this](const std::string& path) {
            ++m_hashed[std::filesystem::path(path).filename().string()];
            return HashFileContent(path);
        };
    }
    int Total() const
    {
        int total = 0;
        for (const auto& [name, count] : m_hashed)
            total += count;
        return total;
    }
    int Of(const std::string& name) const
    {
        // operator[] would insert an entry and cannot be used in a const method; a file that was
        // never hashed counts as 0.
        const auto found = m_hashed.find(name);
        return found == m_hashed.end() ? 0 : found->second;
    }

private:
    std::map<std::string, int> m_hashed;
};

class DuplicateIndexTest : public ::testing::Test
{
protected:
    std::string PathOf(const std::string& name) const { return (m_folder.Path() / name).string(); }

    // GoogleTest makes a new fixture object for each test, so both folders start fresh and no file
    // carries over.
    TemporaryFolder m_folder;
    TemporaryFolder m_elsewhere;
};

TEST_F(DuplicateIndexTest, FindsEqualContentUnderAnotherName)
{
    m_folder.Write("earlier.png", "picture one");
    m_folder.Write("other.png", "picture two");
    m_elsewhere.Write("copy.png", "picture one");
    // Also 11 bytes long, like "picture one", so the size cannot rule it out and the content has
    // to decide. The next file already differs in size.
    m_elsewhere.Write("same-size.png", "picture 1!!");
    m_elsewhere.Write("longer.png", "picture one, longer");
    DuplicateIndex index(m_folder.String());

    EXPECT_TRUE(index.HoldsCopyOf((m_elsewhere.Path() / "copy.png").string()));
    EXPECT_FALSE(index.HoldsCopyOf((m_elsewhere.Path() / "same-size.png").string()));
    EXPECT_FALSE(index.HoldsCopyOf((m_elsewhere.Path() / "longer.png").string()));
}

TEST_F(DuplicateIndexTest, ComparesWithFilesAddedAfterTheListing)
{
    DuplicateIndex index(m_folder.String());
    m_folder.Write(".zelmora-1.part", "fresh");
    // Asked before the rename, so a listing made at construction or at this first query cannot
    // contain fresh.png. The index has to learn of it through Add.
    EXPECT_FALSE(index.HoldsCopyOf(PathOf(".zelmora-1.part")));
    std::filesystem::rename(PathOf(".zelmora-1.part"), PathOf("fresh.png"));
    index.Add(PathOf("fresh.png"));

    m_folder.Write(".zelmora-2.part", "fresh");
    EXPECT_TRUE(index.HoldsCopyOf(PathOf(".zelmora-2.part")));
}

TEST_F(DuplicateIndexTest, HiddenFilesAndFoldersAreNeverCopies)
{
    m_folder.Write(".zelmora-9.part", "content");
    m_folder.Write(".hidden.png", "content");
    // A directory next to the two dot files: none of the three may match new.png, although both
    // files hold the same bytes as it.
    std::filesystem::create_directory(m_folder.Path() / "content");
    m_elsewhere.Write("new.png", "content");
    DuplicateIndex index(m_folder.String());

    EXPECT_FALSE(index.HoldsCopyOf((m_elsewhere.Path() / "new.png").string()));
}

TEST_F(DuplicateIndexTest, AFileIsNoCopyOfItself)
{
    m_folder.Write("saved.png", "content");
    DuplicateIndex index(m_folder.String());

    EXPECT_FALSE(index.HoldsCopyOf(PathOf("saved.png")));
    // Adding a path that the listing already found must not turn the file into a copy of itself.
    index.Add(PathOf("saved.png"));
    EXPECT_FALSE(index.HoldsCopyOf(PathOf("saved.png")));
}

TEST_F(DuplicateIndexTest, MissingFilesAndFoldersAreNoCopies)
{
    m_folder.Write("gone.png", "content");
    m_folder.Write("candidate.png", "content");
    DuplicateIndex missingFolder((m_folder.Path() / "missing").string());
    EXPECT_FALSE(missingFolder.HoldsCopyOf(PathOf("candidate.png")));
    EXPECT_FALSE(missingFolder.HoldsCopyOf(PathOf("no-such-file.png")));

    DuplicateIndex index(m_folder.String());
    EXPECT_FALSE(index.HoldsCopyOf(PathOf("no-such-file.png")));
    // Until now gone.png was an equal file in the indexed folder. Once it is deleted, an index
    // that still knows its name has to answer no.
    std::filesystem::remove(PathOf("gone.png"));
    EXPECT_FALSE(index.HoldsCopyOf(PathOf("candidate.png")));

    DuplicateIndex withoutFolder("");
    withoutFolder.Add(PathOf("candidate.png"));
    m_elsewhere.Write("copy.png", "content");
    EXPECT_TRUE(withoutFolder.HoldsCopyOf((m_elsewhere.Path() / "copy.png").string()));
}

// A large folder costs one listing: no content is read unless a size is shared, and none twice.
TEST_F(DuplicateIndexTest, HashesOnlyEqualSizesAndEachFileOnce)
{
    // The sizes run from 0 to 199 bytes without repeats, so any candidate shares its size with at
    // most one of these files.
    for (int i = 0; i < 200; ++i)
        m_folder.Write("file" + std::to_string(i) + ".png",
                       std::string(static_cast<std::size_t>(i), 'x'));
    CountingHasher hashes;
    DuplicateIndex index(m_folder.String(), hashes.Hasher());

    // 500 bytes is more than the largest listed file, so the answer must come without a single
    // hash.
    m_elsewhere.Write("unique-size.png", std::string(500, 'y'));
    EXPECT_FALSE(index.HoldsCopyOf((m_elsewhere.Path() / "unique-size.png").string()));
    EXPECT_EQ(hashes.Total(), 0);

    m_elsewhere.Write("same-size.png", std::string(100, 'y'));
    EXPECT_FALSE(index.HoldsCopyOf((m_elsewhere.Path() / "same-size.png").string()));
    m_elsewhere.Write("copy.png", std::string(100, 'x'));
    EXPECT_TRUE(index.HoldsCopyOf((m_elsewhere.Path() / "copy.png").string()));
    // The first 100-byte candidate costs two hashes, its own and that of file100.png. The second
    // costs one more, since the hash of file100.png is kept: 3 in total.
    EXPECT_EQ(hashes.Of("file100.png"), 1);
    EXPECT_EQ(hashes.Total(), 3);
}

// Content at hand is used instead of the file; what was learnt of a file comes back when it is
// added, so a file saved by the job is not read again for its hash.
TEST_F(DuplicateIndexTest, ContentAtHandSparesReadingTheFiles)
{
    m_folder.Write("earlier.png", "picture one");
    CountingHasher hashes;
    DuplicateIndex index(m_folder.String(), hashes.Hasher());

    m_folder.Write(".zelmora-1.part", "picture one");
    EXPECT_TRUE(index.HoldsCopyOf(PathOf(".zelmora-1.part"), "picture one"));
    m_folder.Write(".zelmora-2.part", "picture two");
    // Shares its 11 bytes in size with earlier.png, so a hash is worked out from the given content
    // and handed back in File.
    const auto finding = index.Examine(PathOf(".zelmora-2.part"), "picture two");
    EXPECT_FALSE(finding.IsCopy);
    ASSERT_TRUE(finding.File);
    EXPECT_EQ(finding.File->Size, 11U);
    EXPECT_EQ(finding.File->Hash, HashContent("picture two"));
    std::filesystem::rename(PathOf(".zelmora-2.part"), PathOf("second.png"));
    // Hands the size and hash over under the new name. Without them, the next comparison would
    // have to read second.png.
    index.Add(PathOf("second.png"), finding.File);

    m_folder.Write(".zelmora-3.part", "picture two");
    EXPECT_TRUE(index.HoldsCopyOf(PathOf(".zelmora-3.part"), "picture two"));
    m_folder.Write(".zelmora-4.part", "picture 3!!");
    EXPECT_FALSE(index.HoldsCopyOf(PathOf(".zelmora-4.part"), "picture 3!!"));
    // Four candidates of 11 bytes were examined, yet earlier.png was read once and second.png not
    // at all.
    EXPECT_EQ(hashes.Of("earlier.png"), 1);
    EXPECT_EQ(hashes.Total(), 1);

    // A unique size needs no look at the file at all, not even to see that it is there.
    const auto unique = index.Examine(PathOf("never-written.png"), "a size of its own");
    EXPECT_FALSE(unique.IsCopy);
    ASSERT_TRUE(unique.File);
    // No known file has these 17 bytes in size, so there was nothing to compare with and the hash
    // stays unset.
    EXPECT_FALSE(unique.File->Hash);

    // A file added with the quick sum of its content is told apart from another of its size
    // without reading it; an equal sum still has the digest decide.
    m_folder.Write("third.png", "a size of its own");
    index.Add(PathOf("third.png"), unique.File);
    m_folder.Write(".zelmora-5.part", "a size of its OWN");
    EXPECT_FALSE(index.HoldsCopyOf(PathOf(".zelmora-5.part"), "a size of its OWN"));
    // The 17 bytes differ only in their last three letters, and the quick sum settles that without
    // opening third.png.
    EXPECT_EQ(hashes.Of("third.png"), 0);
    m_folder.Write(".zelmora-6.part", "a size of its own");
    EXPECT_TRUE(index.HoldsCopyOf(PathOf(".zelmora-6.part"), "a size of its own"));
    EXPECT_EQ(hashes.Of("third.png"), 1);
}

} // namespace
} // namespace zelmora
