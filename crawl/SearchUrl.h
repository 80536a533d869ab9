#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// The search page of one engine (item index 0..6 of the engine list) for an encoded query;
// nothing for an index outside the list. The Creative Commons form exists for Google only.
std::optional<std::string> BuildSearchUrl(int engineIndex, std::string_view encodedQuery,
                                          bool creativeCommons);

// A query as query-string text: unreserved characters kept, a space as "+", everything else as
// "%XX" of its UTF-8 bytes with upper-case digits.
std::string EncodeQuery(std::string_view text);

} // namespace zelmora
