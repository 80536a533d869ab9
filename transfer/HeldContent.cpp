/*
 * Collects content up to a fixed limit; one flag, m_overLimit, separates a whole copy from a
 * partial one and stays set until Clear.
 */
#include "HeldContent.h"

#include <algorithm>
#include <utility>

namespace zelmora {
namespace {

// Most pictures of a page fit; a larger one grows the copy as it comes.
constexpr std::size_t UsualPictureSize = 16 * 1024;

} // namespace

HeldContent::HeldContent(std::size_t limit, std::string buffer)
    : m_limit(limit), m_bytes(std::move(buffer))
{
    m_bytes.clear();
    m_bytes.reserve(std::min(limit, UsualPictureSize));
}

bool HeldContent::Append(std::string_view data)
{
    if (m_overLimit)
        return false;
    // The held size never exceeds the limit, so the subtraction cannot wrap. With a limit of 10
    // and 8 held, 2 more bytes fit; 3 are refused entirely.
    if (data.size() > m_limit - m_bytes.size()) {
        m_overLimit = true;
        return false;
    }
    m_bytes.append(data);
    return true;
}

void HeldContent::Clear() noexcept
{
    m_bytes.clear();
    m_overLimit = false;
}

std::string HeldContent::TakeBuffer()
{
    std::string buffer = std::move(m_bytes);
    buffer.clear();
    m_bytes = std::string();
    // Without its buffer the copy is no longer whole, so Append and Whole refuse until Clear.
    m_overLimit = true;
    return buffer;
}

std::optional<std::string_view> HeldContent::Whole() const
{
    if (m_overLimit)
        return std::nullopt;
    return m_bytes;
}

} // namespace zelmora
