#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// A copy of what is written to a file, kept while it stays within a limit: the checks of a
// finished picture then read it from memory rather than from the file.
class HeldContent
{
public:
    // A limit of 0 keeps nothing but the content of an empty file.
    explicit HeldContent(std::size_t limit = 0) : m_limit(limit) {}

    void Append(std::string_view data);

    // The whole content, unless it went over the limit.
    std::optional<std::string_view> Whole() const;

private:
    std::size_t m_limit;
    bool m_overLimit = false;
    std::string m_bytes;
};

} // namespace zelmora
