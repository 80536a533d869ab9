#include "MakerRequest.h"

namespace zelmora {

std::string PostForm(std::string_view, const std::vector<std::string>&, std::int32_t)
{
    throw MakerRequestError("not yet");
}

std::string MakerRequest(std::string_view path, const std::vector<std::string>& lines,
                         std::int32_t timeoutMs, std::string_view host)
{
    return PostForm("https://" + std::string(host) + std::string(path), lines, timeoutMs);
}

std::vector<std::string> ReplyLines(std::string_view)
{
    return {};
}

std::string TagValue(std::string_view, std::string_view)
{
    return {};
}

} // namespace zelmora
