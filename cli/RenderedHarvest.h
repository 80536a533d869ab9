// The browser path of a job without a window: pages rendered by the browser module, their image
// sources listed and saved by this process, one after the other.
#pragma once

#include "BrowserHarvest.h"
#include "CrawlJob.h"
#include "ImageSourceHarvest.h"
#include "PageRenderer.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zelmora {

class CrawlEvents;
class CrawlState;

class RenderedHarvest final : public BrowserHarvest
{
public:
    // job.DownloadFolder must be given, whatever job.DownloadToFolder says: the browser's pictures
    // are always saved. waitLimit: counted from each navigation request, it ends the rendering
    // and the harvest.
    RenderedHarvest(const CrawlJob& job, CrawlState& state, CrawlEvents& events,
                    PageRenderer& renderer,
                    std::chrono::milliseconds waitLimit = RenderTiming{}.WaitLimit);

    // The search page of a query job: every source is listed and saved, repeats too.
    void DownloadImagesWithEdge(const std::string& url) override;

    // One page of a URL job, scrolled to its end: a source already in the image list is neither
    // listed nor saved again. Gives the page's links; none when it was not rendered.
    std::vector<std::string> HarvestRenderedPage(const std::string& url) override;

private:
    std::optional<RenderedPage> Render(const std::string& url, bool scroll);
    void HarvestSources(const std::vector<std::string>& sources, bool onceAJob);
    bool TimeIsUp() const;

    const CrawlJob& m_job;
    CrawlState& m_state;
    CrawlEvents& m_events;
    PageRenderer& m_renderer;
    std::chrono::milliseconds m_waitLimit;
    std::chrono::steady_clock::time_point m_deadline;
    ImageSourceHarvest m_sources;
};

} // namespace zelmora
