// Inline pictures (data URIs) that the browser harvest finds in a rendered page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelmora {

// "img_" + index + the extension the data URI names.
std::string DataImageFileName(std::string_view source, std::size_t index);

// What follows the first "," of a data URI; the whole source when it has none.
std::string_view DataImagePayload(std::string_view source);

// Base64 with the standard alphabet. Every other character is skipped, "=" and line breaks
// included. A last group of 2 or 3 characters gives 1 or 2 bytes; a single one adds nothing.
std::string DecodeSkippingBase64(std::string_view text);

// Writes the decoded picture into folder under its file name, made unique with " (n)" like
// downloads, and gives the path written. Throws TransferError when the file cannot be made.
std::string SaveInlineImage(std::string_view source, std::size_t index, const std::string& folder);

} // namespace zelmora
