// What a job knows of its folder's earlier runs and tells the folder's record as it goes.
#pragma once

#include "ImageFate.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelmora {

class JobRecord;

// An image an earlier job of the folder saved, or found smaller than its minimum file size.
struct KnownImage
{
    // Full path; empty for an image too small.
    std::string File;
    std::int64_t Bytes = 0;
};

// By image URL: the latest of each.
using KnownImages = std::unordered_map<std::string, KnownImage>;

// Where an unfinished job stood: its lists as far as its record reached.
struct ResumePoint
{
    struct ListedUrl
    {
        std::string Url;
        // The page that first linked it; "" for a start or search URL.
        std::string FoundOn;
        // The page was dealt with to its end.
        bool Done = false;
    };
    struct ListedImage
    {
        std::string Url;
        std::string Page;
        // What became of it is recorded; an image that is not was under way and is asked for
        // again.
        bool Settled = false;
        // For a settled image: what became of it, and its file's full path when saved or known.
        ImageFate Fate = ImageFate::NotDownloaded;
        std::string File;
    };

    std::vector<ListedUrl> Urls;
    std::vector<ListedImage> Images;
    // The files that images listed after the record ended took, by their ordinals: the resumed
    // job lists those images again, in the same order, and finds their files here.
    std::unordered_map<std::int64_t, std::string> FilesBeyondRecord;
};

struct JobMemory
{
    // Told everything the job does; null to record nothing.
    JobRecord* Record = nullptr;
    // Images not to ask for again while their files are there; null to ask for every one.
    const KnownImages* Known = nullptr;
    // Go on from here instead of starting afresh; null for a new job.
    const ResumePoint* Resume = nullptr;
};

} // namespace zelmora
