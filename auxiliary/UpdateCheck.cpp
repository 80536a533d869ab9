/*
 * Asks the maker's server for the latest version, within a daily limit, and decides whether to
 * notify the user. UpdateCheckRun::Tick() is meant to be called repeatedly: the first call starts
 * a detached thread running CheckNow(), and later calls poll a flag until the results can be
 * handed over. The date, the day's count and the user's choice live in update.ini, which both
 * UpdateStore and the choice writer address. Failures while reading, writing or asking are
 * swallowed, so a check that goes wrong ends without a notification.
 */
#include "UpdateCheck.h"

#include "MakerRequest.h"

#include <QAction>
#include <QStandardPaths>
#include <QSysInfo>

#include <charconv>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zelmora {
namespace {

constexpr std::string_view ShowUpdateKey = "ShowUpdate";
constexpr std::string_view LastUpdateCheckKey = "LastUpdateCheck";
constexpr std::string_view LastUpdateCheckCountKey = "LastUpdateCheckCount";

std::string ToUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

UpdateStore::UpdateStore(std::string folder)
    : m_folder(std::move(folder)), m_store(m_folder + "/update.ini")
{}

std::string UpdateStore::DefaultFolder()
{
    return ToUtf8(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
           "/Kestrum/Zelmora";
}

// A missing or unreadable value counts as 1, so notifications are on until the user turns them
// off.
int UpdateStore::ShowUpdate() const noexcept
{
    try {
        return m_store.ReadInteger(ShowUpdateKey, 1);
    } catch (...) {
        return 1;
    }
}

// On failure the empty text differs from today's date, so CheckNow() treats the check as the first
// of the day.
std::string UpdateStore::LastUpdateCheck() const noexcept
{
    try {
        return m_store.ReadText(LastUpdateCheckKey);
    } catch (...) {
        return {};
    }
}

int UpdateStore::LastUpdateCheckCount() const noexcept
{
    try {
        return m_store.ReadInteger(LastUpdateCheckCountKey, 0);
    } catch (...) {
        return 0;
    }
}

bool UpdateStore::EnsureFolder() const noexcept
{
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    // The error code is tested and not the return value, because create_directories() also returns
    // false when the folder already exists.
    return !error;
}

void UpdateStore::WriteLastCheck(std::string_view date, int count) noexcept
{
    try {
        EnsureFolder();
        m_store.WriteText(LastUpdateCheckKey, date);
        m_store.WriteInteger(LastUpdateCheckCountKey, count);
    } catch (...) {
    }
}

// The text is compared for equality and never parsed back, so a change of locale that alters the
// format looks like a new day.
std::string ShortDateText(const QLocale& locale, QDate date)
{
    return ToUtf8(locale.toString(date, QLocale::ShortFormat));
}

std::string OsDescriptionOf(std::string_view name, std::string_view version, std::string_view build,
                            std::string_view cpuArchitecture)
{
    // Names such as "x86_64" and "arm64" contain the digits; "s390x" is a 64-bit architecture
    // without them, hence its own test. "i386" gives the 32-bit text.
    const bool wide =
        cpuArchitecture.find("64") != std::string_view::npos || cpuArchitecture == "s390x";
    std::string text(name);
    text += " (Version ";
    text += version;
    text += ", Build ";
    text += build;
    text += wide ? ", 64-bit Edition)" : ", 32-bit Edition)";
    return text;
}

std::string OsDescription()
{
    return OsDescriptionOf(ToUtf8(QSysInfo::prettyProductName()),
                           ToUtf8(QSysInfo::productVersion()), ToUtf8(QSysInfo::kernelVersion()),
                           ToUtf8(QSysInfo::currentCpuArchitecture()));
}

// Turns "en_US" into "en-US". The C locale and an unnamed one have no usable language and become
// "xx".
std::string LocaleTagOf(const QLocale& locale)
{
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return "xx";
    QString name = locale.name();
    if (name.isEmpty())
        return "xx";
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    return ToUtf8(name);
}

std::string LocaleTag()
{
    return LocaleTagOf(QLocale());
}

// Lines are taken by position: version, url, one that is ignored, then result. The result must be
// 0 or 1 for the reply to count, but its value is not passed on; UpdateWanted() decides from the
// version.
std::optional<CheckReply> ParseCheckReply(std::string_view reply)
{
    if (reply.starts_with("ERROR"))
        return std::nullopt;
    const std::vector<std::string> lines = ReplyLines(reply);
    if (lines.size() < 4)
        return std::nullopt;
    const std::string status = TagValue(lines[3], "result");
    if (status != "0" && status != "1")
        return std::nullopt;
    return CheckReply{TagValue(lines[0], "version"), TagValue(lines[1], "url")};
}

// Dots are dropped before the test, so "2.10" is read as 210. "2.1b" fails because parsing stops
// before the end, an empty text has no digits, and "99999.99999" becomes 9999999999, which exceeds
// 32 bits.
bool IsNumericVersion(std::string_view version)
{
    std::string digits;
    for (const char c : version) {
        if (c != '.')
            digits += c;
    }
    // A whole number as the platform's integer conversion takes it: an optional sign and
    // decimal digits within 32 bits.
    std::string_view text = digits;
    // from_chars() accepts a minus sign but no plus, so the plus is removed first.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// The versions are compared as text for difference, not order, so a lower number also counts as an
// update. The count includes the check now running.
bool UpdateWanted(std::string_view latestVersion, std::string_view appVersion, int showUpdate,
                  int checkCount)
{
    return latestVersion != appVersion && IsNumericVersion(latestVersion) && showUpdate == 1 &&
           checkCount <= MaxNotifyingChecksPerDay;
}

UpdateCheckResults CheckNow(const UpdateCheckSettings& settings) noexcept
{
    UpdateCheckResults results;
    try {
        UpdateStore store(settings.StoreFolder);
        const std::string lastCheck = store.LastUpdateCheck();
        const int lastCount = store.LastUpdateCheckCount();
        results.ShowUpdate = store.ShowUpdate();
        // With notifications off, nothing is sent and the stored date and count stay untouched.
        if (results.ShowUpdate == 0)
            return results;

        const std::string today =
            settings.Today ? settings.Today() : ShortDateText(QLocale(), QDate::currentDate());
        // The limit binds only within the same date; a new date passes whatever the old count was.
        if (today == lastCheck && lastCount >= MaxChecksPerDay)
            return results;
        // A stored count of 2 becomes 3 on the same day and 1 on the next.
        const int count = today != lastCheck ? 1 : lastCount + 1;
        // Written before asking, so a failed request still counts.
        store.WriteLastCheck(today, count);

        const std::vector<std::string> lines{
            "cmd=check",
            "appname=" + settings.AppTitle,
            "version=" + settings.AppVersion,
            "os=" + (settings.OsDescription ? settings.OsDescription() : OsDescription()),
            "local=" + (settings.LocaleTag ? settings.LocaleTag() : LocaleTag()),
        };
        // Set before the call, so a request that throws is still reported as sent.
        results.RequestSent = true;
        const std::string reply = MakerRequest(UpdateCheckPath, lines, settings.TimeoutMs,
                                               settings.MakerHost, settings.Proxy);
        const std::optional<CheckReply> parsed = ParseCheckReply(reply);
        if (!parsed)
            return results;
        results.LatestVersion = parsed->LatestVersion;
        results.DownloadUrl = parsed->DownloadUrl;
        results.UpdateAvailable =
            UpdateWanted(parsed->LatestVersion, settings.AppVersion, results.ShowUpdate, count);
    } catch (...) {
        // A failed check shows nothing.
        results.UpdateAvailable = false;
    }
    return results;
}

std::shared_ptr<UpdateCheckState> TChecker::Start(UpdateCheckSettings settings)
{
    auto state = std::make_shared<UpdateCheckState>();
    try {
        // The thread is detached and may outlive the caller, so it owns its settings and shares
        // ownership of the state.
        std::thread([state, settings = std::move(settings)] {
            state->Results = CheckNow(settings);
            // The release store pairs with the acquire load in Tick(): whoever sees Done set also
            // sees the finished Results. Results must not be read earlier.
            state->Done.store(true, std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        // No thread, no check: the window still gets its answer.
        state->Done.store(true, std::memory_order_release);
    }
    return state;
}

// The settings parameter has been moved from by the time the writer is built, so the writer reads
// m_settings, which must stay declared before it.
UpdateCheckRun::UpdateCheckRun(UpdateCheckSettings settings)
    : m_settings(std::move(settings)),
      // Like the store's own writes, a failed one is ignored.
      m_choiceWriter(m_settings.StoreFolder + "/update.ini", nullptr, m_settings.Sync)
{}

// Hands the results over once. The starting call, each call before the thread ends and each call
// after the handover return nothing.
std::optional<UpdateCheckResults> UpdateCheckRun::Tick()
{
    if (!m_state) {
        m_state = TChecker::Start(m_settings);
        return std::nullopt;
    }
    if (m_finished || !m_state->Done.load(std::memory_order_acquire))
        return std::nullopt;
    m_finished = true;
    return m_state->Results;
}

bool ApplyUpdateCheckResults(const UpdateCheckResults& results, QAction& updateNotifications)
{
    // The action becomes usable once the results are in. Just a stored 0 clears its check mark;
    // any other value leaves the mark as it is.
    updateNotifications.setEnabled(true);
    if (results.ShowUpdate == 0)
        updateNotifications.setChecked(false);
    return results.UpdateAvailable;
}

void UpdateNotificationsTriggered(const QAction& updateNotifications, SettingsWriter& updateFile)
{
    // CheckNow() reads this value at its next run; a 0 makes it stop before any request.
    updateFile.WriteInteger(ShowUpdateKey, updateNotifications.isChecked() ? 1 : 0);
}

} // namespace zelmora
