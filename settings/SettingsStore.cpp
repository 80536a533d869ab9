#include "SettingsStore.h"

#include "Text.h"
#include "WholeFile.h"

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace zelmora {
namespace {

constexpr std::string_view SectionName = "Settings";
constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view EncodedLineBreak = "#13#10";
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
// The longest value the platform's profile routines hand back.
constexpr std::size_t MaxValueUnits = 2047;

// Where a key stands in the text of the file, or where it would go.
struct KeyPlace
{
    bool sectionFound = false;
    bool keyFound = false;
    // The value runs from valueBegin to valueEnd when the key is found.
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
    // A new key goes after the last non-blank line of the section.
    std::size_t insertAt = 0;
};

// Only the first "Settings" section counts, and in it the first line of the key, as with the
// platform's profile routines. A line ends at LF; a CR before it is no part of the value.
KeyPlace FindKey(std::string_view text, std::string_view key)
{
    KeyPlace place;
    std::size_t begin = text.starts_with(Utf8ByteOrderMark) ? Utf8ByteOrderMark.size() : 0;
    bool inSection = false;
    while (begin < text.size()) {
        const auto newline = text.find('\n', begin);
        const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        if (newline != std::string_view::npos && end > begin && text[end - 1] == '\r')
            --end;
        const std::string_view line = text.substr(begin, end - begin);
        const std::string_view trimmed = Trim(line);
        if (trimmed.starts_with('[')) {
            if (inSection)
                break;
            const std::string_view name = trimmed.substr(1, trimmed.find(']') - 1);
            if (EqualsIgnoringCase(Trim(name), SectionName)) {
                inSection = true;
                place.sectionFound = true;
                place.insertAt = next;
            }
        } else if (inSection && !trimmed.empty()) {
            place.insertAt = next;
            const auto equals = line.find('=');
            if (equals != std::string_view::npos &&
                EqualsIgnoringCase(Trim(line.substr(0, equals)), key)) {
                place.keyFound = true;
                place.valueBegin = begin + equals + 1;
                place.valueEnd = end;
                return place;
            }
        }
        begin = next;
    }
    return place;
}

// The whole file in content; false when it exists but cannot be read. A missing file reads as
// empty.
bool ReadWholeFile(const std::string& path, std::string& content)
{
    try {
        content = zelmora::ReadWholeFile(path);
        return true;
    } catch (const std::system_error& error) {
        content.clear();
        return error.code() == std::errc::no_such_file_or_directory;
    }
}

// An exclusive lock on the folder, so the read and the write of one change are not interleaved
// with another writer's; it leaves no file behind. Every instance opens the folder anew, so two
// threads of one process exclude each other as two processes do.
class FolderLock
{
public:
    explicit FolderLock(const std::string& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool Locked() const noexcept { return m_fd >= 0; }

private:
    int m_fd;
};

// A line break left in a value would end the line early.
std::string OnOneLine(std::string_view value)
{
    std::string line;
    line.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r') {
            line += EncodedLineBreak;
            if (i + 1 < value.size() && value[i + 1] == '\n')
                ++i;
        } else if (value[i] == '\n') {
            line += EncodedLineBreak;
        } else {
            line += value[i];
        }
    }
    return line;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string result;
    result.reserve(text.size());
    for (;;) {
        const auto found = text.find(from);
        if (found == std::string_view::npos)
            break;
        result.append(text.substr(0, found));
        result.append(to);
        text.remove_prefix(found + from.size());
    }
    result.append(text);
    return result;
}

std::optional<std::int32_t> ParseInteger(std::string_view text)
{
    const auto parsesWhole = [](std::string_view digits, auto& value, int base) {
        const char* const last = digits.data() + digits.size();
        const auto [end, error] = std::from_chars(digits.data(), last, value, base);
        return error == std::errc{} && end == last;
    };
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Eight hexadecimal digits fill the 32 bits, so "0xFFFFFFFF" is -1.
        std::uint32_t bits = 0;
        if (!parsesWhole(text.substr(2), bits, 16))
            return std::nullopt;
        return static_cast<std::int32_t>(bits);
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Unsigned parsing, so that no second sign gets through.
    std::uint64_t magnitude = 0;
    if (!parsesWhole(text, magnitude, 10))
        return std::nullopt;
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    if (magnitude > limit)
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

// The key's line in the file's text gets the value; a new key goes to the end of the section.
void SetValue(std::string& content, std::string_view key, std::string_view value)
{
    const std::string line = OnOneLine(value);
    const KeyPlace place = FindKey(content, key);
    if (place.keyFound) {
        content.replace(place.valueBegin, place.valueEnd - place.valueBegin, line);
        return;
    }
    const std::size_t at = place.sectionFound ? place.insertAt : content.size();
    std::string added;
    if (at > 0 && content[at - 1] != '\n')
        added += LineEnd;
    if (!place.sectionFound) {
        added += '[';
        added += SectionName;
        added += ']';
        added += LineEnd;
    }
    added += key;
    added += '=';
    added += line;
    added += LineEnd;
    content.insert(at, added);
}

} // namespace

SettingsStore::SettingsStore(std::string filePath, FileSync sync)
    : m_filePath(std::move(filePath)), m_sync(std::move(sync))
{}

std::string SettingsStore::ReadText(std::string_view key) const
{
    std::string content;
    if (!ReadWholeFile(m_filePath, content))
        return {};
    const KeyPlace place = FindKey(content, key);
    if (!place.keyFound)
        return {};
    const std::string_view value =
        std::string_view(content).substr(place.valueBegin, place.valueEnd - place.valueBegin);
    return std::string(Utf16Prefix(value, MaxValueUnits));
}

std::int32_t SettingsStore::ReadInteger(std::string_view key, std::int32_t defaultValue) const
{
    return IntegerOf(ReadText(key), defaultValue);
}

std::int32_t SettingsStore::IntegerOf(std::string_view text, std::int32_t defaultValue)
{
    return ParseInteger(text).value_or(defaultValue);
}

std::string SettingsStore::ReadBack(std::string_view value)
{
    const std::string line = OnOneLine(value);
    return std::string(Utf16Prefix(line, MaxValueUnits));
}

void SettingsStore::WriteText(std::string_view key, std::string_view value)
{
    WriteTexts({{std::string(key), std::string(value)}});
}

void SettingsStore::WriteTexts(const std::vector<SettingsChange>& changes)
{
    for (const SettingsChange& change : changes)
        RequireUsableKey(change.Key);
    const auto fail = [this] { throw SettingsWriteError("Unable to write to " + m_filePath); };
    const FolderLock lock(FolderOf(m_filePath));
    if (!lock.Locked())
        fail();
    std::string content;
    // Writing without the lines that could not be read would lose them.
    if (!ReadWholeFile(m_filePath, content))
        fail();
    for (const SettingsChange& change : changes)
        SetValue(content, change.Key, change.Value);
    if (ReplaceFileAtomically(m_filePath, content, m_sync) != 0)
        fail();
}

// Keys are chosen by the program; one that the file could not give back is a mistake.
void SettingsStore::RequireUsableKey(std::string_view key)
{
    const bool usable = !key.empty() && Trim(key) == key && !key.starts_with('[') &&
                        key.find_first_of("=\r\n") == std::string_view::npos;
    if (!usable)
        throw std::invalid_argument("Unusable settings key \"" + std::string(key) + "\"");
}

void SettingsStore::WriteInteger(std::string_view key, std::int32_t value)
{
    WriteText(key, std::to_string(value));
}

void SettingsStore::Flush() {}

std::string EncodeLineBreaks(std::string_view text)
{
    return ReplaceAll(text, LineEnd, EncodedLineBreak);
}

std::string DecodeLineBreaks(std::string_view text)
{
    return ReplaceAll(text, EncodedLineBreak, LineEnd);
}

} // namespace zelmora
