/*
 * Checks a store that keeps key=value lines in the [Settings] section of a file, comparing the
 * file's exact bytes after a write with the value a read gives back. The fixture binds one store
 * to settings.ini in a temporary folder; other tests open more stores on that path, or on paths
 * where a write must fail. The failure tests put known bytes in place, make the write fail, then
 * look at the error, the old bytes and often the names in the folder, so that a left-over file
 * shows. Process limits are changed only in a child process, and the last test runs writers and a
 * reader as threads.
 */
#include "SettingsStore.h"

#include "TemporaryFolder.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zelmora {
namespace {

namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test
{
protected:
    std::string PathOf(const std::string& name) const { return (m_folder.Path() / name).string(); }
    // Reads the file without going through the store, so line ends, encoded breaks and values
    // longer than a read returns are seen as they lie on disk.
    std::string FileBytes() const { return m_folder.Read("settings.ini"); }
    void WriteFileBytes(const std::string& content) const
    {
        m_folder.Write("settings.ini", content);
    }
    std::set<std::string> Names() const { return m_folder.Names(); }

    // Must stay declared before m_store: members are initialized in this order, and m_store's
    // initializer calls PathOf, which uses the folder.
    testing::TemporaryFolder m_folder;
    SettingsStore m_store{PathOf("settings.ini")};
};

TEST_F(SettingsStoreTest, WritesKeysInOrderOfFirstWriteAndReplacesValuesInPlace)
{
    m_store.WriteText("Path", "/home/a");
    m_store.WriteText("Url", "http://a.test/");
    m_store.WriteInteger("Depth", -12);
    // Path and Depth are each written twice: the later value lands on the line of the first write,
    // so Depth ends as 3 in third place and not after Empty.
    m_store.WriteText("Path", "/home/b");
    m_store.WriteText("Note", " spaced \"quoted\" caf\xC3\xA9 ");
    m_store.WriteText("Empty", "");
    m_store.WriteInteger("Depth", 3);

    EXPECT_EQ(FileBytes(), "[Settings]\r\n"
                           "Path=/home/b\r\n"
                           "Url=http://a.test/\r\n"
                           "Depth=3\r\n"
                           "Note= spaced \"quoted\" caf\xC3\xA9 \r\n"
                           "Empty=\r\n");
    EXPECT_EQ(m_store.ReadText("Path"), "/home/b");
    EXPECT_EQ(m_store.ReadText("Note"), " spaced \"quoted\" caf\xC3\xA9 ");
    EXPECT_EQ(m_store.ReadInteger("Depth", 0), 3);
    // The lock and the replacement leave nothing beside the file.
    EXPECT_EQ(Names(), (std::set<std::string>{"settings.ini"}));
}

TEST_F(SettingsStoreTest, MissingFileReadsAsEmptyAndIsNotCreatedByReads)
{
    EXPECT_EQ(m_store.ReadText("Path"), "");
    EXPECT_EQ(m_store.ReadInteger("Depth", 42), 42);
    // A flush with nothing written must not create the file either.
    m_store.Flush();
    EXPECT_TRUE(Names().empty());
}

TEST_F(SettingsStoreTest, LineBreaksInsideValuesAreWrittenAsOneLine)
{
    struct Case
    {
        std::string value;
        std::string stored;
    };
    // CR LF counts as one break, and a lone CR or LF as one each. "\n\r\r\n" is therefore taken as
    // LF, CR, CR LF and stored as three times #13#10.
    const std::vector<Case> cases = {
        {"a\r\nb", "a#13#10b"}, {"a\rb", "a#13#10b"},
        {"a\nb", "a#13#10b"},   {"\n\r\r\n", "#13#10#13#10#13#10"},
        {"end\r", "end#13#10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        m_store.WriteText("Text", c.value);
        m_store.WriteText("After", "kept");
        EXPECT_EQ(FileBytes(), "[Settings]\r\nText=" + c.stored + "\r\nAfter=kept\r\n");
        // ReadText gives the stored form, not the line breaks; turning them back is left to the
        // caller, through DecodeLineBreaks.
        EXPECT_EQ(m_store.ReadText("Text"), c.stored);
    }
}

// A file written by hand: other sections, any case, blanks around names, lines without "=",
// LF line ends and a repeated key. Reads find the first key of the first matching section.
const std::string HandWritten = "; comment=1\r\n"
                                "[Other]\r\n"
                                "Path=other\r\n"
                                "[ sEtTiNgS ]\r\n"
                                "  PATH = spaced value \r\n"
                                "no equals sign here\r\n"
                                "path=second\n"
                                "Depth=0x1F\n"
                                "\n"
                                "[Tail]\n"
                                "Url=tail\n";

TEST_F(SettingsStoreTest, ReadsHandWrittenFile)
{
    WriteFileBytes(HandWritten);
    // Blanks around the name are dropped, those around the value belong to it. The PATH line wins
    // over the later "path=second", and the Path in [Other] does not count.
    EXPECT_EQ(m_store.ReadText("Path"), " spaced value ");
    EXPECT_EQ(m_store.ReadText("pATh"), " spaced value ");
    // 0x1F is 16 + 15 = 31.
    EXPECT_EQ(m_store.ReadInteger("depth", 0), 31);
    // Url stands only under [Tail], so the search has to end at the next section header.
    EXPECT_EQ(m_store.ReadText("Url"), "");
    EXPECT_EQ(m_store.ReadText("no equals sign here"), "");
    EXPECT_EQ(m_store.ReadText("comment"), "");
}

TEST_F(SettingsStoreTest, WritesChangeOnlyTheirLine)
{
    struct Case
    {
        std::string name;
        std::string before;
        std::string key;
        std::string after;
    };
    // A replaced value keeps all that stands before its "=", so "  PATH = spaced value " becomes "
    // PATH =new". A new key goes in before the blank line that ends the section, with CR LF even
    // among LF lines. A last line without its end gets one only when something must follow it. The
    // byte-order mark must not hide the header behind it, or a second [Settings] would be added.
    const std::vector<Case> cases = {
        {"existing key keeps its spelling and place", HandWritten, "path",
         "; comment=1\r\n[Other]\r\nPath=other\r\n[ sEtTiNgS ]\r\n  PATH =new\r\n"
         "no equals sign here\r\npath=second\nDepth=0x1F\n\n[Tail]\nUrl=tail\n"},
        {"new key goes after the last line of the section", HandWritten, "Url",
         "; comment=1\r\n[Other]\r\nPath=other\r\n[ sEtTiNgS ]\r\n  PATH = spaced value \r\n"
         "no equals sign here\r\npath=second\nDepth=0x1F\nUrl=new\r\n\n[Tail]\nUrl=tail\n"},
        {"section is added at the end", "[Other]\nX=1", "Url",
         "[Other]\nX=1\r\n[Settings]\r\nUrl=new\r\n"},
        {"last line without its end", "[Settings]\r\nA=1", "B", "[Settings]\r\nA=1\r\nB=new\r\n"},
        {"value on a last line without its end", "[Settings]\r\nB=old", "B", "[Settings]\r\nB=new"},
        {"byte-order mark is kept", "\xEF\xBB\xBF[Settings]\r\nB=old\r\n", "B",
         "\xEF\xBB\xBF[Settings]\r\nB=new\r\n"},
        {"empty section", "[Settings]\r\n[Next]\r\n", "B", "[Settings]\r\nB=new\r\n[Next]\r\n"},
        {"empty file", "", "B", "[Settings]\r\nB=new\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same store serves every case while the file is replaced beneath it, so neither its
        // writes nor its reads may rest on contents seen earlier.
        WriteFileBytes(c.before);
        m_store.WriteText(c.key, "new");
        EXPECT_EQ(FileBytes(), c.after);
        EXPECT_EQ(m_store.ReadText(c.key), "new");
    }
}

TEST_F(SettingsStoreTest, LongValuesComeBackCutToTheirFirst2047Characters)
{
    const std::string eAcute = "\xC3\xA9";        // one UTF-16 unit
    const std::string smile = "\xF0\x9F\x98\x80"; // two UTF-16 units
    const auto repeat = [](const std::string& part, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i)
            text += part;
        return text;
    };
    struct Case
    {
        std::string name;
        std::string stored;
        std::string read;
    };
    // The limit counts UTF-16 units, not bytes or code points. 1023 smiles take 2046 units and one
    // more would need 2048, so the read stops at 1023. In the last case 2046 letters leave a
    // single unit free, and the pair is dropped whole.
    const std::vector<Case> cases = {
        {"ASCII at the limit", std::string(2047, 'a'), std::string(2047, 'a')},
        {"ASCII over the limit", std::string(3000, 'a'), std::string(2047, 'a')},
        {"two-byte characters", repeat(eAcute, 3000), repeat(eAcute, 2047)},
        {"pairs of units", repeat(smile, 1500), repeat(smile, 1023)},
        {"pair not cut in half", std::string(2046, 'a') + smile, std::string(2046, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_store.WriteText("Long", c.stored);
        EXPECT_EQ(m_store.ReadText("Long"), c.read);
        // The file itself keeps the whole value.
        EXPECT_EQ(FileBytes(), "[Settings]\r\nLong=" + c.stored + "\r\n");
    }
}

TEST_F(SettingsStoreTest, ReadIntegerTakesDecimalOrHexadecimalAndElseTheDefault)
{
    // No accepted value below equals -99, so falling back to the default cannot pass for a parsed
    // number.
    constexpr std::int32_t Default = -99;
    struct Case
    {
        std::string stored;
        std::int32_t read;
    };
    // Decimal numbers must fit the signed 32-bit range: 2147483647 is read, 2147483648 gives the
    // default. Hexadecimal digits are taken as a 32-bit pattern, so 0xFFFFFFFF is -1 and
    // 0x80000000 is INT32_MIN, while 0x100000000 needs a 33rd bit and gives the default. A sign is
    // allowed only once and only before decimal digits, and the whole text must be the number: a
    // blank or letter on either side refuses it.
    const std::vector<Case> cases = {
        {"0", 0},
        {"-5", -5},
        {"+5", 5},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"0x10", 16},
        {"0X1f", 31},
        {"0x0", 0},
        {"0x7FFFFFFF", 2147483647},
        {"0xFFFFFFFF", -1},
        {"0x80000000", INT32_MIN},
        {"2147483648", Default},
        {"-2147483649", Default},
        {"99999999999999999999999", Default},
        {"0x100000000", Default},
        {"", Default},
        {"abc", Default},
        {"0x", Default},
        {"0X", Default},
        {"0xg", Default},
        {"0x-1", Default},
        {"0x+1", Default},
        {"-0x10", Default},
        {"-", Default},
        {"+", Default},
        {"--5", Default},
        {"+-5", Default},
        {" 5", Default},
        {"5 ", Default},
        {"12abc", Default},
        {"1.5", Default},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.stored + "\"");
        m_store.WriteText("Number", c.stored);
        EXPECT_EQ(m_store.ReadInteger("Number", Default), c.read);
    }
    EXPECT_EQ(m_store.ReadInteger("Missing", Default), Default);
}

TEST(LineBreakEncodingTest, OnlyCrLfAndItsSixCharactersAreExchanged)
{
    struct Case
    {
        std::string text;
        std::string encoded;
    };
    // These texts hold no lone CR or LF and no typed #13#10, which is why each one can be checked
    // in both directions.
    const std::vector<Case> cases = {
        {"", ""},
        {"one line", "one line"},
        {"a\r\nb", "a#13#10b"},
        {"\r\n\r\n", "#13#10#13#10"},
        {"a\r\n\r\nb\r\n", "a#13#10#13#10b#13#10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(EncodeLineBreaks(c.text), c.encoded);
        EXPECT_EQ(DecodeLineBreaks(c.encoded), c.text);
    }
    // Lone line ends are no CR LF; WriteText deals with them.
    EXPECT_EQ(EncodeLineBreaks("a\nb\rc"), "a\nb\rc");
    // Decoding needs the six characters unbroken; a part of them, or a blank between the halves,
    // stays as it is.
    EXPECT_EQ(DecodeLineBreaks("#13#1 #13 #10"), "#13#1 #13 #10");
    // The six characters typed by hand come back as a line break.
    EXPECT_EQ(DecodeLineBreaks(EncodeLineBreaks("x#13#10y")), "x\r\ny");
}

TEST_F(SettingsStoreTest, MultiLineValueSurvivesTheFile)
{
    const std::string text = "line one\r\n  line two\r\n\r\nlast";
    // The text is encoded before the write and decoded after the read, so between the two it is a
    // single line of the file.
    m_store.WriteText("Lines", EncodeLineBreaks(text));
    EXPECT_EQ(DecodeLineBreaks(m_store.ReadText("Lines")), text);
    EXPECT_EQ(FileBytes(), "[Settings]\r\nLines=line one#13#10  line two#13#10#13#10last\r\n");
}

TEST_F(SettingsStoreTest, UnusableKeysAreRefusedBeforeTheFileIsTouched)
{
    m_store.WriteText("Kept", "1");
    // Each of these would not come back as the same key: an "=" ends the name early, a line break
    // splits the line, a leading "[" reads as a section header, and outer blanks are dropped when
    // names are read.
    for (const std::string key : {"", "a=b", "a\r\nb", "a\nb", "[Section]", " a", "a "}) {
        SCOPED_TRACE("\"" + key + "\"");
        EXPECT_THROW(m_store.WriteText(key, "x"), std::invalid_argument);
    }
    EXPECT_EQ(FileBytes(), "[Settings]\r\nKept=1\r\n");
}

// Expects the write to fail with the message that names the file.
void ExpectWriteFails(SettingsStore& store, std::string_view key, std::string_view value)
{
    try {
        store.WriteText(key, value);
        // ADD_FAILURE records the failure without throwing, so the caller goes on; the death
        // test's child relies on this and asks for recorded failures at its end.
        ADD_FAILURE() << "no error for " << store.FilePath();
    } catch (const SettingsWriteError& error) {
        EXPECT_EQ(error.what(), "Unable to write to " + store.FilePath());
    }
}

TEST_F(SettingsStoreTest, FailedWritesThrowAndLeaveEverythingAsItWas)
{
    WriteFileBytes("[Settings]\r\nA=old\r\n");
    fs::create_directory(PathOf("folder"));
    m_folder.Write("folder/inside.txt", "kept");
    m_folder.Write("plain.txt", "plain");

    // Three ways for a path to be unusable: its folder does not exist, it is a folder itself, or
    // its parent is a plain file.
    for (const std::string& path :
         {PathOf("missing/settings.ini"), PathOf("folder"), PathOf("plain.txt/settings.ini")}) {
        SCOPED_TRACE(path);
        SettingsStore store(path);
        ExpectWriteFails(store, "A", "new");
        // Reading from such a path gives the empty text and does not throw.
        EXPECT_EQ(store.ReadText("A"), "");
    }

    EXPECT_EQ(FileBytes(), "[Settings]\r\nA=old\r\n");
    EXPECT_EQ(m_folder.Read("folder/inside.txt"), "kept");
    EXPECT_EQ(m_folder.Read("plain.txt"), "plain");
    // The name "missing" is absent here: a failed write must not create the folder it lacked.
    EXPECT_EQ(Names(), (std::set<std::string>{"folder", "plain.txt", "settings.ini"}));
}

TEST_F(SettingsStoreTest, SeveralChangesGoIntoOneWriteOrNone)
{
    int fileSyncs = 0;
    bool failSync = false;
    // The second argument stands in for the sync to disk: it returns 0 for success or an error
    // number. Both variables are captured by reference, so the test can make the same store fail
    // later on.
    SettingsStore store(PathOf("settings.ini"), [&](int) {
        ++fileSyncs;
        return failSync ? EIO : 0;
    });
    // B is given twice: the later value wins but keeps the place of the first, so B=2 comes before
    // A. The line break in A is encoded as WriteText does it.
    store.WriteTexts({{"B", "1"}, {"A", "x\r\ny"}, {"B", "2"}});
    EXPECT_EQ(FileBytes(), "[Settings]\r\nB=2\r\nA=x#13#10y\r\n");
    EXPECT_EQ(fileSyncs, 2) << "the file, then its folder";

    // A disk that cannot make the new file durable keeps the old one, and no temporary file.
    failSync = true;
    try {
        store.WriteTexts({{"C", "3"}, {"A", "new"}});
        ADD_FAILURE() << "no error";
    } catch (const SettingsWriteError& error) {
        EXPECT_EQ(error.what(), "Unable to write to " + store.FilePath());
    }
    EXPECT_EQ(FileBytes(), "[Settings]\r\nB=2\r\nA=x#13#10y\r\n");
    EXPECT_EQ(Names(), (std::set<std::string>{"settings.ini"}));

    // One unusable key refuses them all before the file is touched.
    failSync = false;
    // The sync works again by now, so the refusal comes from the key "=" alone. C stands before it
    // in the list and still must not be written.
    EXPECT_THROW(store.WriteTexts({{"C", "3"}, {"=", "4"}}), std::invalid_argument);
    EXPECT_EQ(store.ReadText("C"), "");
}

TEST(SettingsReadBackTest, IsWhatAReadGivesAfterTheWrite)
{
    testing::TemporaryFolder folder;
    SettingsStore store((folder.Path() / "settings.ini").string());
    // The values cover both changes a value can undergo on its way through the file: line breaks
    // become #13#10, and the read cuts at 2047 UTF-16 units, here also where a pair would be
    // split.
    const std::vector<std::string> values = {"plain", "a\r\nb\nc\rd", std::string(3000, 'x'),
                                             std::string(2046, 'x') + "\xF0\x9F\x98\x80"};
    for (const std::string& value : values) {
        store.WriteText("Key", value);
        EXPECT_EQ(SettingsStore::ReadBack(value), store.ReadText("Key"));
    }
}

TEST_F(SettingsStoreTest, ReadOnlyFolderKeepsTheOldFile)
{
    // Permission bits do not hold root back, so the write would succeed and the test would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder";
    fs::create_directory(PathOf("locked"));
    m_folder.Write("locked/settings.ini", "[Settings]\r\nA=old\r\n");
    // Read and search permission still let the old file be opened, but nothing can be created or
    // renamed in the folder.
    fs::permissions(PathOf("locked"), fs::perms::owner_read | fs::perms::owner_exec);

    SettingsStore store(PathOf("locked/settings.ini"));
    ExpectWriteFails(store, "A", "new");

    // Given back before the test ends, because files in a folder without write permission cannot
    // be deleted by an ordinary user.
    fs::permissions(PathOf("locked"), fs::perms::owner_all);
    EXPECT_EQ(store.ReadText("A"), "old");
}

// For a death test's child: exits 0 when the write fails as a full disk would make it fail.
[[noreturn]] void WriteUnderSizeLimit(const std::string& path, rlim_t limitBytes)
{
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit returns an error instead of killing the
    // process. The hard limit is lowered too, which an ordinary process cannot undo, so this must
    // run only in a child.
    const rlimit limit{limitBytes, limitBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    SettingsStore store(path);
    // 4096 bytes of value cannot fit under the 100 bytes the test allows, wherever the store
    // writes them.
    ExpectWriteFails(store, "B", std::string(4096, 'n'));
    // Failures recorded in the child do not reach the parent's results, so the exit code carries
    // them. _Exit leaves at once, without running exit handlers or destructors in the child.
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(SettingsStoreTest, FullDiskKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    WriteFileBytes("[Settings]\r\nA=old\r\n");
    const std::string path = PathOf("settings.ini");
    EXPECT_EXIT(WriteUnderSizeLimit(path, 100), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(FileBytes(), "[Settings]\r\nA=old\r\n");
    EXPECT_EQ(Names(), (std::set<std::string>{"settings.ini"}));
}

// Writers that each own their keys, as two running copies of the program would, with a reader
// looking on: every key must survive, and the reader must only ever see whole files.
TEST_F(SettingsStoreTest, ConcurrentWritersKeepEachOthersKeys)
{
    constexpr int Writers = 2;
    constexpr int KeysPerWriter = 20;
    constexpr int Rounds = 3;
    std::atomic<bool> writing{true};
    std::atomic<int> brokenReads{0};

    std::thread reader([&] {
        const std::string header = "[Settings]\r\n";
        while (writing) {
            const std::string bytes = FileBytes();
            // Before the first write there is no content yet, so empty reads are passed over. Any
            // other read must have both the header and a finished last line; a file caught half
            // written would lack one of them.
            if (!bytes.empty() && (!bytes.starts_with(header) || !bytes.ends_with("\r\n")))
                ++brokenReads;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < Writers; ++w) {
        // The loop variable is captured by value: by reference, a thread could see a later number
        // and write the other writer's keys.
        writers.emplace_back([this, w] {
            // A store of its own, as another process would have.
            SettingsStore store(PathOf("settings.ini"));
            for (int round = 0; round < Rounds; ++round) {
                for (int k = 0; k < KeysPerWriter; ++k)
                    store.WriteInteger("W" + std::to_string(w) + "K" + std::to_string(k), round);
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    // Cleared only after both writers are joined, so the reader looks on for as long as they
    // write. It is joined in turn before brokenReads is checked.
    writing = false;
    reader.join();

    EXPECT_EQ(brokenReads, 0);
    const std::string bytes = FileBytes();
    for (int w = 0; w < Writers; ++w) {
        for (int k = 0; k < KeysPerWriter; ++k) {
            // A key lost to the other writer would read as -1, and a lost last update as 0 or 1
            // instead of 2. In the search below, the line break before the key and the "=" after
            // it keep W0K1 from matching W0K10.
            const std::string key = "W" + std::to_string(w) + "K" + std::to_string(k);
            EXPECT_EQ(m_store.ReadInteger(key, -1), Rounds - 1) << key;
            // Exactly one line per key.
            EXPECT_EQ(bytes.find("\r\n" + key + "="), bytes.rfind("\r\n" + key + "=")) << key;
        }
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"settings.ini"}));
}

} // namespace
} // namespace zelmora
