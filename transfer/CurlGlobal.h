// libcurl's process-wide set-up: every front end's main creates one before any thread starts.
#pragma once

namespace zelmora {

class CurlGlobal
{
public:
    CurlGlobal();
    ~CurlGlobal();
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

} // namespace zelmora
