/*
 * Runs a window that fetches a page and shows its source against an HTTP server inside the test
 * process. A test registers its routes, starts the server and opens a viewer through
 * TSourceForm::Open, which returns once the fetch is over, so the texts can be checked at once.
 * Viewers live on as top-level widgets after a test body, and the fixture finds and deletes them
 * through the application's widget list. The conversion behind the repair button is also checked
 * alone, without window or server.
 */
#include "CurlGlobal.h"
#include "HttpFetcher.h"
#include "LocalHttpServer.h"
#include "QtTestSupport.h"
#include "TSourceForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFont>
#include <QFontDatabase>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages for texts.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace zelmora {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;
using testing::WaitFor;

// Qt's list of top-level widgets includes hidden ones, so a viewer that is still loading is found
// too. The result is a separate vector, which lets TearDown delete viewers while it walks through
// them.
std::vector<TSourceForm*> Viewers()
{
    std::vector<TSourceForm*> viewers;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* viewer = dynamic_cast<TSourceForm*>(widget))
            viewers.push_back(viewer);
    }
    return viewers;
}

// The u8 literals have the type char8_t, which fromUtf8 is not given directly; the cast changes
// the pointer type and leaves the bytes alone.
QString Text(const char8_t* utf8)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8));
}

class SourceFormTest : public ::testing::Test
{
protected:
    // Serves body under path with the given status as UTF-8 HTML.
    void Serve(const std::string& path, std::string body, int status = 200)
    {
        // Body and status are captured by value because the handler runs later, when the arguments
        // of Serve are gone.
        server.Routes().Get(path, [body, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "text/html; charset=utf-8");
        });
    }

    QString Url(const std::string& path) const { return QString::fromStdString(server.Url(path)); }

    void TearDown() override
    {
        // A viewer left over would be counted by Viewers() in a later test, and the test of the
        // fetch error expects none at all.
        for (TSourceForm* viewer : Viewers())
            delete viewer;
    }

    LocalHttpServer server;
};

TEST_F(SourceFormTest, ShowsThePageTextCaptionedWithItsUrl)
{
    // The body mixes CR LF, a lone LF and a lone CR, and its last line has no end. The memo must
    // show each as \n and SourceText must give CR LF, both with one line end added after the last
    // line.
    Serve("/page", reinterpret_cast<const char*>(u8"<html>\r\ncafé\nline\rend</html>"));
    server.Start();

    TSourceForm* viewer = TSourceForm::Open(Url("/page"));

    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_EQ(viewer->windowTitle(), Url("/page"));
    EXPECT_EQ(viewer->Memo1()->toPlainText(), Text(u8"<html>\ncafé\nline\nend</html>\n"));
    EXPECT_EQ(viewer->SourceText(), reinterpret_cast<const char*>(u8"<html>\r\ncafé\r\nline\r\n"
                                                                  u8"end</html>\r\n"));
    EXPECT_EQ(viewer->size(), QSize(522, 323));
    EXPECT_EQ(viewer->BitBtn2()->text(), QStringLiteral("UTF8 to ANSI"));
    EXPECT_TRUE(viewer->Memo1()->isReadOnly());
    EXPECT_EQ(viewer->Memo1()->lineWrapMode(), QPlainTextEdit::NoWrap);
    // What the viewer asks for, not what the installed fonts make of it.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(12);
    EXPECT_EQ(viewer->Memo1()->font(), fixed);
}

TEST_F(SourceFormTest, ServesEventsWhileThePageLoadsSoASecondViewerCanOpen)
{
    server.Routes().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        // The handler holds the reply back, so the first viewer stays in its fetch until the timer
        // below has opened the second one.
        server.HoldUntilReleased(20s);
        res.set_content("slow page", "text/html; charset=utf-8");
    });
    Serve("/fast", "fast page");
    server.Start();

    bool timerFired = false;
    bool slowHiddenMeanwhile = false;
    QPointer<TSourceForm> fast;
    // A zero timer fires only when events are processed. Nothing does that between here and the
    // Open below, so its firing shows that Open serves events while it waits.
    QTimer::singleShot(0, [&] {
        timerFired = true;
        // The slow fetch has to be under way before the second viewer opens, or the test would say
        // nothing about a load in progress.
        if (!server.WaitForRequest("/slow", 10s))
            return;
        const auto viewers = Viewers();
        // Only the slow viewer exists at this moment, and it must stay hidden until its page has
        // come.
        slowHiddenMeanwhile = viewers.size() == 1 && !viewers.front()->isVisible();
        // This Open runs nested in the outer one and completes first; the slow page is released
        // only afterwards.
        fast = TSourceForm::Open(Url("/fast"));
        server.Release();
    });

    TSourceForm* slow = TSourceForm::Open(Url("/slow"));

    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(slowHiddenMeanwhile);
    ASSERT_NE(slow, nullptr);
    // The pointer is null if the timer returned early or if the second viewer was destroyed in the
    // meantime.
    TSourceForm* const second = fast.data();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(slow->windowTitle(), Url("/slow"));
    EXPECT_EQ(second->windowTitle(), Url("/fast"));
    EXPECT_EQ(slow->Memo1()->toPlainText(), QStringLiteral("slow page\n"));
    EXPECT_EQ(second->Memo1()->toPlainText(), QStringLiteral("fast page\n"));
    EXPECT_TRUE(slow->isVisible());
    EXPECT_TRUE(second->isVisible());
}

struct Reread
{
    const char8_t* Shown;
    const char8_t* Expected;
};

TEST(RereadAsUtf8Test, ReadsTheCodePageBytesAsUtf8)
{
    // Ã© is held in the code page as the bytes C3 A9, which read as UTF-8 give é. A character that
    // the code page lacks becomes one question mark, so 日本 gives two.
    const Reread table[] = {
        {u8"Ã©", u8"é"},                        // é read byte by byte
        {u8"é", u8"\uFFFD"},                    // the single byte E9 is no UTF-8
        {u8"cafÃ© Ã¼ber â‚¬", u8"café über €"}, // bytes from the 80 to 9F range too
        {u8"Ã©é", u8"é\uFFFD"},                 // repaired and broken side by side
        {u8"<a href=\"x\">plain</a>\r\n", u8"<a href=\"x\">plain</a>\r\n"},
        {u8"日本", u8"??"}, // outside the code page
        {u8"", u8""},
    };
    for (const auto& [shown, expected] : table) {
        SCOPED_TRACE(reinterpret_cast<const char*>(shown));
        EXPECT_EQ(RereadAsUtf8(reinterpret_cast<const char*>(shown)), Text(expected));
    }
}

TEST_F(SourceFormTest, RepairAlwaysStartsFromTheFetchedText)
{
    Serve("/garbled", reinterpret_cast<const char*>(u8"cafÃ©\r\nnaÃ¯ve"));
    server.Start();
    TSourceForm* viewer = TSourceForm::Open(Url("/garbled"));
    ASSERT_NE(viewer, nullptr);
    const std::string fetched = viewer->SourceText();

    // The second press tells the two possible sources apart: starting from the shown café, the é
    // would be the single byte E9, which is no UTF-8, and would turn into U+FFFD.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        viewer->BitBtn2()->click();
        EXPECT_EQ(viewer->Memo1()->toPlainText(), Text(u8"café\nnaïve\n"));
        EXPECT_EQ(viewer->SourceText(), fetched);
    }
}

TEST_F(SourceFormTest, TwoViewersKeepAndRepairTheirOwnText)
{
    Serve("/first", reinterpret_cast<const char*>(u8"Ã©"));
    Serve("/second", reinterpret_cast<const char*>(u8"Ã¼"));
    server.Start();
    TSourceForm* first = TSourceForm::Open(Url("/first"));
    TSourceForm* second = TSourceForm::Open(Url("/second"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // Pressing one button at a time shows that the texts are not shared: the second viewer must
    // still be garbled after the first is repaired.
    first->BitBtn2()->click();
    EXPECT_EQ(first->Memo1()->toPlainText(), Text(u8"é\n"));
    EXPECT_EQ(second->Memo1()->toPlainText(), Text(u8"Ã¼\n"));

    second->BitBtn2()->click();
    EXPECT_EQ(first->Memo1()->toPlainText(), Text(u8"é\n"));
    EXPECT_EQ(second->Memo1()->toPlainText(), Text(u8"ü\n"));
}

TEST_F(SourceFormTest, PopupMenuCopiesTheSelectionAndSelectsAll)
{
    Serve("/page", "first line\nsecond line");
    server.Start();
    TSourceForm* viewer = TSourceForm::Open(Url("/page"));
    ASSERT_NE(viewer, nullptr);
    QPlainTextEdit* memo = viewer->Memo1();
    EXPECT_EQ(viewer->Copy1()->text(), QStringLiteral("Copy"));
    EXPECT_EQ(viewer->SelectAll1()->text(), QStringLiteral("Select All"));
    EXPECT_EQ(viewer->PopupMenu1()->actions(),
              (QList<QAction*>{viewer->Copy1(), viewer->SelectAll1()}));

    QTextCursor part(memo->document());
    // Positions 6 to 15 are selected, 16 being the exclusive end: "line" takes 6 to 9, the line
    // break 10 and "secon" 11 to 15. The selection spans two lines on purpose, as the clipboard
    // must hold a plain \n between them.
    part.setPosition(6);
    part.setPosition(16, QTextCursor::KeepAnchor);
    memo->setTextCursor(part);
    viewer->Copy1()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line\nsecon"));

    viewer->SelectAll1()->trigger();
    viewer->Copy1()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first line\nsecond line\n"));
    // The view stays as it was: the menu only reads it.
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("first line\nsecond line\n"));

    // The signal is emitted by hand in place of a right click. The check waits for the menu, so it
    // may also open a little later through the event loop.
    emit memo->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(WaitFor([&] { return viewer->PopupMenu1()->isVisible(); }));
    viewer->PopupMenu1()->close();
}

TEST_F(SourceFormTest, ClosingFreesTheViewer)
{
    Serve("/page", "text");
    server.Start();
    const QPointer<TSourceForm> viewer = TSourceForm::Open(Url("/page"));
    ASSERT_FALSE(viewer.isNull());

    viewer->close();
    // A deletion put off until later is a posted DeferredDelete event; sending those events here
    // carries it out without going back to an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(viewer.isNull());
}

struct Unanswered
{
    const char* Name;
    int Status;
    std::string Body;
    QString Shown;
};

TEST_F(SourceFormTest, WhateverCameBackIsShownEvenOnErrorStatus)
{
    // The added line end depends on there being text: "oops" is shown as one ended line, while an
    // empty body stays empty.
    const Unanswered table[] = {
        {"not-found", 404, "<h1>Gone</h1>", QStringLiteral("<h1>Gone</h1>\n")},
        {"server-error", 500, "oops", QStringLiteral("oops\n")},
        {"empty", 200, "", QString()},
    };
    for (const auto& row : table)
        Serve(std::string("/") + row.Name, row.Body, row.Status);
    server.Start();

    for (const auto& row : table) {
        SCOPED_TRACE(row.Name);
        TSourceForm* viewer = TSourceForm::Open(Url(std::string("/") + row.Name));
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(viewer->Memo1()->toPlainText(), row.Shown);
    }
}

TEST_F(SourceFormTest, UnreachableServerGivesAnEmptyViewer)
{
    QString url;
    {
        // The server ends with this block, so the address was valid a moment ago and nobody
        // answers there when the viewer asks.
        LocalHttpServer gone;
        gone.Start();
        url = QString::fromStdString(gone.Url("/page"));
    }

    TSourceForm* viewer = TSourceForm::Open(url);

    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), url);
    EXPECT_TRUE(viewer->Memo1()->toPlainText().isEmpty());
}

TEST_F(SourceFormTest, FetchErrorIsThrownAndNoViewerRemains)
{
    const QString url = QStringLiteral("ftp://127.0.0.1/page");

    // Unlike the refused connection above, which gives an empty viewer, this address makes the
    // fetch throw. Open has to remove the viewer it made before the exception leaves it.
    EXPECT_THROW(TSourceForm::Open(url), TransferError);
    EXPECT_TRUE(Viewers().empty());

    // The same through a viewer made by hand: it stays hidden.
    TSourceForm viewer(url);
    EXPECT_THROW(viewer.Start(), TransferError);
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_TRUE(viewer.Memo1()->toPlainText().isEmpty());
}

} // namespace
} // namespace zelmora

int main(int argc, char** argv)
{
    return zelmora::testing::RunWindowTests(argc, argv);
}
