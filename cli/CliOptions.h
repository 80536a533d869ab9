// The command line of zelmora-cli, read into one job and what to do around it.
#pragma once

#include "CrawlJob.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelmora {

// A command line that cannot start a job; the message is one line.
class CliUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// text in double quotes, as the messages name a value.
std::string Quoted(std::string_view text);

struct CliOptions
{
    enum class Action
    {
        RunJob,
        ShowHelp,
        ShowVersion
    };

    Action Request = Action::RunJob;
    std::string HelpText;
    // Every field the command line does not set keeps the default a first start shows.
    // DownloadFolder is left empty: the folder is made ready when the job starts.
    CrawlJob Job;
    // --folder as given; none means the current folder.
    std::optional<std::string> Folder;
    // Empty when that list is not exported.
    std::string UrlExportFile;
    std::string ImageExportFile;
    bool Quiet = false;
    // The browser's diagnostics on standard error.
    bool Verbose = false;
    // Keep the journal of the image folder.
    bool Journal = false;
    // Do not ask again for images an earlier job of the folder saved; needs Journal.
    bool OnlyNewImages = false;
    // Go on with the folder's last job, with its own settings: Job is not read from the command
    // line then.
    bool Resume = false;
    // With Resume: the proxy given again, which replaces the recorded one (a journal never holds
    // a proxy's password); only its Proxy and ProxyUrl are set.
    std::optional<ConnectionOptions> ResumeProxy;
    // Empty when no report is written.
    std::string ReportFile;
    // The report covers every job of the folder.
    bool ReportAllJobs = false;

    // Reads argv; nothing is created and nothing but a URL file is read. Throws CliUsageError.
    static CliOptions Parse(int argc, const char* const* argv);
};

} // namespace zelmora
