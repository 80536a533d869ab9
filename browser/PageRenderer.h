// What a program without a window needs of the embedded browser: pages rendered on request, from
// a thread of its own. No Qt type appears here, so the command line can use the module through
// dlopen without linking Qt.
#pragma once

#include "BrowserConnection.h"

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
    // Why the page's document could not be had, in one line ("HTTP 404", a network error, a
    // renderer that ended, the wait limit); empty when it rendered.
    std::string Failure;
};

struct RenderTiming
{
    // Counted from the navigation request; a page not rendered by then fails.
    std::chrono::milliseconds WaitLimit{60000};
    // A search page: after its load, for the images its scripts add late.
    std::chrono::milliseconds LazyLoad{2000};
    // A crawled page is quiet once its document has not changed for this long, no request of
    // it is in flight and none of its timers is due before the quiet cap.
    std::chrono::milliseconds Quiet{500};
    // Waiting for a crawled page to be quiet ends after this long in any case.
    std::chrono::milliseconds QuietCap{10000};
    // After a scroll step, for what the page loads on scrolling: its document unchanged for
    // this long, at most for ScrollStepCap.
    std::chrono::milliseconds ScrollQuiet{150};
    std::chrono::milliseconds ScrollStepCap{1000};
    // An endless page is scrolled this often at most.
    int MaxScrollSteps = 50;
};

// How a page is rendered.
enum class RenderMode
{
    // The result page of a search: its load end, whatever the outcome, then the lazy-load delay.
    SearchPage,
    // A page of a crawl: its load end, quiet, scrolled to its end (every scrolling box too),
    // quiet again. A document that failed gives nothing but its failure.
    CrawledPage
};

class PageRenderer
{
public:
    virtual ~PageRenderer() = default;

    // Called from a worker thread; blocks. Loads url, with referer as its Referer unless that is
    // empty, and gives what the page shows, or why it failed. Nothing when stopAsked turned true
    // first; the load is stopped then, as it is when the wait limit passes.
    virtual std::optional<RenderedPage> Render(const std::string& url, RenderMode mode,
                                               const std::string& referer,
                                               const std::function<bool()>& stopAsked) = 0;

    // For the renders that follow, from the same thread as Render; returns once the cookies are
    // in the profile. Gives why the browser cannot follow the connection, or "" when it does: the
    // engine keeps the proxy it started with.
    virtual std::string Connect(const BrowserConnection& connection) = 0;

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
    // The browser's own diagnostics and the pages' console messages on standard error.
    bool Verbose = false;
    // The proxy of every load; none for the engine's own choice.
    std::optional<ProxyAddress> Proxy;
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
