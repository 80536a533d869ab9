// A site of pages that only a browser harvests fully: pictures that come late, on scrolling, in
// boxes or across a wide page, and pages that fight back with dialogs, windows, downloads,
// moves of their own, failures and a renderer that dies. Each case is a URL job that every front
// end rendering pages must end with the same pages, failures and files.
#pragma once

#include "LocalHttpServer.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zelmora::testing {

struct RenderedSiteCase
{
    std::string Name;
    // Paths on the site, or whole URLs.
    std::vector<std::string> Start;
    // The pages the job starts, in order.
    std::vector<std::string> Visited;
    // The pages told as failed, with the start of their reason.
    std::map<std::string, std::string> Failed;
    // The files of the image folder, with their bytes.
    std::map<std::string, std::string> Files;
};

// What a front end made of a case's job.
struct RenderedSiteOutcome
{
    std::vector<std::string> Visited;
    std::map<std::string, std::string> Failed;
    std::map<std::string, std::string> Files;
};

class RenderedSite
{
public:
    // Serves the site on a server of its own on 127.0.0.1.
    RenderedSite();
    ~RenderedSite();

    // A full URL for a path of the site.
    std::string Url(const std::string& path) const;
    std::vector<RenderedSiteCase> Cases() const;

    // Short enough for tests: the site's timers fire after about a second and a half.
    static constexpr std::chrono::milliseconds WaitLimit{8000};
    static constexpr std::chrono::milliseconds QuietCap{3000};

    // What a front end must make of the case, with whole URLs.
    RenderedSiteOutcome Expected(const RenderedSiteCase& test) const;
    // outcome with each failure's reason cut to the start the case expects, where it has it.
    RenderedSiteOutcome Comparable(const RenderedSiteCase& test, RenderedSiteOutcome outcome) const;

    // Whether a page opened a window of its own that loaded.
    bool AWindowWasOpened() const;

    // The bytes the site serves for a picture.
    static std::string PictureBytes(const std::string& name);

private:
    std::unique_ptr<LocalHttpServer> m_server;
    std::string m_refusedUrl;
};

// Ends the browser's page renderers among this process's descendants; gives how many.
int KillPageRenderers();

} // namespace zelmora::testing
