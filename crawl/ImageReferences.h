#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

// The image references of a page, found by plain text scanning: every dot followed by one of the
// image extensions, widened to the surrounding run of URL-like text, with escaped slashes undone
// and made absolute against the page URL. Each occurrence is cut out of the text once taken, so
// later searches see the page without it. The result holds no duplicates and is sorted with the
// ASCII letters folded to lower case, stably. A stop seen before an extension or an occurrence
// ends the search; what was found until then is still returned. Time is linear in the size of
// the page for each extension.
std::vector<std::string> FindImageReferences(std::string_view text, std::string_view pageUrl,
                                             std::string_view imageExtensions,
                                             const std::atomic<bool>& stop);

// Ascending order with the ASCII letters folded to lower case, then by code point.
bool FoldedLess(std::string_view a, std::string_view b) noexcept;

} // namespace zelmora
