// The browser path over a page renderer: pages rendered by the browser module, their image
// sources listed and saved on the calling thread, one after the other. The window's URL jobs and
// the command line's jobs both harvest through it.
#pragma once

#include "BrowserHarvest.h"
#include "CrawlJob.h"
#include "ImageSourceHarvest.h"
#include "PageRenderer.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelmora {

class CrawlState;

class RenderedHarvest final : public BrowserHarvest
{
public:
    // What the harvest tells its front end, from the calling thread.
    struct Hooks
    {
        // A source listed; the image list holds it already.
        std::function<void(const std::string& entry)> ListImage;
        // An image file that stays in the folder.
        std::function<void(const std::string& entry, const std::string& file)> ImageSaved;
    };

    // job.DownloadFolder must be given, whatever job.DownloadToFolder says: the browser's pictures
    // are always saved. waitLimit: counted from each navigation request, it ends the rendering
    // and the harvest.
    RenderedHarvest(const CrawlJob& job, CrawlState& state, Hooks hooks, PageRenderer& renderer,
                    std::chrono::milliseconds waitLimit = RenderTiming{}.WaitLimit);

    // The search page of a query job: every source is listed and saved, repeats too.
    std::string DownloadImagesWithEdge(const std::string& url) override;

    // One page of a URL job, quiet and scrolled to its end: a source already in the image list
    // is neither listed nor saved again.
    RenderedPageOutcome HarvestRenderedPage(const std::string& url,
                                            const std::string& referer) override;

private:
    // The first render hands the renderer the job's connection. Throws BrowserConnectionError
    // when the browser cannot follow it, and CookiesFileError.
    std::optional<RenderedPage> Render(const std::string& url, RenderMode mode,
                                       const std::string& referer);
    void Connect();
    void HarvestSources(const std::vector<std::string>& sources, bool onceAJob,
                        const std::string& pageUrl);
    bool TimeIsUp() const;

    const CrawlJob& m_job;
    bool m_connected = false;
    CrawlState& m_state;
    PageRenderer& m_renderer;
    std::chrono::milliseconds m_waitLimit;
    std::chrono::steady_clock::time_point m_deadline;
    ImageSourceHarvest m_sources;
};

} // namespace zelmora
