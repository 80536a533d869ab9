#include "KeychainPasswordStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace zelmora {
namespace {

const QString EntryKey = QStringLiteral("ProxyPassword");

// The store answers through the event loop; the caller needs the answer before it goes on. The
// user's input waits meanwhile, so no second job or dialog starts under it.
void RunToItsEnd(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(EntryKey);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

KeychainPasswordStore::KeychainPasswordStore(QString service) : m_service(std::move(service)) {}

std::optional<std::string> KeychainPasswordStore::Read()
{
    QKeychain::ReadPasswordJob job(m_service);
    RunToItsEnd(job);
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.textData().toStdString();
}

bool KeychainPasswordStore::Write(const std::string& password)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setTextData(QString::fromStdString(password));
    RunToItsEnd(job);
    return job.error() == QKeychain::NoError;
}

void KeychainPasswordStore::Remove()
{
    QKeychain::DeletePasswordJob job(m_service);
    RunToItsEnd(job);
}

} // namespace zelmora
