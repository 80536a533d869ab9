#pragma once

#include <string>

namespace zelmora {

// The browser path of a query job, supplied by a front end that has an embedded browser.
class BrowserHarvest
{
public:
    virtual ~BrowserHarvest() = default;

    // Called on the worker's thread; returns once the rendered page's images are taken, or after
    // the harvest's time limit.
    virtual void DownloadImagesWithEdge(const std::string& url) = 0;
};

} // namespace zelmora
