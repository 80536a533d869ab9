// The form in which a URL goes on the wire, the way browsers send it.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// Drops the fragment and any user information, and percent-encodes blanks, control characters
// and the bytes of non-ASCII characters after the host; existing escapes and everything else
// stay as they are. The URL kept for names and lists is never this one.
std::string WireUrl(std::string_view url);

} // namespace zelmora
