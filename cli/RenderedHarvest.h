// The browser path of a job without a window: pages rendered by the browser module, their image
// sources listed and saved by this process, one after the other.
#pragma once

#include "BrowserHarvest.h"
#include "CrawlJob.h"
#include "HttpFetcher.h"
#include "ImageCheckSettings.h"
#include "PageRenderer.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zelmora {

class CrawlEvents;
class CrawlState;
class ImageChecks;

class RenderedHarvest final : public BrowserHarvest
{
public:
    // job.DownloadFolder must be given, whatever job.DownloadToFolder says: the browser's pictures
    // are always saved. waitLimit: counted from each navigation request, it ends the rendering
    // and the harvest.
    RenderedHarvest(const CrawlJob& job, CrawlState& state, CrawlEvents& events,
                    PageRenderer& renderer,
                    std::chrono::milliseconds waitLimit = RenderTiming{}.WaitLimit);
    ~RenderedHarvest() override;

    // The search page of a query job: every source is listed and saved, repeats too.
    void DownloadImagesWithEdge(const std::string& url) override;

    // One page of a URL job, scrolled to its end: a source already in the image list is neither
    // listed nor saved again. Gives the page's links; none when it was not rendered.
    std::vector<std::string> HarvestUrlPage(const std::string& url);

private:
    enum class Repeats
    {
        Listed,
        Skipped
    };

    std::optional<RenderedPage> Render(const std::string& url, bool scroll);
    void HarvestSources(const std::vector<std::string>& sources, Repeats repeats);
    // Lists the source; false when it is a repeat to skip.
    bool List(const std::string& listed, Repeats repeats);
    void Save(const std::string& source, std::size_t index, const std::string& listed);
    std::string SaveInline(const std::string& source, std::size_t index);
    bool TimeIsUp() const;
    ImageChecks& Checks();

    const CrawlJob& m_job;
    CrawlState& m_state;
    CrawlEvents& m_events;
    PageRenderer& m_renderer;
    std::chrono::milliseconds m_waitLimit;
    std::chrono::steady_clock::time_point m_deadline;
    ImageDownloadSettings m_downloadSettings;
    ImageCheckSettings m_checkSettings;
    // Made when first needed; none when the job checks nothing.
    std::unique_ptr<ImageChecks> m_checks;
};

} // namespace zelmora
