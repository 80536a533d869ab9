/*
 * Works out the path of the user's desktop folder from environment variables and the
 * user-dirs.dirs file. UserDesktopFolder finds the home folder, reads the file and hands its text
 * to DesktopFolderFromUserDirs, which has DesktopFolderOfLine parse it line by line. An unreadable
 * file or one without a usable assignment yields an empty string, and the default under the home
 * folder is used. The path is not checked for existence.
 */
#include "DesktopFolder.h"

#include "Text.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace zelmora {
namespace {

constexpr std::string_view DesktopKey = "XDG_DESKTOP_DIR";

std::string Environment(const char* name)
{
    // getenv gives null for an unset variable; callers see unset and empty alike.
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string AccountHomeFolder()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with found left null. The strings of entry
    // lie in buffer, so the folder is copied out before buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

std::string WithoutTrailingSlashes(std::string path)
{
    // Stops at one character so that the root "/" survives.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The value as the shell reads it: a double-quoted part loses its quotes and keeps what a
// backslash escapes; outside quotes the value ends at a blank or a comment.
std::string UnquotedValue(std::string_view text)
{
    std::string value;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Quotes may cover just a part: "/a b"/c # x gives /a b/c.
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < text.size()) {
            value += text[++i];
        } else if (!quoted && (c == ' ' || c == '\t' || c == '#')) {
            break;
        } else {
            value += c;
        }
    }
    return value;
}

std::string ExpandHome(const std::string& value, std::string_view home)
{
    for (const std::string_view variable : {"$HOME", "${HOME}"}) {
        // The variable must be the whole value or be followed by a slash, so $HOMEWORK/x stays as
        // it is.
        if (value == variable || value.starts_with(std::string(variable) + "/"))
            return std::string(home) + value.substr(variable.size());
    }
    return value;
}

// The folder one line assigns to XDG_DESKTOP_DIR, "" for a relative one; none when the line is
// no such assignment.
std::optional<std::string> DesktopFolderOfLine(std::string_view line, std::string_view home)
{
    line = Trim(line);
    if (!line.starts_with(DesktopKey))
        return std::nullopt;
    line.remove_prefix(DesktopKey.size());
    // Turns away longer names that begin with the key, and a blank before the equals sign.
    if (!line.starts_with('='))
        return std::nullopt;
    // Quotes go first, since the variable is recognised only at the very start of the value.
    const std::string folder = ExpandHome(UnquotedValue(line.substr(1)), home);
    return folder.starts_with('/') ? WithoutTrailingSlashes(folder) : std::string();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    // A file that could not be opened adds nothing, so the result is empty.
    content << file.rdbuf();
    return content.str();
}

std::string ConfigFolder(const std::string& home)
{
    const std::string configured = Environment("XDG_CONFIG_HOME");
    // A relative value counts as unset, as the desktop itself treats it.
    return configured.starts_with('/') ? configured : home + "/.config";
}

} // namespace

std::string HomeFolder()
{
    const std::string home = Environment("HOME");
    return WithoutTrailingSlashes(home.empty() ? AccountHomeFolder() : home);
}

std::string DesktopFolderFromUserDirs(std::string_view text, std::string_view home)
{
    std::string folder;
    std::size_t start = 0;
    // start may equal the size after a final line break; that last round sees an empty line.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A later assignment replaces an earlier one, even when it is relative and so resets
        // folder to empty.
        if (const auto assigned = DesktopFolderOfLine(line, home))
            folder = *assigned;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return folder;
}

std::string UserDesktopFolder()
{
    const std::string home = HomeFolder();
    const std::string named =
        DesktopFolderFromUserDirs(ReadFile(ConfigFolder(home) + "/user-dirs.dirs"), home);
    return named.empty() ? home + "/Desktop" : named;
}

} // namespace zelmora
