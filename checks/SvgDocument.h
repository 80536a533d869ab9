#pragma once

#include <string_view>

namespace zelmora {

// Whether the text is an XML document whose root element is svg, with or without a namespace
// prefix, in UTF-8 or, after its byte-order mark, UTF-16. Only the prolog is read, and entities and
// DTDs are never expanded, so an entity bomb costs one pass over the text.
bool IsSvgDocument(std::string_view text);

} // namespace zelmora
