// settings.ini: one section "Settings", a line "key=value" per key in the order of first writes.
// Nothing is cached: every read goes to the file and every write replaces the file at once.
#pragma once

#include "WholeFile.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

// "Unable to write to <path>".
class SettingsWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct SettingsChange
{
    std::string Key;
    std::string Value;
};

class SettingsStore
{
public:
    explicit SettingsStore(std::string filePath, FileSync sync = {});

    const std::string& FilePath() const noexcept { return m_filePath; }

    // The stored value, at most 2,047 characters of it; "" when the key or the file is missing.
    std::string ReadText(std::string_view key) const;
    // A decimal integer, or hexadecimal after "0x"; defaultValue for anything else.
    std::int32_t ReadInteger(std::string_view key, std::int32_t defaultValue) const;

    // Throws SettingsWriteError; the file is then as it was. A key that the file could not give
    // back (empty, with "=" or a line break, starting with "[", blanks at an end) throws
    // std::invalid_argument.
    void WriteText(std::string_view key, std::string_view value);
    void WriteInteger(std::string_view key, std::int32_t value);
    // The changes in order, as that many WriteText calls would make them, in one replacement of
    // the file: all of them or none.
    void WriteTexts(const std::vector<SettingsChange>& changes);
    // Every write is on disk when it returns; kept for the callers that ask for it.
    void Flush();

    // Throws std::invalid_argument for a key that WriteText would refuse.
    static void RequireUsableKey(std::string_view key);
    // What ReadText gives back once value has been written.
    static std::string ReadBack(std::string_view value);
    // A decimal integer, or hexadecimal after "0x", as ReadInteger reads it; defaultValue else.
    static std::int32_t IntegerOf(std::string_view text, std::int32_t defaultValue);

private:
    std::string m_filePath;
    FileSync m_sync;
};

// Multi-line values are stored on one line: each CR LF becomes the six characters "#13#10".
std::string EncodeLineBreaks(std::string_view text);
std::string DecodeLineBreaks(std::string_view text);

} // namespace zelmora
