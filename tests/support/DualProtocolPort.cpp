/*
 * Relays bytes unchanged between clients and one of two local servers, with one thread that
 * accepts and one more per connection. Each relay picks its server from the client's first byte,
 * connects, then copies both ways until a side closes or fails. The waits for traffic are polls
 * that also watch the stop pipe. Nothing is written to that pipe, so closing its write end wakes
 * them all and keeps them awake, which lets the destructor join the threads.
 */
#include "DualProtocolPort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zelmora::testing {
namespace {

// The first byte of a TLS handshake record.
constexpr unsigned char TlsHandshake = 0x16;

sockaddr_in LoopbackAddress(const std::string& address, int port)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + address);
    return socketAddress;
}

// Waits until fd is ready for events or the stop pipe is readable; false when stopping or on error.
bool WaitFor(int fd, short events, int stopFd)
{
    // poll reports hang-ups and errors even where they were not asked for, so the closed write end
    // shows as non-zero revents on the stop pipe. Stopping wins when both descriptors are ready.
    pollfd watched[] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && watched[1].revents == 0 && watched[0].revents != 0;
    }
}

bool SendAll(int fd, const char* data, std::size_t size, int stopFd)
{
    while (size > 0) {
        // MSG_DONTWAIT keeps a full send buffer from blocking here, where the stop pipe is not
        // watched; WaitFor does the waiting instead. MSG_NOSIGNAL makes a vanished peer an error
        // return rather than a SIGPIPE, which by default ends the process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, stopFd))
                return false;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        // send may take only a part: if 10000 of 16384 bytes went out, the next round offers the
        // other 6384.
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Moves what from has to offer over to to; false when from has closed or either side failed.
bool Pass(int from, int to, int stopFd)
{
    char buffer[16384];
    const ssize_t received = ::recv(from, buffer, sizeof buffer, 0);
    // Nothing was read, so the relay goes back to its poll rather than ending.
    if (received < 0 && errno == EINTR)
        return true;
    return received > 0 && SendAll(to, buffer, static_cast<std::size_t>(received), stopFd);
}

} // namespace

DualProtocolPort::DualProtocolPort(const LocalHttpServer& secure, const LocalHttpServer& plain)
    : m_address(secure.Address()), m_securePort(secure.Port()), m_plainPort(plain.Port())
{
    if (plain.Address() != m_address)
        throw std::runtime_error("both servers must listen on one address");
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(m_address, 0);
    socklen_t length = sizeof address;
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run for an object whose constructor throws, so the descriptors
        // are closed here. m_listener is negative if socket itself failed.
        for (const int fd : {m_listener, m_stopPipe[0], m_stopPipe[1]})
            if (fd >= 0)
                ::close(fd);
        throw std::runtime_error("cannot listen on " + m_address);
    }
    // The socket was bound to port 0, so the number the system picked is known only from
    // getsockname.
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { AcceptConnections(); });
}

DualProtocolPort::~DualProtocolPort()
{
    ::close(m_stopPipe[1]);
    m_acceptor.join();
    for (std::thread& relay : m_relays)
        relay.join();
    ::close(m_listener);
    ::close(m_stopPipe[0]);
}

std::string DualProtocolPort::Host() const
{
    return m_address + ":" + std::to_string(m_port);
}

void DualProtocolPort::AcceptConnections()
{
    while (WaitFor(m_listener, POLLIN, m_stopPipe[0])) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            m_relays.emplace_back([this, client] { Relay(client); });
    }
}

void DualProtocolPort::Relay(int client) const
{
    const int server = ConnectToServerFor(client);
    if (server >= 0) {
        pollfd watched[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        for (;;) {
            if (::poll(watched, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (watched[2].revents != 0)
                break;
            // Hang-ups count as well as data: Pass then forwards what is left or sees the end. One
            // side closing ends both directions.
            if (watched[0].revents != 0 && !Pass(client, server, m_stopPipe[0]))
                break;
            if (watched[1].revents != 0 && !Pass(server, client, m_stopPipe[0]))
                break;
        }
        ::close(server);
    }
    ::close(client);
}

// -1 when the client left before it said anything, or the server cannot be reached.
int DualProtocolPort::ConnectToServerFor(int client) const
{
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in the socket, so the first Pass forwards it with the rest and the
    // chosen server gets the stream from its start.
    if (!WaitFor(client, POLLIN, m_stopPipe[0]) || ::recv(client, &first, 1, MSG_PEEK) != 1)
        return -1;
    const int port = first == TlsHandshake ? m_securePort : m_plainPort;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(m_address, port);
    if (server >= 0 &&
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return server;
    if (server >= 0)
        ::close(server);
    return -1;
}

} // namespace zelmora::testing
