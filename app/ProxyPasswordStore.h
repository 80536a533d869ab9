// Where the proxy password is kept between sessions: the desktop's secret store, never a file of
// the program's. Tests put a store of their own in its place.
#pragma once

#include <optional>
#include <string>

namespace zelmora {

class ProxyPasswordStore
{
public:
    virtual ~ProxyPasswordStore() = default;

    // None when nothing is stored or the store cannot be reached.
    virtual std::optional<std::string> Read() = 0;
    // False when the store cannot be reached; the password is then kept nowhere.
    virtual bool Write(const std::string& password) = 0;
    virtual void Remove() = 0;
};

} // namespace zelmora
