#include "HeldContent.h"

namespace zelmora {

void HeldContent::Append(std::string_view data)
{
    if (m_overLimit)
        return;
    if (data.size() > m_limit - m_bytes.size()) {
        m_overLimit = true;
        m_bytes = std::string();
        return;
    }
    m_bytes.append(data);
}

std::optional<std::string_view> HeldContent::Whole() const
{
    if (m_overLimit)
        return std::nullopt;
    return m_bytes;
}

} // namespace zelmora
