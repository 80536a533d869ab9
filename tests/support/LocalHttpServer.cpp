#include "LocalHttpServer.h"

#include <algorithm>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <sys/socket.h>

namespace zelmora::testing {
namespace {

struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertificateDeleter
{
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};

// A certificate for 127.0.0.1 that nobody vouches for: every client that verifies must refuse it.
std::unique_ptr<httplib::Server> MakeSelfSignedServer()
{
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertificateDeleter> certificate(X509_new());
    if (!key || !certificate)
        throw std::runtime_error("cannot make a test certificate");
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign the test certificate");
    // The server keeps its own references.
    return std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
}

// Without SO_REUSEPORT (the library's default), binding a port another listener holds on the
// same address fails instead of sharing its connections.
void ExclusiveSocketOptions(socket_t socket)
{
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

} // namespace

LocalHttpServer::LocalHttpServer(Security security, std::string address)
    : LocalHttpServer(security == Security::SelfSignedTls ? MakeSelfSignedServer()
                                                          : std::make_unique<httplib::Server>(),
                      security == Security::SelfSignedTls ? "https" : "http", std::move(address))
{}

LocalHttpServer::LocalHttpServer(const TlsIdentity& identity, std::string address)
    : LocalHttpServer(
          std::make_unique<httplib::SSLServer>(identity.Certificate.get(), identity.Key.get()),
          "https", std::move(address))
{}

LocalHttpServer::LocalHttpServer(std::unique_ptr<httplib::Server> server, std::string scheme,
                                 std::string address)
    : m_server(std::move(server)), m_scheme(std::move(scheme)), m_address(std::move(address))
{
    m_server->set_tcp_nodelay(true);
    m_server->set_socket_options(ExclusiveSocketOptions);
    m_server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(
                {request.method, request.target, request.version, request.headers});
        }
        m_changed.notify_all();
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

void LocalHttpServer::Start()
{
    m_port = m_server->bind_to_any_port(m_address);
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a test server to " + m_address);
    Listen();
}

bool LocalHttpServer::TryStart(int port)
{
    if (!m_server->bind_to_port(m_address, port))
        return false;
    m_port = port;
    Listen();
    return true;
}

void LocalHttpServer::Listen()
{
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() is only heard once the accept loop runs.
    while (!m_server->is_running())
        std::this_thread::yield();
}

std::string LocalHttpServer::Url(std::string_view path) const
{
    return m_scheme + "://" + m_address + ":" + std::to_string(m_port) + std::string(path);
}

bool LocalHttpServer::Pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, duration, [this] { return m_stopRequested; });
}

bool LocalHttpServer::HoldUntilReleased(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [this] { return m_released || m_stopRequested; });
    return m_released && !m_stopRequested;
}

void LocalHttpServer::Release()
{
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

bool LocalHttpServer::WaitForRequest(std::string_view target,
                                     std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this, target] {
        return std::any_of(m_requests.begin(), m_requests.end(),
                           [target](const SeenRequest& seen) { return seen.Target == target; });
    });
}

std::vector<SeenRequest> LocalHttpServer::Requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t LocalHttpServer::RequestCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests.size();
}

std::vector<std::string> LocalHttpServer::Targets() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> targets;
    for (const SeenRequest& seen : m_requests)
        targets.push_back(seen.Target);
    return targets;
}

} // namespace zelmora::testing
