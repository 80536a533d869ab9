// The options of Settings > "Connection...": the only code that knows their keys in settings.ini
// and where the proxy password is kept. The file holds the proxy URL without its password; the
// password goes to the secret store, or, where there is none, is kept for the session only.
#pragma once

#include "ConnectionOptions.h"
#include "ProxyRoute.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace zelmora {

class ProxyPasswordStore;
class SettingsWriter;

inline constexpr double MaxWaitSeconds = 3600;

// Options that a job cannot start with; the message says why, without any password.
class ConnectionOptionsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Why the cookies file cannot be used, as a sentence to show; "" when it can.
std::string CookiesFileProblem(const std::string& path);

// Why a job cannot use the proxy URL, as a sentence to show that does not repeat it; "" when it
// can.
std::string ProxyUrlProblem(const std::string& url);

class ConnectionSettings
{
public:
    // Gets the password of the proxy URL's user; none when the user gave none. Takes the proxy
    // URL without password, to name it.
    using PasswordQuestion = std::function<std::optional<std::string>(const std::string& url)>;

    // secrets: where the proxy password outlives the session; nowhere when null.
    ConnectionSettings(SettingsWriter& file, std::shared_ptr<ProxyPasswordStore> secrets);

    // What the file holds; a missing key, or one that does not read, gives the default.
    ConnectionOptions Load() const;
    // Writes only the keys whose values differ from what the file holds. A password in the
    // proxy URL is kept apart from it; a new URL without one forgets the old one.
    void Save(const ConnectionOptions& chosen);
    // The options for a job, with the proxy password put back: the one known in this session,
    // else the stored one, else the one asked for (then kept for the session). None when the
    // question got no answer. Throws ConnectionOptionsError.
    std::optional<ConnectionOptions> ForJob(const PasswordQuestion& askPassword);
    // The options a resumed job recorded (its proxy URL without password), with the password
    // put back as for a new job: the known one when it is the chosen proxy's, else the one asked
    // for. None when the question got no answer.
    std::optional<ConnectionOptions> ForResumedJob(ConnectionOptions recorded,
                                                   const PasswordQuestion& askPassword);
    // The proxy chosen, for the program's own requests (update check, feedback): with the
    // password this session or the secret store knows, never asked for.
    ProxyRoute ProxyForOwnRequests();
    // The file's keys go with the file; the password is forgotten here.
    void ForgetPassword();

private:
    void KeepPassword(const std::string& password);
    // options with the password of the proxy URL's user put back: known for the chosen URL
    // (options read from the settings are the chosen ones), else asked for and kept for the
    // session when it is the chosen URL's. None when the question got no answer.
    std::optional<ConnectionOptions> WithPassword(ConnectionOptions options,
                                                  const PasswordQuestion& askPassword,
                                                  bool fromSettings);
    std::optional<std::string> KnownPassword();

    SettingsWriter& m_file;
    std::shared_ptr<ProxyPasswordStore> m_secrets;
    std::optional<std::string> m_sessionPassword;
};

} // namespace zelmora
