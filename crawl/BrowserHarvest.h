#pragma once

#include <string>
#include <vector>

namespace zelmora {

// The browser path, supplied by a front end that has an embedded browser.
class BrowserHarvest
{
public:
    virtual ~BrowserHarvest() = default;

    // The search page of a query job. Called on the worker's thread; returns once the rendered
    // page's images are taken, or after the harvest's time limit.
    virtual void DownloadImagesWithEdge(const std::string& url) = 0;

    // One page of a URL job, rendered and scrolled to its end; its images are taken like the
    // search page's, each source once a job. Called on the worker's thread; gives the address of
    // every link of the page as the document resolves it, none when the page did not finish
    // within the harvest's time limit.
    virtual std::vector<std::string> HarvestRenderedPage(const std::string& url) = 0;
};

} // namespace zelmora
