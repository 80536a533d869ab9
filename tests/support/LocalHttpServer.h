// An HTTP or HTTPS server on a loopback address (127.0.0.1 unless chosen), in the test's own
// process, with a port the system picks or the test asks for. Routes are registered on Routes()
// before Start(); handlers that must hang (a stalled server) wait in Pause(), which returns early
// once the server is stopping.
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

// A server certificate with its private key.
struct TlsIdentity
{
    std::shared_ptr<X509> Certificate;
    std::shared_ptr<EVP_PKEY> Key;
};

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

    // address: any IPv4 loopback address, e.g. 127.1.0.1 or 127.0.0.2 for a second host.
    explicit LocalHttpServer(Security security = Security::Plain,
                             std::string address = "127.0.0.1");
    explicit LocalHttpServer(std::string address)
        : LocalHttpServer(Security::Plain, std::move(address))
    {}
    // An HTTPS server that shows the given certificate.
    explicit LocalHttpServer(const TlsIdentity& identity, std::string address = "127.0.0.1");
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    httplib::Server& Routes() { return *m_server; }
    // Listens on a port the system picks.
    void Start();
    // Listens on the given port; false when it cannot be bound there (another listener has it).
    bool TryStart(int port);

    const std::string& Address() const { return m_address; }
    int Port() const { return m_port; }

    // "http://ADDRESS:PORT" + path (https for a TLS server).
    std::string Url(std::string_view path) const;

    // Waits for the given time or until the server stops; false when it is stopping.
    bool Pause(std::chrono::milliseconds duration);

    // For a handler that must hold its response until the test lets it go: waits until Release(),
    // the server stops or the timeout ends; true only when released.
    bool HoldUntilReleased(std::chrono::milliseconds timeout);
    void Release();

    // Waits until a request for target has arrived (its handler may still be running); false when
    // none came within the timeout.
    bool WaitForRequest(std::string_view target, std::chrono::milliseconds timeout) const;

    std::vector<SeenRequest> Requests() const;
    std::size_t RequestCount() const;
    // The targets of the requests, in order of arrival.
    std::vector<std::string> Targets() const;

private:
    LocalHttpServer(std::unique_ptr<httplib::Server> server, std::string scheme,
                    std::string address);
    void Listen();

    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme;
    std::string m_address;
    // Set by Start on the test's thread, read by handlers of other servers that link to this one.
    std::atomic<int> m_port{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    // Told of every request, of Release() and of the stop.
    mutable std::condition_variable m_changed;
    bool m_stopRequested = false;
    bool m_released = false;
    std::vector<SeenRequest> m_requests;
};

} // namespace zelmora::testing
