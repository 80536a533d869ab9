/*
 * Builds the text of a CSV or JSON Lines report in memory. Both writers take a row's cells from
 * FieldsOf, which applies the format's own text and number functions in the order of Columns, so
 * header, keys and cells agree by position. Text goes through ValidUtf8 before it is quoted or
 * escaped, so bytes that are not UTF-8 cannot spoil the output.
 */
#include "ReportFile.h"

#include "Text.h"

#include <array>
#include <cstdio>

namespace zelmora {
namespace {

constexpr std::array<std::string_view, 11> Columns = {"job",    "image_url", "page_url", "outcome",
                                                      "reason", "file",      "bytes",    "width",
                                                      "height", "sha256",    "time"};

// A well-formed UTF-8 sequence at the start of text, or the longest start of one that breaks
// off, for which one U+FFFD stands (the Unicode standard's practice, which Python follows too).
struct Sequence
{
    std::size_t Length = 1;
    bool WellFormed = false;
};

// The text must not be empty. The length is at least 1, which keeps the loop in ValidUtf8 moving.
// For the bytes E2 82 41 the lead expects three, 82 fits and 41 does not: the result is 2 and not
// well formed, and 41 is then read afresh as "A".
Sequence SequenceAt(std::string_view text)
{
    const auto continues = [&](std::size_t at, unsigned char low, unsigned char high) {
        if (at >= text.size())
            return false;
        const auto byte = static_cast<unsigned char>(text[at]);
        return byte >= low && byte <= high;
    };
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80)
        return {1, true};
    // 80 to BF only continue a sequence, C0 and C1 could start only overlong forms, and F5 upwards
    // would pass U+10FFFF.
    if (lead < 0xC2 || lead > 0xF4)
        return {1, false};
    const std::size_t expected = lead <= 0xDF ? 2 : lead <= 0xEF ? 3 : 4;
    // The second byte's range shuts out overlong forms, surrogates and code points past U+10FFFF.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    // A second byte out of range is not consumed, so the surrogate ED A0 80 yields three
    // replacements, one for each byte.
    if (!continues(1, low, high))
        return {1, false};
    std::size_t length = 2;
    while (length < expected && continues(length, 0x80, 0xBF))
        ++length;
    return {length, length == expected};
}

std::string ValidUtf8(std::string_view text)
{
    constexpr std::string_view Replacement = "\xEF\xBF\xBD";
    std::string valid;
    // Only a first guess: a replacement takes three bytes and may stand for a single one.
    valid.reserve(text.size());
    while (!text.empty()) {
        const Sequence sequence = SequenceAt(text);
        if (sequence.WellFormed)
            valid += text.substr(0, sequence.Length);
        else
            valid += Replacement;
        text.remove_prefix(sequence.Length);
    }
    return valid;
}

// Quotes inside a quoted field are doubled: say "hi" becomes "say ""hi""". A field with none of
// the four special characters stays bare.
std::string CsvField(std::string_view raw)
{
    std::string field = ValidUtf8(raw);
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// A missing number gives an empty field, which keeps it apart from a real 0.
std::string CsvNumber(const std::optional<std::int64_t>& number)
{
    return number ? std::to_string(*number) : std::string();
}

std::string JsonString(std::string_view raw)
{
    std::string json = "\"";
    for (const char c : ValidUtf8(raw)) {
        // Where char is signed, bytes of multi-byte sequences are negative and would pass for
        // control characters. As unsigned they are 0x80 or more and are copied as they are.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            char escape[8] = {};
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string JsonNumber(const std::optional<std::int64_t>& number)
{
    return number ? std::to_string(*number) : std::string("null");
}

// The fields of a row in the order of Columns.
template <typename Text, typename Number>
std::array<std::string, Columns.size()> FieldsOf(const ReportRow& row, Text&& text, Number&& number)
{
    // A new column must be put at the same place here and in Columns. One left out here would
    // still compile, with an empty string as the last cell.
    return {number(row.Job),    text(row.ImageUrl), text(row.PageUrl), text(row.Outcome),
            text(row.Reason),   text(row.File),     number(row.Bytes), number(row.Width),
            number(row.Height), text(row.Sha256),   text(row.Time)};
}

std::string CsvContent(const std::vector<ReportRow>& rows)
{
    constexpr std::string_view LineEnd = "\r\n";
    std::string content;
    // The header is written even when there are no rows.
    for (std::size_t column = 0; column < Columns.size(); ++column)
        content += (column ? "," : "") + std::string(Columns[column]);
    content += LineEnd;
    for (const ReportRow& row : rows) {
        const auto fields = FieldsOf(row, CsvField, CsvNumber);
        for (std::size_t column = 0; column < fields.size(); ++column)
            content += (column ? "," : "") + fields[column];
        content += LineEnd;
    }
    return content;
}

// No rows give an empty text. Numbers arrive unquoted from JsonNumber and texts with their quotes
// from JsonString, so the cells are joined as they are.
std::string JsonLinesContent(const std::vector<ReportRow>& rows)
{
    std::string content;
    for (const ReportRow& row : rows) {
        const auto fields = FieldsOf(row, JsonString, JsonNumber);
        content += '{';
        // The keys need no escaping, since Columns holds only lower-case letters, digits and
        // underscores.
        for (std::size_t column = 0; column < fields.size(); ++column)
            content +=
                (column ? ",\"" : "\"") + std::string(Columns[column]) + "\":" + fields[column];
        content += "}\n";
    }
    return content;
}

} // namespace

std::optional<ReportFormat> ReportFormatOf(std::string_view path)
{
    if (EndsWithIgnoringCase(path, ".csv"))
        return ReportFormat::Csv;
    if (EndsWithIgnoringCase(path, ".jsonl"))
        return ReportFormat::JsonLines;
    return std::nullopt;
}

std::string ReportFileContent(const std::vector<ReportRow>& rows, ReportFormat format)
{
    return format == ReportFormat::Csv ? CsvContent(rows) : JsonLinesContent(rows);
}

} // namespace zelmora
