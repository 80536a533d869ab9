#pragma once

#include "ImageFormat.h"

#include <memory>
#include <string_view>

struct magic_set;

namespace zelmora {

// Tells which picture format a file's first bytes hold: by its signature, else from the system's
// file type database (libmagic); an SVG by its root element. One thread at a time.
class ImageContentType
{
public:
    // Throws std::runtime_error when the file type database cannot be loaded.
    ImageContentType();
    ~ImageContentType();
    ImageContentType(ImageContentType&&) noexcept;
    ImageContentType& operator=(ImageContentType&&) noexcept;

    ImageFormat FormatOf(std::string_view head) const;

private:
    struct CookieClose
    {
        void operator()(magic_set* cookie) const;
    };
    std::unique_ptr<magic_set, CookieClose> m_cookie;
};

} // namespace zelmora
