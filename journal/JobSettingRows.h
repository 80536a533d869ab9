// A job's settings as rows of name, position and value, and back: every field, lists holding
// any text, without the proxy's password and without the folder, which is the journal's own.
#pragma once

#include "CrawlJob.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zelmora {

struct JobSettingRow
{
    std::string Name;
    // 0 for a single value; a list has its length at 0 and its entries from 1.
    std::int64_t Position = 0;
    std::variant<std::int64_t, double, std::string> Value;

    bool operator==(const JobSettingRow&) const = default;
};

std::vector<JobSettingRow> SettingRowsOf(const CrawlJob& job);

// A setting missing from the rows, or of a value it cannot hold, keeps its default.
CrawlJob JobOfSettingRows(const std::vector<JobSettingRow>& rows);

} // namespace zelmora
