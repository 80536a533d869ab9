/*
 * Each notification becomes a call on the form, made on the form's own thread. RunAndWait holds
 * the caller until the form is done, while the queued calls return at once. From another thread
 * both travel through the form's event queue and so arrive in the order sent; a RunAndWait call
 * made on the form's thread runs directly, ahead of anything still queued.
 */
#include "TAppFormEvents.h"

#include "TAppForm.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

namespace zelmora {

template <typename Call> void TAppFormEvents::RunAndWait(Call call)
{
    // A job run on the window's own thread (as tests do) must not wait for itself.
    if (QThread::currentThread() == m_form.thread())
        call();
    else
        QMetaObject::invokeMethod(&m_form, call, Qt::BlockingQueuedConnection);
}

void TAppFormEvents::PageStarted(const std::string& url, std::int64_t ordinal)
{
    // The reference to url holds because the caller stays blocked until the lambda has run.
    RunAndWait([this, &url, ordinal] { m_form.PageStarted(url, ordinal); });
}

void TAppFormEvents::UrlsAdded(std::int64_t count)
{
    RunAndWait([this, count] { m_form.UrlsAdded(count); });
}

void TAppFormEvents::ImageAdded(const std::string& url, std::int64_t count)
{
    // The strings are captured by value: the caller may have freed its own before the queued
    // lambda runs.
    QMetaObject::invokeMethod(
        &m_form, [form = &m_form, url, count] { form->ImageAdded(url, count); },
        Qt::QueuedConnection);
}

void TAppFormEvents::ImageSaved(const std::string& url, const std::string& file)
{
    QMetaObject::invokeMethod(
        &m_form, [form = &m_form, url, file] { form->ImageSaved(url, file); },
        Qt::QueuedConnection);
}

void TAppFormEvents::ImageKnown(const std::string& url, const std::string& file)
{
    QMetaObject::invokeMethod(
        &m_form, [form = &m_form, url, file] { form->ImageKnown(url, file); },
        Qt::QueuedConnection);
}

void TAppFormEvents::JobFinished()
{
    RunAndWait([this] { m_form.JobFinished(); });
}

void TAppFormEvents::PlayDefaultAlert()
{
    QMetaObject::invokeMethod(
        &m_form, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

} // namespace zelmora
