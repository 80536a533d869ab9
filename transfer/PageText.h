// Turns the bytes of a fetched page into text.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zelmora {

class PageDecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// UTF-8 unless a byte-order mark says otherwise (the mark is dropped); a body that is not valid
// in that encoding is decoded again from the start by its mark, or as Windows-1252 without one.
// Line ends (CR, LF, CR LF) come back as CR LF after every line; an empty body gives "".
// Throws PageDecodeError when the second decoding fails too.
std::string DecodePageText(std::string_view body);

} // namespace zelmora
