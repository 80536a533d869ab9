// The proxy password in the desktop's secret store (the Secret Service or KWallet) through
// QtKeychain. Where there is none, nothing is kept: QtKeychain's fallback to a plain file is off.
#pragma once

#include "ProxyPasswordStore.h"

#include <QString>

namespace zelmora {

class KeychainPasswordStore final : public ProxyPasswordStore
{
public:
    // service: the name the secret store lists the entry under.
    explicit KeychainPasswordStore(QString service);

    std::optional<std::string> Read() override;
    bool Write(const std::string& password) override;
    void Remove() override;

private:
    QString m_service;
};

} // namespace zelmora
