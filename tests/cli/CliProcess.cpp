/*
 * Runs a program as a child process and hands a test its exit status and output. The constructor
 * builds arguments, environment and an optional pseudo-terminal before the fork, so that the child
 * only has to wire up its descriptors and call execve. Standard output goes to a file, standard
 * error to a file or to the terminal, whose text Wait collects while it polls for the end. Wait
 * and HasEnded set m_pid to -1 once they have reaped the child, and the other calls test it first,
 * so a process number that may be in use again is not signalled.
 */
#include "CliProcess.h"

#include "FileSizeLimit.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace zelmora::testing {
namespace {

namespace fs = std::filesystem;

// Variables the test sets itself; whatever the runner had for them is left out.
bool IsReplacedVariable(std::string_view entry, const std::vector<std::string>& more)
{
    for (const std::string_view name :
         {"HOME=", "XDG_CONFIG_HOME=", "LC_ALL=", "LANG=", "LANGUAGE=", "LC_NUMERIC="}) {
        if (entry.starts_with(name))
            return true;
    }
    for (const std::string& added : more) {
        // The '=' belongs to the name compared, so an added "LANG=de" replaces "LANG=..." but not
        // "LANGUAGE=...". Each added entry needs a '=': without one, npos + 1 is 0 and the empty
        // name matches every variable.
        const std::string_view name = std::string_view(added).substr(0, added.find('=') + 1);
        if (entry.starts_with(name))
            return true;
    }
    return false;
}

std::vector<std::string> ChildEnvironment(const fs::path& home,
                                          const std::vector<std::string>& more)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!IsReplacedVariable(*entry, more))
            environment.emplace_back(*entry);
    }
    // Inherited values of these names were filtered out above, so the child does not see two
    // entries for one name.
    environment.push_back("HOME=" + home.string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    environment.push_back("LC_ALL=C");
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

// The pointers lead into the strings, so texts must outlive them and stay unchanged. The null at
// the end is how execve finds the end of the list.
std::vector<char*> PointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct Terminal
{
    int Master = -1;
    int Slave = -1;
};

// A pseudo-terminal that passes bytes through unchanged, so the captured text is what the
// program wrote.
Terminal OpenTerminal(unsigned short columns)
{
    Terminal terminal;
    terminal.Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.Master < 0 || ::grantpt(terminal.Master) != 0 || ::unlockpt(terminal.Master) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    terminal.Slave = ::open(::ptsname(terminal.Master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.Slave < 0)
        throw std::runtime_error("cannot open the pseudo-terminal's slave");
    termios settings{};
    ::tcgetattr(terminal.Slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(terminal.Slave, TCSANOW, &settings);
    // The child reads its line width from this size, so it has to be set before the program
    // starts.
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    ::ioctl(terminal.Slave, TIOCSWINSZ, &size);
    ::fcntl(terminal.Master, F_SETFL, O_NONBLOCK);
    // The master no longer blocks, so DrainTerminal can read until nothing is left while the child
    // is still running.
    return terminal;
}

// Only async-signal-safe calls: the parent has threads.
[[noreturn]] void ExecInChild(const char* program, char* const* argv, char* const* environment,
                              const char* outPath, const char* errPath, int errTerminal,
                              const char* workingFolder, unsigned long fileSizeLimit)
{
    // The signal mask survives both fork and execve. A signal blocked in the calling thread would
    // otherwise stay pending in the program for good.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across execve, so SIGINT and SIGTERM are put back to their
    // default action here.
    struct sigaction standard
    {
    };
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &standard, nullptr);
    ::sigaction(SIGTERM, &standard, nullptr);

    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The terminal's slave is inherited from the parent. It was opened close-on-exec, but dup2
    // clears that flag on the copy, so descriptor 2 stays open in the program.
    const int err =
        errTerminal >= 0 ? errTerminal : ::open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(workingFolder) != 0)
        ::_exit(126);
    // The parent's sockets and files are none of the program's business.
    ::close_range(3, ~0U, 0);
    // Applied after the fork, so that the test process keeps its own limit.
    if (fileSizeLimit > 0)
        FileSizeLimit::ApplyForGood(fileSizeLimit);
    ::execve(program, argv, environment);
    ::_exit(127);
}

// Follows the shell's convention: an exit with 3 gives 3, an end by SIGINT (2) gives 130.
int DecodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::uint64_t PendingMask(const std::string& status, std::string_view field)
{
    // The mask is hexadecimal and follows the field name after white space, which strtoull skips:
    // "SigPnd:\t0000000000000002" gives 2. A missing field counts as nothing pending.
    const auto at = status.find(field);
    if (at == std::string::npos)
        return 0;
    return std::strtoull(status.c_str() + at + field.size(), nullptr, 16);
}

} // namespace

CliProcess::CliProcess(const std::vector<std::string>& arguments, const Options& options)
{
    const std::string outPath = (m_output.Path() / "stdout").string();
    const std::string errPath = (m_output.Path() / "stderr").string();
    const std::string workingFolder =
        (options.WorkingFolder.empty() ? options.Home : options.WorkingFolder).string();

    const std::string program =
        options.Program.empty() ? std::string(ZELMORA_CLI_PATH) : options.Program.string();
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = ChildEnvironment(options.Home, options.Environment);
    // Taken only once both vectors are complete, since adding a string could move the others and
    // leave the pointers dangling.
    const std::vector<char*> argvPointers = PointersTo(argv);
    const std::vector<char*> environmentPointers = PointersTo(environment);

    Terminal terminal;
    if (options.Errors == ErrorOutput::Terminal)
        terminal = OpenTerminal(options.TerminalColumns);
    m_terminal = terminal.Master;

    m_pid = ::fork();
    if (m_pid == 0)
        ExecInChild(program.c_str(), argvPointers.data(), environmentPointers.data(),
                    outPath.c_str(), errPath.c_str(), terminal.Slave, workingFolder.c_str(),
                    options.FileSizeLimit);
    // With the parent's copy closed, the slave is open only on the child's side, and reads of the
    // master fail once that side is gone.
    if (terminal.Slave >= 0)
        ::close(terminal.Slave);
    if (m_pid < 0)
        throw std::runtime_error("cannot start " + program);
}

CliProcess::~CliProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        // Waiting after the kill leaves no zombie behind; a wait interrupted by a signal is taken
        // up again.
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_terminal >= 0)
        ::close(m_terminal);
}

int CliProcess::Wait(std::chrono::seconds deadline)
{
    const auto giveUp = std::chrono::steady_clock::now() + deadline;
    // Skipped when HasEnded or an earlier Wait has reaped the child; the status stored then is
    // returned.
    while (m_pid > 0) {
        // Drained in every round, because a terminal buffers only a limited amount and a child
        // blocked on a full one would never end.
        DrainTerminal();
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            m_status = DecodeStatus(status);
            break;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            m_status = -1;
            break;
        }
        // Wakes early when the terminal has output to take.
        pollfd terminal{m_terminal, POLLIN, 0};
        ::poll(&terminal, m_terminal >= 0 ? 1 : 0, 10);
    }
    // Takes what the child wrote between the last drain and its end.
    DrainTerminal();
    return m_status;
}

bool CliProcess::HasEnded()
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
        return false;
    m_pid = -1;
    m_status = DecodeStatus(status);
    return true;
}

void CliProcess::Signal(int signal) const
{
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

void CliProcess::PauseTerminal() const
{
    if (m_terminal < 0)
        throw std::logic_error("the program's errors do not go to a terminal");
    // The flow is stopped from the slave's side, and the constructor closed the parent's slave, so
    // it is opened again by name.
    const int slave = ::open(::ptsname(m_terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0 || ::tcflow(slave, TCOOFF) != 0)
        throw std::runtime_error("cannot pause the pseudo-terminal");
    ::close(slave);
}

bool CliProcess::HasPendingSignal(int signal) const
{
    if (m_pid <= 0)
        return false;
    const std::string status = ReadFileBytes("/proc/" + std::to_string(m_pid) + "/status");
    // Signal n is bit n - 1, so SIGINT (2) is mask 0x2. A signal sent to the whole process shows
    // in the shared set, one sent to a single thread in the other.
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    return ((PendingMask(status, "ShdPnd:") | PendingMask(status, "SigPnd:")) & bit) != 0;
}

std::string CliProcess::Stdout() const
{
    return m_output.Read("stdout");
}

std::string CliProcess::Stderr() const
{
    // Terminal text grows only while Wait runs, so it is complete only after Wait has returned.
    return m_terminal >= 0 ? m_terminalText : m_output.Read("stderr");
}

void CliProcess::DrainTerminal()
{
    if (m_terminal < 0)
        return;
    char buffer[4096];
    for (;;) {
        const auto got = ::read(m_terminal, buffer, sizeof buffer);
        if (got > 0) {
            m_terminalText.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Reached when nothing is waiting to be read or when the slave's side is closed; both end
        // this round without an error.
        return;
    }
}

CliResult RunCli(const std::vector<std::string>& arguments, const CliProcess::Options& options)
{
    CliProcess process(arguments, options);
    CliResult result;
    result.Status = process.Wait();
    result.Stdout = process.Stdout();
    result.Stderr = process.Stderr();
    return result;
}

} // namespace zelmora::testing
