// What every window test program shares: running offscreen, and waiting for the window with its
// events served instead of sleeping.
#pragma once

#include "CurlGlobal.h"

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace zelmora::testing {

// Serves the window's events until the condition holds; false after the time limit.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The main of a window test program: offscreen unless told otherwise, libcurl set up before any
// thread, contexts shared for the embedded browser.
inline int RunWindowTests(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const CurlGlobal curl;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace zelmora::testing
