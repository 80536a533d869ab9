#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// What is written to a file, kept in memory while it stays within a limit: the checks of a
// finished picture then read it from memory rather than from the file.
class HeldContent
{
public:
    // A limit of 0 keeps nothing but the content of an empty file. buffer, emptied, holds the
    // copy: one given back by an earlier file spares the allocator.
    explicit HeldContent(std::size_t limit = 0, std::string buffer = {});

    // Whether the content is still whole with data; once over the limit, what was held before
    // stays in Held() and nothing more is kept.
    bool Append(std::string_view data);

    std::string_view Held() const noexcept { return m_bytes; }

    // Forgets what was held, for the content to come again from its start.
    void Clear() noexcept;

    // The buffer, emptied, for another file's content.
    std::string TakeBuffer();

    // The whole content, unless it went over the limit.
    std::optional<std::string_view> Whole() const;

private:
    std::size_t m_limit;
    bool m_overLimit = false;
    std::string m_bytes;
};

} // namespace zelmora
