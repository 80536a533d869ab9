#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelmora {

class InvalidMaskError : public std::runtime_error
{
public:
    // position counts from 1, in UTF-16 code units of the mask.
    InvalidMaskError(std::string_view mask, std::size_t position);

    std::size_t Position() const noexcept { return m_position; }

private:
    std::size_t m_position;
};

// A wildcard mask read once and matched against many URLs.
class IgnoreMask
{
public:
    // Throws InvalidMaskError.
    explicit IgnoreMask(std::string_view mask);
    ~IgnoreMask();
    IgnoreMask(IgnoreMask&&) noexcept;
    IgnoreMask& operator=(IgnoreMask&&) noexcept;

    bool Matches(std::string_view url) const;

private:
    struct Compiled;
    std::unique_ptr<const Compiled> m_compiled;
};

// True when the whole url fits the whole wildcard mask: "*" any run, "?" one character, "[set]"
// and "[!set]" one character with "x-y" ranges; ASCII letters match in either case. Throws
// InvalidMaskError for a malformed mask or one with more than 30 runs of "*".
bool MatchesIgnoreMask(std::string_view url, std::string_view mask);

} // namespace zelmora
