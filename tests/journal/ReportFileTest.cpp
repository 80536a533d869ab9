// Report files, read back by Python's csv and json modules as an independent reader, on rows
// whose texts hold everything a URL or a reason can: separators, quotes, line breaks, control
// characters, non-ASCII and bytes that are not UTF-8.
#include "ReportFile.h"

#include "TemporaryFolder.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using namespace std::string_literals;
using testing::TemporaryFolder;

// The order is the contract between both formats and the checks. The CSV header is compared with
// these names in turn, the JSON keys are paired with them by position, and ExpectedTokens lists
// its values in the same order, so a column added or moved here has to be added or moved there
// too.
const std::vector<std::string> ColumnNames = {"job",    "image_url", "page_url", "outcome",
                                              "reason", "file",      "bytes",    "width",
                                              "height", "sha256",    "time"};

// Only the last extension decides: "r.csv.txt" has no format although ".csv" is in it, and "csv"
// has none because a bare name is not an extension.
TEST(ReportFileTest, FormatFollowsTheNameInAnyLetterCase)
{
    const struct
    {
        std::string Path;
        std::optional<ReportFormat> Format;
    } cases[] = {
        {"report.csv", ReportFormat::Csv},
        {"/a/b/REPORT.CSV", ReportFormat::Csv},
        {"r.Jsonl", ReportFormat::JsonLines},
        {"r.JSONL", ReportFormat::JsonLines},
        {"r.json", std::nullopt},
        {"r.csv.txt", std::nullopt},
        {"csv", std::nullopt},
        {"r.jsonlines", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& each : cases)
        EXPECT_EQ(ReportFormatOf(each.Path), each.Format) << each.Path;
}

// Reason stays empty, so the CSV line of this row has two commas in a row between "saved" and
// "p.png". Tests change a copy to get the other cases.
ReportRow PlainRow()
{
    ReportRow row;
    row.Job = 2;
    row.ImageUrl = "http://a.test/p.png";
    row.PageUrl = "http://a.test/";
    row.Outcome = "saved";
    row.File = "p.png";
    row.Bytes = 2048;
    row.Width = 640;
    row.Height = 480;
    row.Sha256 = "ab12";
    row.Time = "2026-12-18T08:01:04Z";
    return row;
}

// The failed row has five empty fields between its reason and its time (file, bytes, width,
// height, sha256), hence the six commas after "HTTP 404".
TEST(ReportFileTest, CsvHasAHeaderCrLfLinesAndEmptyFieldsForMissingNumbers)
{
    ReportRow failed = PlainRow();
    failed.Outcome = "failed";
    failed.Reason = "HTTP 404";
    failed.File.clear();
    failed.Bytes.reset();
    failed.Width.reset();
    failed.Height.reset();
    failed.Sha256.clear();
    EXPECT_EQ(ReportFileContent({PlainRow(), failed}, ReportFormat::Csv),
              "job,image_url,page_url,outcome,reason,file,bytes,width,height,sha256,time\r\n"
              "2,http://a.test/p.png,http://a.test/,saved,,p.png,2048,640,480,ab12,"
              "2026-12-18T08:01:04Z\r\n"
              "2,http://a.test/p.png,http://a.test/,failed,HTTP 404,,,,,,"
              "2026-12-18T08:01:04Z\r\n");
    // Without rows the header is still written, unlike JSON Lines, where no rows give an empty
    // file.
    EXPECT_EQ(ReportFileContent({}, ReportFormat::Csv),
              "job,image_url,page_url,outcome,reason,file,bytes,width,height,sha256,time\r\n");
}

TEST(ReportFileTest, JsonLinesHasOneObjectPerLineWithNullForMissingNumbers)
{
    ReportRow row = PlainRow();
    row.ImageUrl = "http://a.test/\"q\"\\\n\x01\x7F";
    row.Width.reset();
    EXPECT_EQ(ReportFileContent({row}, ReportFormat::JsonLines),
              R"({"job":2,"image_url":"http://a.test/\"q\"\\\u000a\u0001)"
              "\x7F"
              R"(","page_url":"http://a.test/","outcome":"saved","reason":"","file":"p.png",)"
              R"("bytes":2048,"width":null,"height":480,"sha256":"ab12",)"
              R"("time":"2026-12-18T08:01:04Z"})"
              "\n");
    EXPECT_EQ(ReportFileContent({}, ReportFormat::JsonLines), "");
}

// A text that goes into every text column of a row, and what a reader must find there.
struct HostileText
{
    std::string Raw;
    // What a UTF-8 reader finds: Raw, with U+FFFD for each piece that is not UTF-8.
    std::optional<std::string> Read = std::nullopt;
};

// U+FFFD in UTF-8. It has to be defined before HostileTexts, which uses it while being built:
// objects of one source file are initialized in the order of their definitions.
const std::string Replacement = "\xEF\xBF\xBD";

// The number of replacements matters. A sequence that starts well and breaks off counts as one
// piece, so \xE6\x97 at the end gives one U+FFFD. Where the second byte can't follow the first,
// each byte is its own piece, so \xE0\x80\xAF gives three. The text with a NUL needs the s suffix,
// or it would end at the NUL.
const std::vector<HostileText> HostileTexts = {
    {"http://a.test/plain.png"},
    {""},
    {"http://a.test/a,b,,c.png"},
    {"\"quoted\" and \"\"doubled\"\""},
    {"\""},
    {"line\r\nbreaks\nof\revery\n\rkind\r\n"},
    {"\n"},
    {"lone\rreturn"},
    {"\r"},
    {" leading and trailing spaces "},
    {"back\\slash \\\" \\u0041 \\n"},
    {"controls \x01\x02\x08\t\x0B\x0C\x1B\x1F end"},
    {"nul \0 inside"s},
    {"delete \x7F"},
    {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 line\xE2\x80\xA8separator"},
    {"http://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.test/?q=a%2Cb&x=\"y\",z"},
    {"lone continuation \x80 byte", "lone continuation " + Replacement + " byte"},
    {"cut off at the end \xE6\x97", "cut off at the end " + Replacement},
    {"overlong \xC0\xAF slash", "overlong " + Replacement + Replacement + " slash"},
    {"overlong \xE0\x80\xAF three",
     "overlong " + Replacement + Replacement + Replacement + " three"},
    {"overlong \xF0\x80\x80\xAF four",
     "overlong " + Replacement + Replacement + Replacement + Replacement + " four"},
    {"surrogate \xED\xA0\x80 half",
     "surrogate " + Replacement + Replacement + Replacement + " half"},
    {"past the last \xF4\x90\x80\x80 code point",
     "past the last " + Replacement + Replacement + Replacement + Replacement + " code point"},
    {"\xFF\xFE never bytes", Replacement + Replacement + " never bytes"},
    {"broken \xF0\x9F\x98x emoji", "broken " + Replacement + "x emoji"},
    {"\xE2\x82,\"", Replacement + ",\""},
};

// Row n is made from HostileTexts[n], and the reading tests pair the two by index, so no text may
// be skipped or reordered here.
std::vector<ReportRow> HostileRows()
{
    std::vector<ReportRow> rows;
    std::int64_t job = 0;
    for (const HostileText& text : HostileTexts) {
        ReportRow row;
        row.Job = ++job;
        row.ImageUrl = text.Raw;
        // The suffix tells this column from the others holding the same text, and puts plain
        // characters right after a sequence cut off at the end of Raw, which must not swallow
        // them.
        row.PageUrl = text.Raw + "/page";
        row.Outcome = text.Raw;
        row.Reason = text.Raw;
        row.File = text.Raw;
        row.Sha256 = text.Raw;
        row.Time = text.Raw;
        // Every number, missing or at its extremes, in turn.
        switch (job % 4) {
        case 0:
            break;
        case 1:
            // A zero that is present must not read as missing: CSV gives "s:30" against "s:", JSON
            // "i:0" against "n".
            row.Bytes = 0;
            row.Width = 1;
            row.Height = 100000;
            break;
        case 2:
            row.Bytes = std::numeric_limits<std::int64_t>::max();
            row.Height = std::numeric_limits<std::int64_t>::min();
            break;
        default:
            row.Bytes = 123456789;
            // The largest unsigned 32-bit value, which a signed 32-bit integer can't hold.
            row.Width = 4294967295;
            break;
        }
        rows.push_back(row);
    }
    return rows;
}

// Hex keeps tabs and line breaks in a value from being taken for the separators of the reader's
// output. The casts matter where char is signed: 0xE6 would be negative and index outside Digits,
// while as unsigned it gives 'e' and '6'.
std::string Hex(const std::string& bytes)
{
    constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += Digits[static_cast<unsigned char>(c) >> 4];
        hex += Digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return hex;
}

// The tokens report_reader.py prints for a value.
std::string TextToken(const std::string& text)
{
    return "s:" + Hex(text);
}

// CSV has no types, so a number comes back as its digits in text, 7 as "s:37", and a missing one
// as the empty text "s:".
std::string CsvNumberToken(const std::optional<std::int64_t>& number)
{
    return TextToken(number ? std::to_string(*number) : "");
}

// JSON keeps the type, so a number written as a quoted string would come back with "s:" and fail
// the comparison.
std::string JsonNumberToken(const std::optional<std::int64_t>& number)
{
    return number ? "i:" + std::to_string(*number) : "n";
}

// The fields of the row as a reader must find them, in column order.
std::vector<std::string> ExpectedTokens(const ReportRow& row, const HostileText& text, bool json)
{
    const std::string read = text.Read.value_or(text.Raw);
    const auto number = [json](const std::optional<std::int64_t>& value) {
        return json ? JsonNumberToken(value) : CsvNumberToken(value);
    };
    return {number(row.Job),   TextToken(read),   TextToken(read + "/page"),
            TextToken(read),   TextToken(read),   TextToken(read),
            number(row.Bytes), number(row.Width), number(row.Height),
            TextToken(read),   TextToken(read)};
}

// getline gives no field after a trailing tab. Nothing is lost by that here, because even an empty
// text has the token "s:".
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');)
        fields.push_back(field);
    return fields;
}

// What report_reader.py found in the file, one record a line; fails the test when it could not
// read it.
std::vector<std::vector<std::string>> ReadByPython(const std::string& path, const char* format)
{
    const std::string command = std::string(ZELMORA_SYSTEM_PYTHON) + " '" + ZELMORA_REPORT_READER +
                                "' '" + path + "' " + format;
    FILE* output = ::popen(command.c_str(), "r");
    // Not an ASSERT, which can only be used in a function returning void; the empty result then
    // fails the callers' size check.
    EXPECT_NE(output, nullptr);
    if (!output)
        return {};
    std::string text;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, output)) > 0;)
        text.append(buffer, read);
    // Closed only after reading to the end, so that the reader is never stopped by a full or
    // broken pipe; the status is zero only if it exited normally with success.
    EXPECT_EQ(::pclose(output), 0) << "the reader refused the file";
    std::vector<std::vector<std::string>> records;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        records.push_back(SplitTabs(line));
    return records;
}

TEST(ReportFileTest, PythonCsvReadsEveryHostileTextBack)
{
    const TemporaryFolder folder;
    const std::vector<ReportRow> rows = HostileRows();
    const std::string path = (folder.Path() / "report.csv").string();
    testing::WriteFileBytes(path, ReportFileContent(rows, ReportFormat::Csv));

    const auto records = ReadByPython(path, "csv");
    // One record more than the rows, for the header. It must be an ASSERT, as the indexing below
    // relies on the size.
    ASSERT_EQ(records.size(), rows.size() + 1);
    std::vector<std::string> header;
    for (const std::string& name : ColumnNames)
        header.push_back(TextToken(name));
    EXPECT_EQ(records[0], header);
    for (std::size_t index = 0; index < rows.size(); ++index)
        EXPECT_EQ(records[index + 1], ExpectedTokens(rows[index], HostileTexts[index], false))
            << "row " << index + 1;
}

TEST(ReportFileTest, PythonJsonReadsEveryHostileTextBack)
{
    const TemporaryFolder folder;
    const std::vector<ReportRow> rows = HostileRows();
    const std::string path = (folder.Path() / "report.jsonl").string();
    testing::WriteFileBytes(path, ReportFileContent(rows, ReportFormat::JsonLines));

    const auto records = ReadByPython(path, "jsonl");
    ASSERT_EQ(records.size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const std::vector<std::string> tokens =
            ExpectedTokens(rows[index], HostileTexts[index], true);
        std::vector<std::string> expected;
        // Each field carries its key, as in "6a6f62=i:1" for job 1, so the names and the order of
        // the keys are checked along with the values.
        for (std::size_t column = 0; column < ColumnNames.size(); ++column)
            expected.push_back(Hex(ColumnNames[column]) + "=" + tokens[column]);
        EXPECT_EQ(records[index], expected) << "row " << index + 1;
    }
}

// Follows the quotes by flipping a flag at each one. A doubled quote inside a field flips it twice
// with nothing between, so the state after it is right without a special case.
TEST(ReportFileTest, CsvLinesEndWithCrLfOutsideQuotedFields)
{
    const std::string content = ReportFileContent(HostileRows(), ReportFormat::Csv);
    bool quoted = false;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < content.size(); ++at) {
        if (content[at] == '"')
            quoted = !quoted;
        else if (!quoted && (content[at] == '\r' || content[at] == '\n')) {
            // Outside quotes a lone CR, a lone LF or an LF before a CR all fail here, which also
            // shows that fields with line breaks were quoted.
            ASSERT_EQ(content.substr(at, 2), "\r\n") << "at byte " << at;
            // Steps over the LF, so that the pair counts as one line and the LF is not taken for a
            // lone one.
            ++at;
            ++lines;
        }
    }
    EXPECT_FALSE(quoted);
    EXPECT_EQ(lines, HostileTexts.size() + 1);
}

} // namespace
} // namespace zelmora
