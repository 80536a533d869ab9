// A real HTTP proxy for the tests: tinyproxy from Debian's packages, started on a loopback port
// the system picked and stopped with the object. Requests it forwards carry its Via header.
#pragma once

#include "TemporaryFolder.h"
#include "WaitUntil.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zelmora::testing {

class TinyProxy
{
public:
    // user and password: the login the proxy asks for; none without them.
    explicit TinyProxy(std::string user = {}, std::string password = {})
        : m_login(user.empty() ? std::string() : "BasicAuth " + user + " " + password + "\n")
    {
        // The port is picked free, then bound by the proxy: another program may take it between,
        // so a start that fails is tried again on another.
        for (int attempt = 0; attempt < 5 && m_pid == 0; ++attempt)
            TryStart(FreePort());
        if (m_pid == 0)
            throw std::runtime_error("tinyproxy could not be started (is it installed?)");
    }
    ~TinyProxy() { Stop(); }
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    static int FreePort()
    {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        close(probe);
        return ntohs(address.sin_port);
    }

    static bool Accepts(int port)
    {
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool connected =
            connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(client);
        return connected;
    }

    bool IsRunning()
    {
        if (m_pid != 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = 0;
        return m_pid != 0;
    }

    void TryStart(int port)
    {
        const std::string config = (m_folder.Path() / "tinyproxy.conf").string();
        m_folder.Write("tinyproxy.conf", "Port " + std::to_string(port) +
                                             "\nListen 127.0.0.1\nTimeout 60\nMaxClients 64\n"
                                             "Allow 127.0.0.1\nLogLevel Critical\n" +
                                             m_login);
        const char* arguments[] = {"tinyproxy", "-d", "-c", config.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "tinyproxy", nullptr, nullptr, const_cast<char**>(arguments),
                         environ) != 0)
            return;
        m_pid = pid;
        m_port = port;
        WaitUntil([&] { return !IsRunning() || Accepts(port); }, std::chrono::seconds(30));
        if (!IsRunning() || !Accepts(port))
            Stop();
    }

    void Stop()
    {
        if (m_pid == 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

    std::string m_login;
    TemporaryFolder m_folder;
    pid_t m_pid = 0;
    int m_port = 0;
};

} // namespace zelmora::testing
