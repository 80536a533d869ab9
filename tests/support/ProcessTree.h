// The processes below one, read from /proc: for tests that end the browser's helpers and for
// benchmarks that weigh them.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zelmora::testing {

struct ProcessEntry
{
    int Pid = 0;
    int Parent = 0;
};

// Every process below root, at any depth, each with its parent.
inline std::vector<ProcessEntry> DescendantsOf(int root)
{
    std::map<int, std::vector<int>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold anything, spaces and parentheses too.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        children[parent].push_back(std::stoi(name));
    }
    std::vector<ProcessEntry> found;
    std::vector<ProcessEntry> pending;
    for (const int child : children[root])
        pending.push_back({child, root});
    while (!pending.empty()) {
        const ProcessEntry process = pending.back();
        pending.pop_back();
        found.push_back(process);
        for (const int child : children[process.Pid])
            pending.push_back({child, process.Pid});
    }
    return found;
}

// Whether the process was started with argument among its arguments.
inline bool HasArgument(int pid, const std::string& argument)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    for (std::string given; std::getline(file, given, '\0');) {
        if (given == argument)
            return true;
    }
    return false;
}

// The process's proportional set size in KiB; 0 once it has gone.
inline long ProportionalSetKiB(int pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; rollup >> key;) {
        long kib = 0;
        if (key == "Pss:" && rollup >> kib)
            return kib;
    }
    return 0;
}

// The proportional set size of root and everything below it, in KiB.
inline long TreeProportionalSetKiB(int root)
{
    long total = ProportionalSetKiB(root);
    for (const ProcessEntry& process : DescendantsOf(root))
        total += ProportionalSetKiB(process.Pid);
    return total;
}

} // namespace zelmora::testing
