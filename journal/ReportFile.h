// The report of where every picture came from, as a file: CSV or JSON Lines by its name.
#pragma once

#include "FolderJournal.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

enum class ReportFormat
{
    Csv,
    JsonLines
};

// Csv for a name ending in ".csv", JsonLines for ".jsonl" (any letter case); nothing otherwise.
std::optional<ReportFormat> ReportFormatOf(std::string_view path);

// The whole file: a header line and one line per row for CSV (RFC 4180, CR LF, every field that
// holds a comma, quote, CR or LF quoted), one JSON object per row and line for JSON Lines.
std::string ReportFileContent(const std::vector<ReportRow>& rows, ReportFormat format);

} // namespace zelmora
