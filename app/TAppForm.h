// The main window: the two ways to start a job, its options, its progress and its results.
#pragma once

#include "BrowserModule.h"
#include "ConnectionSettings.h"
#include "CrawlJob.h"
#include "CrawlState.h"
#include "EdgeHarvest.h"
#include "FileNameFilters.h"
#include "SettingsWriter.h"
#include "TAppFormEvents.h"
#include "TAppFormUi.h"
#include "TNewVer.h"
#include "UpdateCheck.h"

#include <QMainWindow>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;

namespace zelmora {

class DialogSeam;
class JobJournal;
class JournalSettings;
class ProxyPasswordStore;
class ThumbnailPane;
class UrlListModel;

// Where the window finds its folders; tests point them at temporary folders.
struct TAppFormPlaces
{
    QString ProgramFile;
    // The program's own folder, which keeps the settings when writable; empty when installed.
    QString ProgramFolder;
    // Where license.txt lies.
    QString LicenseFolder;
    // The per-user configuration folder (~/.config).
    QString UserConfigFolder;
    QString DesktopFolder;
    // The embedded browser's module and the folder its profile keeps its data in.
    QString BrowserModulePath;
    QString BrowserDataFolder;
    EdgeHarvest::Timing BrowserTiming;
    // Where the update check asks; no check at all when empty.
    std::string UpdateCheckHost;
    // Where the update check keeps its counters; the per-user folder when empty.
    std::string UpdateStoreFolder;
    // How the settings file is made durable; fsync when empty (benchmarks put a slow disk here).
    FileSync SettingsSync;
    // Where the proxy password outlives the session; nowhere when empty.
    std::shared_ptr<ProxyPasswordStore> ProxyPasswords;
};

class TAppForm : public QMainWindow
{
public:
    // Runs the start-up: identity values, settings folder, every stored setting applied.
    // Throws std::system_error when the program's version strings cannot be read.
    TAppForm(TAppFormPlaces places, DialogSeam& dialogs);
    ~TAppForm() override;

    const TAppFormUi& Ui() const noexcept { return ui; }
    ThumbnailPane& Thumbnails() noexcept { return *m_thumbnails; }
    CrawlState& State() noexcept { return m_state; }
    const QString& AppTitle() const noexcept { return m_appTitle; }
    const QString& AppVersion() const noexcept { return m_appVersion; }
    const QString& SettingsFolder() const noexcept { return m_settingsFolder; }
    bool JobRunning() const noexcept { return m_liveWorkers > 0; }
    // The job the last Start handed to its worker.
    const CrawlJob& StartedJob() const noexcept { return m_harvest->Job(); }
    // The update check's worker is still waiting for its reply.
    bool UpdateCheckRunning() const noexcept;
    // Waits until every setting handed to the writer is in the file; false when a write failed,
    // whose box has then been shown.
    bool FlushSettings();
    // A setting as the window reads it, values not yet written included; from any thread.
    std::string SettingValue(const char* key) const { return m_settings->ReadText(key); }

    // The worker's notifications, on the window's thread.
    void PageStarted(const std::string& url, std::int64_t ordinal);
    void UrlsAdded(std::int64_t count);
    void ImageAdded(const std::string& url, std::int64_t count);
    void ImageSaved(const std::string& url, const std::string& file);
    void ImageKnown(const std::string& url, const std::string& file);
    void JobFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ConnectHandlers();
    void ConnectSettingHandlers();
    void ConnectImageCheckHandlers();
    void ListImage(const QString& url);
    void ConnectListHandlers();
    void FormCreate();
    void ApplySettings();
    void StartUpdateCheckTimer();
    bool ApplyTextSetting(const char* key, const std::function<void(const QString&)>& apply,
                          const std::function<void()>& applyDefault = {});
    bool StartupWritesSucceeded();

    // Job control.
    void BitBtn1Click();
    void BitBtn6Click();
    void StartOrStop(JobMode mode);
    // Runs launch with clicks on Start held off; gives the window back idle when it refuses.
    void StartWith(const std::function<bool()>& launch);
    bool LaunchJob(JobMode mode);
    // The job as the controls describe it, the lists emptied on the way; none when refused.
    std::optional<CrawlJob> JobFromControls(JobMode mode);
    void ClearResults();
    // The journal of the job's folder; null when it cannot be used, after saying why.
    std::unique_ptr<JobJournal> OpenJournalForNewJob(const CrawlJob& job);
    bool RefuseBrowserJobJournal(JobMode mode);
    // Hands the job to a worker, with what its journal gives it when it keeps one; false, with
    // a warning, when the journal could not record the job's start.
    bool RunJob(CrawlJob job, std::unique_ptr<JobJournal> journal);
    void RequestStop(JobMode mode);
    ConnectionSettings::PasswordQuestion ProxyPasswordQuestion();
    bool TakeConnectionOptions(CrawlJob& job);
    bool TakeTransferSettings(CrawlJob& job);
    void TakeImageChecks(CrawlJob& job);
    void TakeDownloadFolder(CrawlJob& job);
    void TakeRemainingFields(CrawlJob& job);
    void SetJobControlsEnabled(bool enabled);
    void MyThreadTerminate(const std::optional<std::string>& error);
    // On the worker's thread, once the job is over: records how it ended in its journal and lets
    // the journal go, so the window never waits for it; gives the error to show.
    static std::optional<std::string> EndJournal(std::shared_ptr<JobJournal> journal,
                                                 const std::optional<std::string>& error,
                                                 bool stopAsked);
    // The end a worker posted before it let go of the window, taken now if still on its way.
    void TakeEndOfLastJob();
    void TimerTotalUrlsTimer();

    // Option and folder rows.
    void CheckBox1Click(bool checked);
    void CheckBox5Click(bool checked);
    void PageControl1Change(int index);
    void CheckBox2Click(bool checked);
    void JournalOptionsChange();
    void ComboBox2Change(int index);
    void CheckBoxBrowserClick(bool checked);
    void UrlBrowserEngineCheckBoxClick(bool checked);
    // The availability check of either "Browser Engine" box: unchecks it when the engine is
    // missing, and says so.
    void RefuseBrowserEngineWhenMissing(QCheckBox* box, bool checked);
    void Button1Click();
    void BitBtn7Click();
    void FormResize();
    void ShowAgentFromItsStart();

    // Lists, menus and exports.
    void CopyURL1Click();
    void GotoWebPage1Click();
    void ShowSource1Click();
    void SendFeedback1Click();
    void About1Click();
    void TimerCheckerTimer();
    void CopyEmail1Click();
    void ExportURLList1Click();
    void ExportImageList1Click();
    void ExportReportClick();
    void ExportList(const std::string& content);
    // Asks where, offering the name filters and starting at lastFile, and writes there what
    // contentFor gives for the path; a place that cannot take it leads to the choice of another.
    void ExportFile(const QString& nameFilters, EndingRule endings, QString& lastFile,
                    const std::function<std::string(const std::string& path)>& contentFor);
    void ResumeJobClick();
    bool ResumeLastJob();
    // Resume and the report follow the journal of the folder in Edit5.
    void UpdateJournalActions();
    std::string JournalFolder() const;
    void Exit1Click();
    void Help2Click();
    void ConnectionActionClick();
    void ResettoDefaults1Click();
    // Through the event loop, or at once while a worker needs the window.
    void EndApplication();
    bool MustEndAtOnce() const noexcept;

    // Hands a setting to the writer; a failure is shown later in the standard error box.
    void StoreSetting(const char* key, const std::string& value);
    void ReportWriteFailure(const SettingsWriteFailure& failure);
    void ShowStandardError(const QString& text);
    void ShowWarning(const QString& text);
    QString DefaultDownloadFolder() const;
    std::optional<int> SelectedUrlRow() const;
    QPushButton* StartButtonOf(JobMode mode) const;
    QCheckBox* BrowserEngineBoxOf(JobMode mode) const;

    TAppFormUi ui;
    TAppFormPlaces m_places;
    DialogSeam& m_dialogs;
    QString m_companyName;
    QString m_productName;
    QString m_appTitle;
    QString m_appVersion;
    QString m_settingsFolder;
    std::unique_ptr<SettingsWriter> m_settings;
    std::unique_ptr<ConnectionSettings> m_connection;
    std::unique_ptr<JournalSettings> m_journalSettings;
    // Failed writes of the hand-overs up to this number have had their box.
    std::uint64_t m_writeFailuresShownUpTo = 0;

    CrawlState m_state;
    TAppFormEvents m_events{*this};
    UrlListModel* m_urlModel = nullptr;
    ThumbnailPane* m_thumbnails = nullptr;
    BrowserModule m_browserModule;
    EdgeHarvest* m_harvest = nullptr;
    // The job as the window sees it; the captions only show it. Starting covers Start's own
    // serving of events, so a click queued behind the first one starts nothing.
    enum class JobState
    {
        Idle,
        Starting,
        Running,
        Stopping
    };
    JobState m_jobState = JobState::Idle;
    JobMode m_runningMode = JobMode::ByQuery;
    // Workers that have not finished with this window yet.
    std::atomic<int> m_liveWorkers{0};
    // Page viewers still fetching their page, serving this window's events meanwhile.
    int m_sourceFetches = 0;
    // Exit has asked the event loop to end.
    bool m_quitting = false;
    bool m_busyCursor = false;
    // Image files of the running job that stay in the folder.
    std::int64_t m_savedFiles = 0;
    // Images of the running job that an earlier job saved.
    std::int64_t m_knownFiles = 0;
    std::unique_ptr<UpdateCheckRun> m_updateCheck;
    std::unique_ptr<TNewVer> m_newVer;
    QTimer* TimerChecker = nullptr;
    QString m_browseFolder;
    QString m_lastExportFile;
    QString m_lastReportFile;
};

} // namespace zelmora
