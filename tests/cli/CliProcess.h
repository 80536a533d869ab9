// zelmora-cli run as a child process, with a home folder of its own and its output captured.
#pragma once

#include "TemporaryFolder.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zelmora::testing {

class CliProcess
{
public:
    enum class ErrorOutput
    {
        File,
        Terminal
    };

    struct Options
    {
        std::filesystem::path Home;
        // Where relative paths lead; the home folder when empty.
        std::filesystem::path WorkingFolder;
        ErrorOutput Errors = ErrorOutput::File;
        unsigned short TerminalColumns = 80;
        // The program to run the same way; the built zelmora-cli when empty.
        std::filesystem::path Program;
        // More "NAME=value" entries for the child's environment.
        std::vector<std::string> Environment;
        // The largest file the program may write, in bytes (see FileSizeLimit); 0 for no limit.
        unsigned long FileSizeLimit = 0;
    };

    // Starts the program with HOME and XDG_CONFIG_HOME in the given home folder, standard input
    // empty, SIGINT and SIGTERM at their defaults and the C locale.
    CliProcess(const std::vector<std::string>& arguments, const Options& options);
    // A child still running is killed; either way it is reaped.
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t Pid() const noexcept { return m_pid; }

    // The exit status, or 128 + the signal that ended it; -1 when the deadline passed, and the
    // child was killed.
    int Wait(std::chrono::seconds deadline = std::chrono::seconds(60));

    // Whether the process has ended, without waiting; Wait then gives its status at once.
    bool HasEnded();

    void Signal(int signal) const;
    // Stops the terminal's output as Ctrl-S does: the program's next write to it waits.
    void PauseTerminal() const;
    // True once the process has taken the signal out of its pending set, or is gone.
    bool HasPendingSignal(int signal) const;

    std::string Stdout() const;
    // What went to standard error, also when that was the terminal.
    std::string Stderr() const;

private:
    void DrainTerminal();

    pid_t m_pid = -1;
    int m_status = -1;
    TemporaryFolder m_output;
    int m_terminal = -1;
    std::string m_terminalText;
};

// Runs the program to its end; the result of a finished child.
struct CliResult
{
    int Status = -1;
    std::string Stdout;
    std::string Stderr;
};

CliResult RunCli(const std::vector<std::string>& arguments, const CliProcess::Options& options);

} // namespace zelmora::testing
