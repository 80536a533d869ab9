// The scripts run in a rendered page, shared by the window's harvest and the command line's
// renderer. Each gives its value as JSON.
#pragma once

namespace zelmora {

// The sources of the page's images, in document order.
inline constexpr char ImageSourceScript[] =
    "Array.from(document.querySelectorAll(\"img\")).map(img => img.src).filter(src => "
    "src.startsWith(\"http\") || src.startsWith(\"data:image\"));";

// The links of the page: the address of every a element as the document resolves it (an SVG
// link's is no text and is left out).
inline constexpr char PageLinkScript[] =
    "Array.from(document.querySelectorAll(\"a[href]\")).map(a => a.href)"
    ".filter(href => typeof href === \"string\");";

// Scrolls one screen further down unless the page's end is in view; true at the end. A page
// that does not move counts as ended.
inline constexpr char ScrollStepScript[] =
    "(() => { const before = window.scrollY;"
    " const height = (document.scrollingElement || document.documentElement).scrollHeight;"
    " if (Math.ceil(before + window.innerHeight) >= height) return true;"
    " window.scrollTo({top: before + window.innerHeight, behavior: \"instant\"});"
    " return window.scrollY === before; })()";

} // namespace zelmora
