#pragma once

#include <string>
#include <vector>

namespace zelmora {

// What came of a page of a URL job rendered in the browser.
struct RenderedPageOutcome
{
    // The address of every link of the page as the document resolves it.
    std::vector<std::string> Links;
    // Why the page could not be rendered, in one line; empty when it was.
    std::string Failure;
};

// The browser path, supplied by a front end that has an embedded browser.
class BrowserHarvest
{
public:
    virtual ~BrowserHarvest() = default;

    // The search page of a query job. Called on the worker's thread; returns once the rendered
    // page's images are taken, or after the harvest's time limit. Gives why the page failed,
    // where the front end tells; empty otherwise.
    virtual std::string DownloadImagesWithEdge(const std::string& url) = 0;

    // One page of a URL job, rendered and scrolled to its end; its images are taken like the
    // search page's, each source once a job. referer is the page that linked it, when the job
    // sends referrers; "" for a start URL. Called on the worker's thread; a page that failed or
    // was stopped gives no links.
    virtual RenderedPageOutcome HarvestRenderedPage(const std::string& url,
                                                    const std::string& referer) = 0;
};

} // namespace zelmora
