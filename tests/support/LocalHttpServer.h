// An HTTP or HTTPS server on 127.0.0.1, in the test's own process, with a port the system picks.
// Routes are registered on Routes() before Start(); handlers that must hang (a stalled server)
// wait in Pause(), which returns early once the server is stopping.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelmora::testing {

// What the server saw of one request.
struct SeenRequest
{
    std::string Method;
    std::string Target;
    std::string Version;
    httplib::Headers Headers;
};

class LocalHttpServer
{
public:
    enum class Security
    {
        Plain,
        SelfSignedTls
    };

    explicit LocalHttpServer(Security security = Security::Plain);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& Routes() { return *m_server; }
    void Start();

    // "http://127.0.0.1:PORT" + path (https for a TLS server).
    std::string Url(std::string_view path) const;

    // Waits for the given time or until the server stops; false when it is stopping.
    bool Pause(std::chrono::milliseconds duration);

    std::vector<SeenRequest> Requests() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stopRequested = false;
    std::vector<SeenRequest> m_requests;
};

} // namespace zelmora::testing
