// The one way the program talks to its maker's endpoints: a form posted over HTTPS, once more
// over plain HTTP when that fails.
#pragma once

#include "MakerSite.h"
#include "ProxyRoute.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

// A request that brought no reply.
class MakerRequestError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The form body of the lines: each split at its first "=" (a line without one is all name),
// name and value percent-encoded from UTF-8 with ASCII letters, digits and "*-._" kept and spaces
// written as "+", the pairs joined by "&".
std::string FormBody(const std::vector<std::string>& lines);

// The reply text of a response body: decoded by the charset named in contentType (UTF-8 when
// none); Windows-1252, ISO-8859-1 and ASCII through the program's 8-bit code page.
std::string DecodeReply(std::string_view body, std::string_view contentType);

// Posts lines "name=value" as a form to url and gives the reply text. Connecting may take
// timeoutMs, and the response may stay silent for timeoutMs; the whole call ends after twice
// that. Redirects are not followed. Over HTTPS (certificate verified) any status gives its
// body; over plain HTTP a status of 400 or more is a failure. The request goes through proxy;
// by default through none, whatever the environment says. Throws MakerRequestError.
std::string PostForm(std::string_view url, const std::vector<std::string>& lines,
                     std::int32_t timeoutMs, const ProxyRoute& proxy = {});

// PostForm to "https://" + host + path, and when that fails in any way, once more to
// "http://" + host + path. Throws MakerRequestError when both fail.
std::string MakerRequest(std::string_view path, const std::vector<std::string>& lines,
                         std::int32_t timeoutMs, std::string_view host = MakerWebHost,
                         const ProxyRoute& proxy = {});

// A reply split into lines at CR, LF or CR LF.
std::vector<std::string> ReplyLines(std::string_view reply);

// The text between "<tag>" and "</tag>" when the line is exactly that; "" otherwise.
std::string TagValue(std::string_view line, std::string_view tag);

} // namespace zelmora
