// What a program without a window needs of the embedded browser: pages rendered on request, from
// a thread of its own. No Qt type appears here, so the command line can use the module through
// dlopen without linking Qt.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelmora {

// What a rendered page shows, in document order.
struct RenderedPage
{
    // The resolved src of each img element that begins with "http" or "data:image".
    std::vector<std::string> ImageSources;
    // The resolved href of each a element that has one.
    std::vector<std::string> Links;
};

struct RenderTiming
{
    // Counted from the navigation request; a page not rendered by then gives nothing.
    std::chrono::milliseconds WaitLimit{60000};
    // After the page has loaded, for the images its scripts add late.
    std::chrono::milliseconds LazyLoad{2000};
    // Between two scroll steps, for the images that appear on scrolling.
    std::chrono::milliseconds ScrollStep{300};
    // An endless page is scrolled this often at most.
    int MaxScrollSteps = 50;
};

class PageRenderer
{
public:
    virtual ~PageRenderer() = default;

    // Called from a worker thread; blocks. Loads url, waits for the load and the lazy-load delay,
    // scrolls to the page's end in steps when scroll is set, then gives what the page shows.
    // Nothing when the page did not finish within the wait limit or stopAsked turned true; the
    // load is stopped then.
    virtual std::optional<RenderedPage> Render(const std::string& url, bool scroll,
                                               const std::function<bool()>& stopAsked) = 0;

    // For the renders that follow; from the same thread as Render.
    virtual void SetTiming(const RenderTiming& timing) = 0;
};

// How the module is asked to host a renderer.
struct RendererHostRequest
{
    // The browser profile's folder; created when missing.
    std::string DataFolder;
    // The offscreen platform even where there is a display.
    bool Offscreen = false;
    RenderTiming Timing;
    // Runs on a thread of its own while the calling thread serves the browser; its result is
    // the host's.
    int (*Work)(PageRenderer& renderer, void* context) = nullptr;
    void* Context = nullptr;
};

} // namespace zelmora

extern "C" {
// Makes the toolkit's application on the calling thread, which must be the process's main thread
// and must not have made one yet, and a hidden browser; runs request's Work and gives its result
// in workResult. Returns true when Work ran; otherwise false with the reason in error.
using ZelmoraRunWithRendererFunction = bool (*)(const zelmora::RendererHostRequest& request,
                                                int& workResult, std::string& error);
}

namespace zelmora {
inline constexpr char RunWithRendererEntryPoint[] = "zelmora_run_with_renderer";
} // namespace zelmora
