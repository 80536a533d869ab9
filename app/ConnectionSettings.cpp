/*
 * Moves the connection options between settings.ini and the program, with the proxy password kept
 * apart from the file. A table pairs each key with a function that writes its option as text and
 * one that reads it back, and Load() and Save() just walk this table. A new job's options are
 * loaded, checked and then completed with the password, while a resumed job brings its recorded
 * options and joins at that last step. The password is looked for in the session's copy first,
 * then in the secret store, and only then asked for.
 */
#include "ConnectionSettings.h"

#include "CookiesFile.h"
#include "ProxyAddress.h"
#include "ProxyPasswordStore.h"
#include "SettingsWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace zelmora {
namespace {

std::string FlagText(bool on)
{
    // Off is written as "0" and not as an empty text, which Load() would take for a missing key.
    return on ? "1" : "0";
}

bool FlagOf(const std::string& text)
{
    // Only "1" means on; any other text, "true" included, reads as off and not as the default.
    return text == "1";
}

// Used in both directions. A choice added to ProxyChoice needs an entry here, else it is saved as
// an empty text and comes back as the default.
constexpr std::array<std::pair<ProxyChoice, std::string_view>, 3> ProxyChoiceNames = {{
    {ProxyChoice::None, "none"},
    {ProxyChoice::System, "system"},
    {ProxyChoice::Url, "url"},
}};

std::string ProxyChoiceText(ProxyChoice choice)
{
    for (const auto& [known, name] : ProxyChoiceNames) {
        if (known == choice)
            return std::string(name);
    }
    return {};
}

ProxyChoice ProxyChoiceOf(const std::string& text)
{
    for (const auto& [choice, name] : ProxyChoiceNames) {
        if (name == text)
            return choice;
    }
    // An unknown word gives None, whatever the default in ConnectionOptions is.
    return ProxyChoice::None;
}

// The shortest text that reads back as the same number.
std::string SecondsText(double seconds)
{
    // The shortest exact form of a double takes at most 24 characters, as in
    // -2.2250738585072014e-308, so the conversion cannot run out of room.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds);
    return std::string(buffer.data(), result.ptr);
}

// The whole text has to be a number: "2.5" gives 2.5, while "2.5s" gives the default. A number out
// of range is clamped instead, so "-1" gives 0 and "5000" gives 3600. from_chars also accepts
// "inf" and "nan", hence the test for a finite value; a NaN would pass through clamp unchanged.
double SecondsOf(const std::string& text, double defaultValue)
{
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds))
        return defaultValue;
    return std::clamp(seconds, 0.0, MaxWaitSeconds);
}

// As for the seconds, "12x" gives the default and "-3" gives 0. A number too large for an int is
// reported as an error and so gives the default, not MaxRetries.
int RetriesOf(const std::string& text, int defaultValue)
{
    int retries = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), retries);
    if (error != std::errc() || end != text.data() + text.size())
        return defaultValue;
    return std::clamp(retries, 0, MaxRetries);
}

// One key of settings.ini: its name, the option's value as the file holds it, and the option
// read back from the file's text (which is never empty there).
struct ConnectionKey
{
    const char* Name;
    std::string (*Text)(const ConnectionOptions& options);
    void (*Read)(ConnectionOptions& options, const std::string& text);
};

// The defaults are ConnectionOptions' own; a key missing from the file leaves them.
// Sized by its entries: a key added or taken away cannot leave an empty one.
const auto ConnectionKeys = std::to_array<ConnectionKey>({
    {"SendReferer", [](const ConnectionOptions& o) { return FlagText(o.SendReferer); },
     [](ConnectionOptions& o, const std::string& t) { o.SendReferer = FlagOf(t); }},
    {"CookiesFile", [](const ConnectionOptions& o) { return o.CookiesFile; },
     [](ConnectionOptions& o, const std::string& t) { o.CookiesFile = t; }},
    {"Proxy", [](const ConnectionOptions& o) { return ProxyChoiceText(o.Proxy); },
     [](ConnectionOptions& o, const std::string& t) { o.Proxy = ProxyChoiceOf(t); }},
    {"ProxyUrl", [](const ConnectionOptions& o) { return o.ProxyUrl; },
     // A password typed into the file by hand is not used: the job asks for it.
     [](ConnectionOptions& o, const std::string& t) { o.ProxyUrl = SeparateProxyPassword(t).Url; }},
    {"WaitSeconds", [](const ConnectionOptions& o) { return SecondsText(o.WaitSeconds); },
     [](ConnectionOptions& o, const std::string& t) {
         // Load() starts from fresh options, so the value passed as the default here is still
         // ConnectionOptions' own.
         o.WaitSeconds = SecondsOf(t, o.WaitSeconds);
     }},
    {"RandomWait", [](const ConnectionOptions& o) { return FlagText(o.RandomWait); },
     [](ConnectionOptions& o, const std::string& t) { o.RandomWait = FlagOf(t); }},
    {"ObeyRobots", [](const ConnectionOptions& o) { return FlagText(o.ObeyRobots); },
     [](ConnectionOptions& o, const std::string& t) { o.ObeyRobots = FlagOf(t); }},
    {"Retries", [](const ConnectionOptions& o) { return std::to_string(o.Retries); },
     [](ConnectionOptions& o, const std::string& t) { o.Retries = RetriesOf(t, o.Retries); }},
});

// The engine's messages begin in lower case and have no stop; a window shows sentences.
std::string Sentence(std::string clause)
{
    // Changes plain ASCII letters only, independent of the locale: "no such file" becomes "No such
    // file.". An empty clause would become ".", so callers must not pass one that stands for "no
    // problem".
    if (!clause.empty() && clause.front() >= 'a' && clause.front() <= 'z')
        clause.front() = static_cast<char>(clause.front() - 'a' + 'A');
    return clause + ".";
}

} // namespace

std::string CookiesFileProblem(const std::string& path)
{
    // The check reports through an exception, which becomes a text here; exceptions of other types
    // pass through to the caller.
    try {
        CheckCookiesFile(path);
        return {};
    } catch (const CookiesFileError& error) {
        return Sentence(error.what());
    }
}

std::string ProxyUrlProblem(const std::string& url)
{
    const std::string problem = ProxyAddress::ProblemOf(url);
    return problem.empty() ? problem : Sentence(problem);
}

ConnectionSettings::ConnectionSettings(SettingsWriter& file,
                                       std::shared_ptr<ProxyPasswordStore> secrets)
    : m_file(file), m_secrets(std::move(secrets))
{}

ConnectionOptions ConnectionSettings::Load() const
{
    ConnectionOptions options;
    for (const ConnectionKey& key : ConnectionKeys) {
        // An empty text and a missing key look the same here. A text option that was cleared
        // therefore comes back as its default.
        const std::string text = m_file.ReadText(key.Name);
        if (!text.empty())
            key.Read(options, text);
    }
    return options;
}

void ConnectionSettings::Save(const ConnectionOptions& chosen)
{
    // Read before anything is written, as both the password decision and the comparison of keys
    // need the old state.
    const ConnectionOptions stored = Load();
    ProxyUrlParts proxy = SeparateProxyPassword(chosen.ProxyUrl);
    // The URL from Load() carries no password, so saving it unchanged must not count as taking the
    // password away. Only a different URL without a password drops the old one, which belonged to
    // the previous proxy.
    if (proxy.Password)
        KeepPassword(*proxy.Password);
    else if (proxy.Url != stored.ProxyUrl)
        ForgetPassword();
    ConnectionOptions values = chosen;
    // From here on the URL has no password in it, so the loop below cannot write one to the file.
    values.ProxyUrl = std::move(proxy.Url);
    for (const ConnectionKey& key : ConnectionKeys) {
        const std::string text = key.Text(values);
        if (text != key.Text(stored))
            m_file.WriteText(key.Name, text);
    }
}

std::optional<ConnectionOptions> ConnectionSettings::ForJob(const PasswordQuestion& askPassword)
{
    ConnectionOptions options = Load();
    // Checked again for each job, since the file may have changed or vanished since the dialog
    // accepted it. Both checks come before the password question, so nobody is asked for a job
    // that cannot start.
    if (!options.CookiesFile.empty()) {
        if (const std::string problem = CookiesFileProblem(options.CookiesFile); !problem.empty())
            throw ConnectionOptionsError(problem);
    }
    if (options.Proxy != ProxyChoice::Url)
        return options;
    if (const std::string problem = ProxyUrlProblem(options.ProxyUrl); !problem.empty())
        throw ConnectionOptionsError(problem);
    return WithPassword(std::move(options), askPassword, true);
}

std::optional<ConnectionOptions>
ConnectionSettings::ForResumedJob(ConnectionOptions recorded, const PasswordQuestion& askPassword)
{
    // Checks neither the cookies file nor the URL, so unlike ForJob() it raises no
    // ConnectionOptionsError of its own.
    return WithPassword(std::move(recorded), askPassword, false);
}

std::optional<ConnectionOptions> ConnectionSettings::WithPassword(ConnectionOptions options,
                                                                  const PasswordQuestion& askPassword,
                                                                  bool fromSettings)
{
    // Without a user in the URL there is no password to put back, and the options go out as they
    // are.
    if (options.Proxy != ProxyChoice::Url || !ProxyUrlHasUser(options.ProxyUrl))
        return options;
    // The known password belongs to the chosen proxy; another URL's user is asked each time.
    const bool chosenUrl = fromSettings || options.ProxyUrl == Load().ProxyUrl;
    std::optional<std::string> password = chosenUrl ? KnownPassword() : std::nullopt;
    if (!password) {
        password = askPassword(options.ProxyUrl);
        if (!password)
            return std::nullopt;
        // The session keeps a single password without noting its URL. Keeping the answer for
        // another proxy would later send it to the chosen one. The answer is not written to the
        // secret store.
        if (chosenUrl)
            m_sessionPassword = password;
    }
    options.ProxyUrl = ProxyUrlWithPassword(options.ProxyUrl, *password);
    return options;
}

ProxyRoute ConnectionSettings::ProxyForOwnRequests()
{
    const ConnectionOptions options = Load();
    if (options.Proxy != ProxyChoice::Url || !ProxyUrlHasUser(options.ProxyUrl))
        return {options.Proxy, options.ProxyUrl};
    const std::optional<std::string> password = KnownPassword();
    // With no password known, the URL still goes out with its user, and the proxy decides what to
    // do with it.
    return {ProxyChoice::Url,
            password ? ProxyUrlWithPassword(options.ProxyUrl, *password) : options.ProxyUrl};
}

// Both copies have to go: with only the session's cleared, KnownPassword() would fetch the
// password from the store again.
void ConnectionSettings::ForgetPassword()
{
    m_sessionPassword.reset();
    if (m_secrets)
        m_secrets->Remove();
}

void ConnectionSettings::KeepPassword(const std::string& password)
{
    // Where the secret store cannot take it, the session's copy is all there is.
    m_sessionPassword = password;
    if (m_secrets)
        m_secrets->Write(password);
}

std::optional<std::string> ConnectionSettings::KnownPassword()
{
    // The store is read only while the session has no password. One found there is kept, so later
    // calls do not go to the store; when none is found, the next call tries again.
    if (!m_sessionPassword && m_secrets)
        m_sessionPassword = m_secrets->Read();
    return m_sessionPassword;
}

} // namespace zelmora
