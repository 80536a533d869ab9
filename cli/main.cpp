// zelmora-cli: one job of the engine without a window, for scripts and servers.
#include "CliOptions.h"
#include "ConsoleProgress.h"
#include "CrawlState.h"
#include "CurlGlobal.h"
#include "DesktopFolder.h"
#include "JobCompletion.h"
#include "JobInput.h"
#include "ListExport.h"
#include "StopSignals.h"
#include "TCollector.h"

#include <exception>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace zelmora {
namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

void PrintError(const std::string& message)
{
    std::cerr << "ERROR: " << message << '\n' << std::flush;
}

int PrintOut(const std::string& text)
{
    std::cout << text << std::flush;
    return std::cout ? ExitSuccess : ExitFailure;
}

// As Start does: the folder is made ready whether or not images are saved.
std::string DownloadFolderOf(const CliOptions& options)
{
    const std::string desktop = UserDesktopFolder();
    return PrepareDownloadFolder(options.Folder ? *options.Folder : DefaultDownloadFolder(desktop),
                                 desktop);
}

// Runs the job to its end; gives the message of an error that ended it.
JobCompletion::Error RunJob(const CrawlJob& job, CrawlState& state, CrawlEvents& events)
{
    // Shared with the handler, which may still be returning when the waiter has moved on.
    auto completion = std::make_shared<JobCompletion>();
    TCollector::Start(job, state, events, nullptr, [completion](const JobCompletion::Error& error) {
        completion->Finish(error);
    });
    return completion->Wait();
}

// Gives false after printing why the file could not be written.
bool Export(const std::string& path, const std::string& content)
{
    try {
        WriteFileAtomically(path, content);
        return true;
    } catch (const FileCreateError& error) {
        PrintError(error.what());
        return false;
    }
}

// Each list asked for is written, also when the other one cannot be.
bool ExportLists(const CliOptions& options, const CrawlState& state)
{
    bool exported = true;
    if (!options.UrlExportFile.empty())
        exported = Export(options.UrlExportFile, UrlListFileContent(state.Urls())) && exported;
    if (!options.ImageExportFile.empty())
        exported =
            Export(options.ImageExportFile, ImageListFileContent(state.Images())) && exported;
    return exported;
}

ConsoleProgress::JobEnd EndOf(const JobCompletion::Error& error, const StopSignals& signals)
{
    if (error)
        return ConsoleProgress::JobEnd::Failed;
    return signals.Received() ? ConsoleProgress::JobEnd::Stopped : ConsoleProgress::JobEnd::Done;
}

int RunAndExport(CliOptions& options)
{
    options.Job.DownloadFolder = DownloadFolderOf(options);
    CrawlState state;
    ConsoleProgress progress(STDERR_FILENO, !options.Quiet && ::isatty(STDERR_FILENO) == 1);
    const StopSignals stopSignals(
        [&state, &progress] {
            state.StopRequested = true;
            progress.ShowStopping();
        },
        [&progress] { progress.Abandon(); });

    const JobCompletion::Error error = RunJob(options.Job, state, progress);
    progress.Finish(EndOf(error, stopSignals));
    if (error)
        PrintError(*error);
    // The lists are written after an error too: what was found so far is not lost.
    const bool exported = ExportLists(options, state);
    return !error && exported ? ExitSuccess : ExitFailure;
}

int Run(int argc, const char* const* argv)
{
    CliOptions options;
    try {
        options = CliOptions::Parse(argc, argv);
    } catch (const CliUsageError& error) {
        std::cerr << "zelmora-cli: " << error.what() << '\n' << std::flush;
        return ExitUsage;
    }
    switch (options.Request) {
    case CliOptions::Action::ShowHelp:
        return PrintOut(options.HelpText);
    case CliOptions::Action::ShowVersion:
        return PrintOut("zelmora-cli " ZELMORA_VERSION "\n");
    case CliOptions::Action::RunJob:
        break;
    }
    return RunAndExport(options);
}

} // namespace
} // namespace zelmora

int main(int argc, char** argv)
{
    // libcurl's set-up comes before any thread.
    const zelmora::CurlGlobal curl;
    try {
        return zelmora::Run(argc, argv);
    } catch (const std::exception& error) {
        zelmora::PrintError(error.what());
        return zelmora::ExitFailure;
    }
}
