// The one way the program talks to its maker's endpoints: a form posted over HTTPS, once more
// over plain HTTP when that fails.
#pragma once

#include "MakerSite.h"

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

// Posts lines "name=value" as a form to url and gives the reply text. Throws MakerRequestError.
std::string PostForm(std::string_view url, const std::vector<std::string>& lines,
                     std::int32_t timeoutMs);

// PostForm to "https://" + host + path, and when that fails in any way, once more to
// "http://" + host + path. Throws MakerRequestError when both fail.
std::string MakerRequest(std::string_view path, const std::vector<std::string>& lines,
                         std::int32_t timeoutMs, std::string_view host = MakerWebHost);

// A reply split into lines at CR, LF or CR LF.
std::vector<std::string> ReplyLines(std::string_view reply);

// The text between "<tag>" and "</tag>" when the line is exactly that; "" otherwise.
std::string TagValue(std::string_view line, std::string_view tag);

} // namespace zelmora
