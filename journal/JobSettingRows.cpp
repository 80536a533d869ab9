/*
 * Turns a job's settings into rows of name, position and value, and rows back into a job. Both
 * directions run through ForEachSetting, which hands a visitor each kept field with its name, so
 * that writing and reading agree on what is kept and under which name. RowWriter appends a row per
 * value; RowReader looks rows up and assigns a field only when a row of the right type and range
 * is there.
 */
#include "JobSettingRows.h"

#include "ProxyAddress.h"

#include <limits>
#include <map>
#include <type_traits>
#include <utility>

namespace zelmora {
namespace {

// Calls visit(name, field) for every setting kept. Naming every member of the job makes one
// added to CrawlJob or ConnectionOptions fail to compile here until it is kept too.
template <typename Job, typename Visit> void ForEachSetting(Job& job, Visit&& visit)
{
    // The binding goes by order of declaration, not by name: two members of the same type swapped
    // in CrawlJob would still compile here, and each would be stored under the other's name.
    auto& [mode, startUrls, query, engine, creativeCommons, useBrowser, recursive, scope,
           ignoreUrlExtensions, imageExtensions, ignoreUrls, connectionTimeoutMs, responseTimeoutMs,
           userAgent, minimumFileSize, imageLimit, downloadToFolder, connections, onlyRealImages,
           minimumWidth, minimumHeight, skipDuplicates, downloadFolder, connection] = job;
    // The folder is where the journal is.
    static_cast<void>(downloadFolder);
    auto& [sendReferer, cookiesFile, proxy, proxyUrl, waitSeconds, randomWait, obeyRobots,
           retries] = connection;
    // The names are the keys of rows already stored. A renamed one is not found in them, and its
    // setting comes back as the default.
    visit("mode", mode);
    visit("start_urls", startUrls);
    visit("query", query);
    visit("engine", engine);
    visit("creative_commons", creativeCommons);
    visit("use_browser", useBrowser);
    visit("recursive", recursive);
    visit("scope", scope);
    visit("ignore_url_extensions", ignoreUrlExtensions);
    visit("image_extensions", imageExtensions);
    visit("ignore_urls", ignoreUrls);
    visit("connection_timeout_ms", connectionTimeoutMs);
    visit("response_timeout_ms", responseTimeoutMs);
    visit("user_agent", userAgent);
    visit("minimum_file_size", minimumFileSize);
    visit("image_limit", imageLimit);
    visit("download_to_folder", downloadToFolder);
    visit("connections", connections);
    visit("only_real_images", onlyRealImages);
    visit("minimum_width", minimumWidth);
    visit("minimum_height", minimumHeight);
    visit("skip_duplicates", skipDuplicates);
    visit("send_referer", sendReferer);
    visit("cookies_file", cookiesFile);
    visit("proxy", proxy);
    visit("proxy_url", proxyUrl);
    visit("wait_seconds", waitSeconds);
    visit("random_wait", randomWait);
    visit("obey_robots", obeyRobots);
    visit("retries", retries);
}

// The largest value each enumeration takes; SearchEngine keeps any number, as the window may
// hand one over that builds no search URL.
constexpr std::int64_t LastOf(JobMode)
{
    // A mode added after this one needs the bound moved, or RowReader would pass over its number.
    return static_cast<std::int64_t>(JobMode::ByUrl);
}
constexpr std::int64_t LastOf(LinkScope)
{
    return static_cast<std::int64_t>(LinkScope::AllDomainNames);
}
constexpr std::int64_t LastOf(ProxyChoice)
{
    return static_cast<std::int64_t>(ProxyChoice::Url);
}
constexpr std::int64_t LastOf(SearchEngine)
{
    return std::numeric_limits<int>::max();
}
// A plain function is preferred to the template below on an equal match, so SearchEngine alone may
// be negative.
constexpr std::int64_t FirstOf(SearchEngine)
{
    return std::numeric_limits<int>::min();
}
template <typename Enum> constexpr std::int64_t FirstOf(Enum)
{
    return 0;
}

class RowWriter
{
public:
    std::vector<JobSettingRow> Rows;

    void operator()(const char* name, const std::string& value) { Add(name, 0, value); }
    // The length lets a reader tell an empty list from a missing one. The list "a", "b" becomes 2
    // at position 0, "a" at 1 and "b" at 2.
    void operator()(const char* name, const std::vector<std::string>& values)
    {
        Add(name, 0, static_cast<std::int64_t>(values.size()));
        std::int64_t position = 0;
        for (const std::string& value : values)
            Add(name, ++position, value);
    }
    void operator()(const char* name, double value) { Add(name, 0, value); }
    // Takes booleans, integers and enumerations, all kept as 64-bit integers.
    template <typename Value> void operator()(const char* name, Value value)
    {
        static_assert(std::is_enum_v<Value> || std::is_integral_v<Value>);
        Add(name, 0, static_cast<std::int64_t>(value));
    }

private:
    void Add(const char* name, std::int64_t position,
             std::variant<std::int64_t, double, std::string> value)
    {
        Rows.push_back({name, position, std::move(value)});
    }
};

class RowReader
{
public:
    // Keeps pointers to the values, not copies, so the rows must outlive the reader unchanged. Of
    // two rows with the same name and position the later one counts.
    explicit RowReader(const std::vector<JobSettingRow>& rows)
    {
        for (const JobSettingRow& row : rows)
            m_rows[{row.Name, row.Position}] = &row.Value;
    }

    void operator()(const char* name, std::string& value)
    {
        if (const auto* text = Get<std::string>(name, 0))
            value = *text;
    }
    // Takes the list whole or not at all: with a length of 3 but no entry at 3, the field stays as
    // it was. A length of 0 empties it, and entries beyond the length are ignored.
    void operator()(const char* name, std::vector<std::string>& values)
    {
        const auto* count = Get<std::int64_t>(name, 0);
        if (!count || *count < 0)
            return;
        std::vector<std::string> read;
        for (std::int64_t position = 1; position <= *count; ++position) {
            const auto* text = Get<std::string>(name, position);
            if (!text)
                return;
            read.push_back(*text);
        }
        values = std::move(read);
    }
    void operator()(const char* name, double& value)
    {
        if (const auto* real = Get<double>(name, 0))
            value = *real;
    }
    // Apart from the template below because std::in_range does not accept bool.
    void operator()(const char* name, bool& value)
    {
        if (const auto* number = Get<std::int64_t>(name, 0);
            number && (*number == 0 || *number == 1))
            value = *number == 1;
    }
    // A number the field cannot hold is passed over, not clipped or wrapped: -1 for an unsigned
    // field changes nothing.
    template <typename Value> void operator()(const char* name, Value& value)
    {
        const auto* number = Get<std::int64_t>(name, 0);
        if (!number)
            return;
        if constexpr (std::is_enum_v<Value>) {
            if (*number >= FirstOf(value) && *number <= LastOf(value))
                value = static_cast<Value>(*number);
        } else {
            static_assert(std::is_integral_v<Value>);
            if (std::in_range<Value>(*number))
                value = static_cast<Value>(*number);
        }
    }

private:
    // Null when there is no such row and also when its value has another type; an integer is not
    // converted for a double.
    template <typename Type> const Type* Get(const char* name, std::int64_t position) const
    {
        const auto found = m_rows.find({name, position});
        return found == m_rows.end() ? nullptr : std::get_if<Type>(found->second);
    }

    std::map<std::pair<std::string, std::int64_t>,
             const std::variant<std::int64_t, double, std::string>*>
        m_rows;
};

} // namespace

std::vector<JobSettingRow> SettingRowsOf(const CrawlJob& job)
{
    // The caller's job keeps its proxy URL; only this copy loses the password.
    CrawlJob kept = job;
    // A secret never goes into the file.
    kept.Connection.ProxyUrl = SeparateProxyPassword(job.Connection.ProxyUrl).Url;
    RowWriter writer;
    ForEachSetting(kept, writer);
    // A member of a local variable is not moved on return by itself.
    return std::move(writer.Rows);
}

CrawlJob JobOfSettingRows(const std::vector<JobSettingRow>& rows)
{
    CrawlJob job;
    RowReader reader(rows);
    ForEachSetting(job, reader);
    return job;
}

} // namespace zelmora
