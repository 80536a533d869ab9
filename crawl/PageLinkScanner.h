#pragma once

#include <atomic>
#include <functional>
#include <string_view>

namespace zelmora {

// Finds the links of a page by plain text scanning: first the href attributes quoted with '"'
// and then the "<loc>" entries after the last of them; then the same with '\''. Calls onLink
// for each raw link in that order. Ends as soon as stop is seen set before a link.
// Time is linear in the size of the page.
void ScanPageLinks(std::string_view text, const std::atomic<bool>& stop,
                   const std::function<void(std::string_view link)>& onLink);

} // namespace zelmora
