// One loopback port in front of an HTTPS server and a plain HTTP server: a connection that opens
// with a TLS handshake is passed to the first, any other to the second. So "https://" and
// "http://" before the same host and port reach different servers, as on a real web host.
#pragma once

#include "LocalHttpServer.h"

#include <string>
#include <thread>
#include <vector>

namespace zelmora::testing {

class DualProtocolPort
{
public:
    // Both servers must have been started; the port is one the system picks.
    DualProtocolPort(const LocalHttpServer& secure, const LocalHttpServer& plain);
    ~DualProtocolPort();
    DualProtocolPort(const DualProtocolPort&) = delete;
    DualProtocolPort& operator=(const DualProtocolPort&) = delete;

    // "ADDRESS:PORT", to put after either scheme.
    std::string Host() const;

private:
    void AcceptConnections();
    void Relay(int client) const;
    int ConnectToServerFor(int client) const;

    std::string m_address;
    int m_securePort = 0;
    int m_plainPort = 0;
    int m_port = 0;
    int m_listener = -1;
    // Closing the write end wakes every thread that waits: the port is stopping.
    int m_stopPipe[2] = {-1, -1};
    std::thread m_acceptor;
    // Only the acceptor adds to this; it is read once the acceptor has ended.
    std::vector<std::thread> m_relays;
};

} // namespace zelmora::testing
