// Controls made with their object name, so tests and style sheets find them by it.
#pragma once

#include <QString>

#include <utility>

namespace zelmora {

template <typename Control, typename... Arguments>
Control* Named(const char* name, Arguments&&... arguments)
{
    auto* control = new Control(std::forward<Arguments>(arguments)...);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

} // namespace zelmora
