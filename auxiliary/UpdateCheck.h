// The once-per-run update check: a worker asks the maker's endpoint for the current version and
// tells the window whether to show the notification. It never reports a failure.
#pragma once

#include "MakerSite.h"
#include "ProxyRoute.h"
#include "SettingsStore.h"
#include "SettingsWriter.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QAction;

namespace zelmora {

inline constexpr std::string_view UpdateCheckPath = "/php/check2.php";
inline constexpr std::int32_t UpdateCheckTimeoutMs = 10000;
inline constexpr int MaxChecksPerDay = 5;
inline constexpr int MaxNotifyingChecksPerDay = 3;

// The per-user update state: update.ini, section "Settings", with ShowUpdate, LastUpdateCheck
// and LastUpdateCheckCount. Reads give the defaults when the file or a value is unusable; failed
// writes are ignored.
class UpdateStore
{
public:
    explicit UpdateStore(std::string folder);

    // ~/.config/Kestrum/Zelmora (the platform's per-user configuration folder).
    static std::string DefaultFolder();

    const std::string& FilePath() const noexcept { return m_store.FilePath(); }

    int ShowUpdate() const noexcept;
    std::string LastUpdateCheck() const noexcept;
    int LastUpdateCheckCount() const noexcept;

    void WriteLastCheck(std::string_view date, int count) noexcept;

private:
    bool EnsureFolder() const noexcept;

    std::string m_folder;
    SettingsStore m_store;
};

// The date as the user's short date format writes it; the last check's date is compared as this
// text, so a changed format counts as a new day.
std::string ShortDateText(const QLocale& locale, QDate date);

// "<name> (Version <version>, Build <build>, <32|64>-bit Edition)".
std::string OsDescriptionOf(std::string_view name, std::string_view version, std::string_view build,
                            std::string_view cpuArchitecture);
std::string OsDescription();

// "en-US"; "xx" when the locale names no language.
std::string LocaleTagOf(const QLocale& locale);
std::string LocaleTag();

// What a usable reply names.
struct CheckReply
{
    std::string LatestVersion;
    std::string DownloadUrl;
};

// Nothing for a reply that begins with "ERROR", has fewer than four lines or no status "0" or
// "1" on line 4.
std::optional<CheckReply> ParseCheckReply(std::string_view reply);

// The version with its dots removed reads as a whole decimal number.
bool IsNumericVersion(std::string_view version);

// Whether a check that got latestVersion shows the notification.
bool UpdateWanted(std::string_view latestVersion, std::string_view appVersion, int showUpdate,
                  int checkCount);

struct UpdateCheckSettings
{
    std::string StoreFolder = UpdateStore::DefaultFolder();
    std::string AppTitle;   // "Kestrum - Zelmora"
    std::string AppVersion; // "major.minor"
    // Where the request goes: a host name, or "127.0.0.1:PORT" in tests.
    std::string MakerHost = std::string(MakerWebHost);
    // The proxy chosen in the Connection settings.
    ProxyRoute Proxy{};
    std::int32_t TimeoutMs = UpdateCheckTimeoutMs;
    // Today's date text; the user's short date format when empty.
    std::function<std::string()> Today;
    // The system's values when empty.
    std::function<std::string()> OsDescription;
    std::function<std::string()> LocaleTag;
    // How the menu item's writes of update.ini reach the disk; fsync when empty.
    FileSync Sync;
};

struct UpdateCheckResults
{
    bool UpdateAvailable = false;
    std::string LatestVersion;
    std::string DownloadUrl;
    // ShowUpdate as the check read it.
    int ShowUpdate = 1;
    // Whether the endpoint was asked (for callers that log; the window ignores it).
    bool RequestSent = false;
};

// The whole check, on the calling thread. Never throws.
UpdateCheckResults CheckNow(const UpdateCheckSettings& settings) noexcept;

// What the worker and the window share: results are written before Done is set (release) and
// read only after Done is seen (acquire).
struct UpdateCheckState
{
    std::atomic<bool> Done{false};
    UpdateCheckResults Results;
};

// Starts CheckNow on a detached thread that owns its share of the state.
class TChecker
{
public:
    static std::shared_ptr<UpdateCheckState> Start(UpdateCheckSettings settings);
};

// The check of one run, driven by the main window's 1000 ms TimerChecker.
class UpdateCheckRun
{
public:
    explicit UpdateCheckRun(UpdateCheckSettings settings);

    // The first call starts the check. Later calls give the results once, on the first call that
    // finds the check done; the timer stops then.
    std::optional<UpdateCheckResults> Tick();

    bool Started() const noexcept { return m_state != nullptr; }
    bool Finished() const noexcept { return m_finished; }
    // Started and not done yet: the worker may still be waiting for its reply.
    bool Running() const noexcept
    {
        return m_state && !m_state->Done.load(std::memory_order_acquire);
    }
    // For the menu item; only used after the check is done. Its writes run on a thread of their
    // own, as the window's settings do.
    SettingsWriter& ChoiceWriter() noexcept { return m_choiceWriter; }

private:
    UpdateCheckSettings m_settings;
    SettingsWriter m_choiceWriter;
    std::shared_ptr<UpdateCheckState> m_state;
    bool m_finished = false;
};

// After the check: the menu item becomes enabled and loses its check mark when notifications
// are off. Gives whether the notification window is to be created.
bool ApplyUpdateCheckResults(const UpdateCheckResults& results, QAction& updateNotifications);

// The Help > "Update Notifications" click, connected to the checkable item's triggered signal
// (the item has flipped its check mark by then): hands the choice for the next start to the
// writer of update.ini.
void UpdateNotificationsTriggered(const QAction& updateNotifications, SettingsWriter& updateFile);

} // namespace zelmora
