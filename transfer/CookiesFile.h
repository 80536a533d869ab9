#pragma once

#include <stdexcept>
#include <string>

namespace zelmora {

// A cookies file that cannot be used; the message names the file and, for a line that does not
// parse, its number.
class CookiesFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads the whole file as the Netscape cookie format that browsers' export add-ons, curl and wget
// write: per line a domain, TRUE or FALSE, a path, TRUE or FALSE, an expiry in seconds, a name
// and a value, separated by tabs. Blank lines and lines starting with "#" are comments, except
// for the "#HttpOnly_" prefix of a domain. Throws CookiesFileError when the file cannot be read
// or a line does not parse. Gives the number of cookies.
std::size_t CheckCookiesFile(const std::string& path);

} // namespace zelmora
