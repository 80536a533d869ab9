// zelmora-cli: one job of the engine without a window, for scripts and servers.
#include "BrowserEngine.h"
#include "CliOptions.h"
#include "ConsoleProgress.h"
#include "CrawlState.h"
#include "CurlGlobal.h"
#include "FilesBeingWritten.h"
#include "JobCompletion.h"
#include "JobJournal.h"
#include "ListExport.h"
#include "NothingToVisit.h"
#include "OutputPaths.h"
#include "PageTally.h"
#include "RenderedHarvest.h"
#include "ReportFile.h"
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
constexpr int ExitNoPageFetched = 3;

void PrintError(const std::string& message)
{
    std::cerr << "ERROR: " << message << '\n' << std::flush;
}

int PrintOut(const std::string& text)
{
    std::cout << text << std::flush;
    return std::cout ? ExitSuccess : ExitFailure;
}

int PrintUsageError(const std::string& message)
{
    std::cerr << "zelmora-cli: " << message << '\n' << std::flush;
    return ExitUsage;
}

// A URL comes from the web: it may not break the line.
std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return text;
}

// The browser engine saves the pictures of a rendered page even without downloads, as the
// window's does.
bool SavesImages(const CrawlJob& job)
{
    return job.DownloadToFolder || job.UseBrowser;
}

// Everything the job writes to is checked before its first request.
void CheckExportFiles(const CliOptions& options)
{
    if (!options.UrlExportFile.empty())
        CheckExportFile("--export-urls", options.UrlExportFile);
    if (!options.ImageExportFile.empty())
        CheckExportFile("--export-images", options.ImageExportFile);
    if (!options.ReportFile.empty())
        CheckExportFile("--export-report", options.ReportFile);
}

// A folder is made only for images that are saved, or for the journal kept of it.
void PrepareFolder(CliOptions& options)
{
    // The folder of a job to resume is the one its journal is in: it is not made.
    if (options.Resume)
        options.Job.DownloadFolder = options.Folder.value_or(".");
    else if (SavesImages(options.Job) || options.Journal)
        options.Job.DownloadFolder = PrepareImageFolder(options.Folder);
}

// The journal of the image folder, opened before the first request; a job resumed takes its
// settings from it. None without --journal.
std::unique_ptr<JobJournal> OpenJournal(CliOptions& options)
{
    if (options.Resume) {
        auto journal = JobJournal::ForLastJob(options.Job.DownloadFolder);
        options.Job = journal->Job();
        if (options.ResumeProxy) {
            options.Job.Connection.Proxy = options.ResumeProxy->Proxy;
            options.Job.Connection.ProxyUrl = options.ResumeProxy->ProxyUrl;
        }
        options.OnlyNewImages = journal->OnlyNewImages();
        return journal;
    }
    if (options.Journal)
        return JobJournal::ForNewJob(options.Job, options.OnlyNewImages);
    return nullptr;
}

// Runs the job to its end; gives the message of an error that ended it.
JobCompletion::Error RunJob(const CrawlJob& job, CrawlState& state, CrawlEvents& events,
                            BrowserHarvest* browser, JobMemory memory = {})
{
    // Shared with the handler, which may still be returning when the waiter has moved on.
    auto completion = std::make_shared<JobCompletion>();
    TCollector::Start(
        job, state, events, browser,
        [completion](const JobCompletion::Error& error) { completion->Finish(error); }, memory);
    return completion->Wait();
}

// A job run inside the browser module's host, with the pages rendered there.
struct BrowserJob
{
    const CrawlJob& Job;
    CrawlState& State;
    CrawlEvents& Events;
    JobCompletion::Error Error;

    static int Work(PageRenderer& renderer, void* context)
    {
        auto& job = *static_cast<BrowserJob*>(context);
        try {
            RenderedHarvest harvest(job.Job, job.State,
                                    {[&job](const std::string& entry) {
                                         // The harvest lists on this thread, so the count is that
                                         // of this entry.
                                         job.Events.ImageAdded(entry, static_cast<std::int64_t>(
                                                                          job.State.ImageCount()));
                                     },
                                     [&job](const std::string& entry, const std::string& file) {
                                         job.Events.ImageSaved(entry, file);
                                     }},
                                    renderer);
            job.Error = RunJob(job.Job, job.State, job.Events, &harvest);
        } catch (const std::exception& error) {
            job.Error = error.what();
        }
        return 0;
    }
};

JobCompletion::Error RunJobInBrowser(const BrowserEngine& engine, const CliOptions& options,
                                     CrawlState& state, CrawlEvents& events)
{
    BrowserJob browserJob{options.Job, state, events, {}};
    RendererHostRequest request;
    request.DataFolder = BrowserEngine::UserDataFolder();
    request.Verbose = options.Verbose;
    request.Proxy = BrowserConnection::ProxyOf(options.Job.Connection);
    request.Work = &BrowserJob::Work;
    request.Context = &browserJob;
    engine.Run(request);
    return browserJob.Error;
}

int PrintBrowserError(const BrowserEngineError& error)
{
    return PrintUsageError(std::string("--browser: the browser engine cannot be loaded: ") +
                           error.what());
}

// The module and its entry point, for --browser only; none otherwise.
std::unique_ptr<BrowserEngine> LoadBrowserEngine(const CliOptions& options)
{
    if (!options.Job.UseBrowser)
        return nullptr;
    return std::make_unique<BrowserEngine>(BrowserEngine::ModulePathOfThisProgram());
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
bool ExportLists(const CliOptions& options, const CrawlState& state, const JobJournal* journal)
{
    bool exported = true;
    if (!options.UrlExportFile.empty())
        exported = Export(options.UrlExportFile, UrlListFileContent(state.Urls())) && exported;
    if (!options.ImageExportFile.empty())
        exported =
            Export(options.ImageExportFile, ImageListFileContent(state.Images())) && exported;
    if (journal != nullptr && !options.ReportFile.empty())
        exported =
            Export(options.ReportFile, ReportFileContent(journal->Report(options.ReportAllJobs),
                                                         *ReportFormatOf(options.ReportFile))) &&
            exported;
    return exported;
}

// A job resumed that had ended runs no more: its lists are as its journal holds them.
int ExportEndedJob(const CliOptions& options, const JobJournal& journal)
{
    CrawlState state;
    for (const ResumePoint::ListedUrl& listed : journal.Point().Urls)
        state.AppendUrl(listed.Url);
    for (const ResumePoint::ListedImage& listed : journal.Point().Images)
        state.AppendImage(listed.Url);
    return ExportLists(options, state, &journal) ? ExitSuccess : ExitFailure;
}

// A stop asked for (Ctrl-C or the image limit) ends a job normally, whatever its pages did.
bool NoPageFetched(const CrawlState& state, const PageTally& pages)
{
    return !state.StopRequested && pages.NoPageFetched();
}

ConsoleProgress::JobEnd EndOf(const JobCompletion::Error& error, bool noPageFetched,
                              const StopSignals& signals)
{
    if (error || noPageFetched)
        return ConsoleProgress::JobEnd::Failed;
    return signals.Received() ? ConsoleProgress::JobEnd::Stopped : ConsoleProgress::JobEnd::Done;
}

int RunAndExport(const CliOptions& options, const BrowserEngine* browser, JobJournal* journal)
{
    CrawlState state;
    ConsoleProgress progress(STDERR_FILENO, !options.Quiet && ::isatty(STDERR_FILENO) == 1,
                             SavesImages(options.Job), options.OnlyNewImages);
    PageTally pages(progress);
    const StopSignals stopSignals(
        [&state, &progress] {
            state.RequestStop();
            progress.ShowStopping();
        },
        [&progress] {
            // No cut-off picture may stay behind under an image's name, whatever the terminal
            // does.
            RemoveFilesBeingWritten();
            progress.Abandon();
        });

    JobCompletion::Error error;
    try {
        error = browser != nullptr ? RunJobInBrowser(*browser, options, state, pages)
                                   : RunJob(options.Job, state, pages, nullptr,
                                            journal != nullptr ? journal->Memory() : JobMemory{});
    } catch (const BrowserEngineError& failure) {
        // The browser did not start: no job ran.
        progress.Abandon();
        return PrintBrowserError(failure);
    }
    if (journal != nullptr)
        error = journal->End(error, stopSignals.Received());
    const bool noPageFetched = !error && NoPageFetched(state, pages);
    progress.Finish(EndOf(error, noPageFetched, stopSignals));
    if (error)
        PrintError(*error);
    if (noPageFetched)
        PrintError("no page could be fetched; first failure: " + OneLine(pages.FirstFailure()));
    // The lists are written after an error too: what was found so far is not lost.
    const bool exported = ExportLists(options, state, journal);
    if (error)
        return ExitFailure;
    if (noPageFetched)
        return ExitNoPageFetched;
    return exported ? ExitSuccess : ExitFailure;
}

int Run(int argc, const char* const* argv)
{
    CliOptions options;
    try {
        options = CliOptions::Parse(argc, argv);
    } catch (const CliUsageError& error) {
        return PrintUsageError(error.what());
    }
    switch (options.Request) {
    case CliOptions::Action::ShowHelp:
        return PrintOut(options.HelpText);
    case CliOptions::Action::ShowVersion:
        return PrintOut("zelmora-cli " ZELMORA_VERSION "\n");
    case CliOptions::Action::RunJob:
        break;
    }
    std::unique_ptr<BrowserEngine> browser;
    try {
        browser = LoadBrowserEngine(options);
    } catch (const BrowserEngineError& error) {
        return PrintBrowserError(error);
    }
    try {
        CheckExportFiles(options);
    } catch (const CliUsageError& error) {
        return PrintUsageError(error.what());
    }
    // A resumed job had its start admitted when it began.
    if (const std::string why = options.Resume ? "" : WhyNothingIsVisited(options.Job);
        !why.empty()) {
        PrintError(OneLine(why));
        return ExitNoPageFetched;
    }
    std::unique_ptr<JobJournal> journal;
    try {
        PrepareFolder(options);
        journal = OpenJournal(options);
    } catch (const CliUsageError& error) {
        return PrintUsageError(error.what());
    } catch (const JournalError& error) {
        return PrintUsageError(error.what());
    }
    if (journal != nullptr && journal->Ended())
        return ExportEndedJob(options, *journal);
    return RunAndExport(options, browser.get(), journal.get());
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
