#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelmora {

// A cookies file that cannot be used; the message names the file and, for a line that does not
// parse, its number.
class CookiesFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One cookie of a cookies file, as the file gives it.
struct Cookie
{
    std::string Name;
    std::string Value;
    // As written, a leading "." included, without the "#HttpOnly_" prefix.
    std::string Domain;
    // The second field: the cookie goes to the domain's subdomains too.
    bool IncludeSubdomains = false;
    std::string Path;
    bool Secure = false;
    // Seconds since the epoch; 0 for a cookie of the session.
    std::int64_t Expiry = 0;
    bool HttpOnly = false;

    bool operator==(const Cookie&) const = default;
};

// Reads the whole file as the Netscape cookie format that browsers' export add-ons, curl and wget
// write: per line a domain, TRUE or FALSE, a path, TRUE or FALSE, an expiry in seconds, a name
// and a value, separated by tabs. Blank lines and lines starting with "#" are comments, except
// for the "#HttpOnly_" prefix of a domain. Throws CookiesFileError when the file cannot be read
// or a line does not parse. Gives the cookies in the file's order.
std::vector<Cookie> ReadCookiesFile(const std::string& path);

// ReadCookiesFile for its verdict: gives the number of cookies.
std::size_t CheckCookiesFile(const std::string& path);

} // namespace zelmora
