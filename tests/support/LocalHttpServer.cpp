#include "LocalHttpServer.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdexcept>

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

} // namespace

LocalHttpServer::LocalHttpServer(Security security)
    : m_server(security == Security::SelfSignedTls ? MakeSelfSignedServer()
                                                   : std::make_unique<httplib::Server>()),
      m_scheme(security == Security::SelfSignedTls ? "https" : "http")
{
    m_server->set_tcp_nodelay(true);
    m_server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back({request.method, request.target, request.version, request.headers});
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_stopping.notify_all();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

void LocalHttpServer::Start()
{
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind a test server to 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() is only heard once the accept loop runs.
    while (!m_server->is_running())
        std::this_thread::yield();
}

std::string LocalHttpServer::Url(std::string_view path) const
{
    return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

bool LocalHttpServer::Pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return !m_stopping.wait_for(lock, duration, [this] { return m_stopRequested; });
}

std::vector<SeenRequest> LocalHttpServer::Requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

} // namespace zelmora::testing
