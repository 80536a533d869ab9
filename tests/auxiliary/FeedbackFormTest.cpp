/*
 * Drives a real feedback form against a local HTTP server and checks what arrives there and what
 * the user would be told. The fixture opens the form with hooks that store messages and count
 * beeps, so no message box stops a run and the results outlive the closed form. A test that sends
 * registers the server's answer, starts the server and then opens the form, because the host text
 * is built from the server's address and port. Request bodies are recorded on the server's side
 * under a mutex and compared byte for byte with the expected form encoding. The address check is
 * also tested alone, without a window.
 */
#include "CurlGlobal.h"
#include "LocalHttpServer.h"
#include "QtTestSupport.h"
#include "TFeedbackForm.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpServer;

const QString FailureText = QStringLiteral("Something went wrong. Your feedback could not be "
                                           "delivered.\n\nPlease try again later.");
const QString SuccessText = QStringLiteral("Your feedback is received.\n\nThank you!");

// One call of the ShowMessage hook, stored so that icon, caption and text can still be compared
// after the form has closed.
struct Message
{
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
};

// The feedback endpoint on a plain local server: the secure attempt fails there, the plain one
// is answered.
class FeedbackServer
{
public:
    // The handler runs long after this call has returned, so it holds its own copies of status and
    // reply. It records the body before it fills in the response, so a request answered with an
    // error still shows up in Bodies().
    void Answer(int status, std::string reply)
    {
        m_server.Routes().Post(std::string(FeedbackPath),
                               [=, this](const httplib::Request&, httplib::Response& response,
                                         const httplib::ContentReader& reader) {
                                   Record(reader);
                                   response.status = status;
                                   response.set_content(reply, "text/html");
                               });
    }

    // Holds the answer until the test releases it.
    void AnswerWhenReleased(std::string reply)
    {
        m_server.Routes().Post(std::string(FeedbackPath),
                               [=, this](const httplib::Request&, httplib::Response& response,
                                         const httplib::ContentReader& reader) {
                                   // Recording comes before the wait, so the body is already in
                                   // Bodies() while the reply is held back.
                                   Record(reader);
                                   m_server.HoldUntilReleased(10s);
                                   response.set_content(reply, "text/html");
                               });
    }

    void Start() { m_server.Start(); }
    void Release() { m_server.Release(); }
    // The port is part of the text, so this is asked only after Start().
    std::string Host() const { return m_server.Address() + ":" + std::to_string(m_server.Port()); }

    // Hands out a copy made under the lock, so a test can index the result while a handler may
    // still be adding to the original.
    std::vector<std::string> Bodies() const
    {
        const std::lock_guard lock(m_mutex);
        return m_bodies;
    }

private:
    // Read raw: the server's own form parsing refuses large bodies.
    void Record(const httplib::ContentReader& reader)
    {
        std::string body;
        // The reader delivers the body in pieces of any size. Returning true asks for the next
        // piece; false would break off the request. The lock is taken only after the last piece,
        // so a slow upload doesn't hold up Bodies().
        reader([&](const char* data, std::size_t length) {
            body.append(data, length);
            return true;
        });
        const std::lock_guard lock(m_mutex);
        m_bodies.push_back(std::move(body));
    }

    LocalHttpServer m_server;
    // Mutable because the const Bodies() has to lock it too.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_bodies;
};

// GoogleTest builds a new fixture for each test, so messages and beeps start empty every time. The
// hooks write into the fixture through this, which works because the tests keep the form in a
// local variable that is gone before the fixture is.
class FeedbackFormTest : public ::testing::Test
{
protected:
    // A window whose requests go to host (the server's, or a closed port).
    std::unique_ptr<TFeedbackForm> OpenForm(std::string host)
    {
        // The first text appears in the window title, the second is posted as appname and the
        // third as version. The bodies expected in the tests repeat these values, so change them
        // together.
        FeedbackFormSettings settings{QStringLiteral("Zelmora"),
                                      QStringLiteral("Kestrum - Zelmora"), QStringLiteral("3.4"),
                                      std::move(host)};
        FeedbackFormHooks hooks;
        hooks.ShowMessage = [this](QWidget*, QMessageBox::Icon icon, const QString& caption,
                                   const QString& text) {
            messages.push_back({icon, caption, text});
            // Sampled inside the hook, because the busy cursor must be gone by the time the user
            // has to answer a message; afterwards the difference could no longer be seen.
            cursorDuringMessage = QApplication::overrideCursor() != nullptr;
        };
        hooks.Beep = [this] { ++beeps; };
        auto form = std::make_unique<TFeedbackForm>(std::move(settings), std::move(hooks));
        // The tests look at visibility and keyboard focus, so the form has to be on screen and
        // asked to become the active window.
        form->show();
        form->activateWindow();
        return form;
    }

    std::unique_ptr<TFeedbackForm> OpenForm() { return OpenForm(server.Host()); }

    // The events start at the given widget itself, so a press on a picture or caption shows
    // whether that child passes the choice on to its panel. The point is in the widget's own
    // coordinates, close to its top left corner.
    static void Press(QWidget* widget, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(widget, button, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(widget, button, Qt::NoModifier, QPoint(5, 5));
    }

    // Sets both fields directly instead of typing, so tabs and line breaks need no key events.
    // Without an email argument the address field is emptied.
    static void Type(TFeedbackForm& form, const QString& text, const QString& email = {})
    {
        form.Ui().Memo1->setPlainText(text);
        form.Ui().Edit1->setText(email);
    }

    FeedbackServer server;
    std::vector<Message> messages;
    int beeps = 0;
    // False until a message arrives, so it means something only in a test that has also checked
    // that there was one.
    bool cursorDuringMessage = false;
};

// Covers the state before any input: neither choice is selected. Nothing is sent, so the server
// gets no route.
TEST_F(FeedbackFormTest, ShowsItsTextsAndLimits)
{
    server.Start();
    const auto form = OpenForm();
    const TFeedbackFormUi& ui = form->Ui();

    EXPECT_EQ(form->windowTitle(), QStringLiteral("Zelmora feedback"));
    EXPECT_EQ(form->size(), QSize(525, 326));
    EXPECT_EQ(ui.Panel4Caption->text(), QStringLiteral("I like it!"));
    EXPECT_EQ(ui.Panel5Caption->text(), QStringLiteral("I dislike it!"));
    EXPECT_EQ(ui.Panel5->width(), 256);
    EXPECT_EQ(ui.Label1->text(), QStringLiteral("We would really appreciate your feedback."));
    EXPECT_EQ(ui.Label2->text(), QStringLiteral("What did you like or dislike?"));
    EXPECT_EQ(ui.Label3->text(), QStringLiteral("Include my e-mail:"));
    EXPECT_EQ(ui.BitBtn1->text(), QStringLiteral("Send"));
    EXPECT_EQ(ui.BitBtn1->width(), 172);
    EXPECT_EQ(ui.Edit1->maxLength(), 100);
    EXPECT_FALSE(form->LikeSelected());
    EXPECT_FALSE(form->DislikeSelected());
}

// ---- Choice panels ----

struct ChoiceCase
{
    const char* Name;
    // 'L' presses "I like it!", 'D' "I dislike it!", 'i' and 'j' their pictures, 'r' a right
    // press on "I like it!".
    const char* Presses;
    // The selection expected after the last press, not after each one.
    bool Like;
    bool Dislike;
};

class ChoiceTest : public FeedbackFormTest, public ::testing::WithParamInterface<ChoiceCase>
{
};

// A press toggles its own choice and clears the other one. "LL" therefore ends with nothing
// selected and "LD" with dislike alone. "jD" ends with nothing as well, since the picture has
// already selected the panel that the second press switches off.
TEST_P(ChoiceTest, AtMostOnePanelIsSelected)
{
    server.Start();
    const auto form = OpenForm();
    const TFeedbackFormUi& ui = form->Ui();

    for (const char* press = GetParam().Presses; *press != '\0'; ++press) {
        switch (*press) {
        case 'L':
            Press(ui.Panel4);
            break;
        case 'D':
            Press(ui.Panel5);
            break;
        case 'i':
            Press(ui.Image1);
            break;
        case 'j':
            Press(ui.Image2);
            break;
        case 'c':
            Press(ui.Panel4Caption);
            break;
        case 'r':
            Press(ui.Panel4, Qt::RightButton);
            break;
        default:
            // FAIL leaves the test at once, so a mistyped letter in a case can't pass as a press
            // without effect.
            FAIL() << "unknown press " << *press;
        }
    }

    EXPECT_EQ(form->LikeSelected(), GetParam().Like);
    EXPECT_EQ(form->DislikeSelected(), GetParam().Dislike);
    // Compares with the form's own palette instead of fixed colours, so the check holds under
    // whatever theme the tests run with.
    const auto looksSelected = [&](QFrame* panel) {
        return panel->frameShadow() == QFrame::Sunken &&
               panel->palette().color(QPalette::Window) ==
                   form->palette().color(QPalette::Highlight) &&
               panel->palette().color(QPalette::WindowText) ==
                   form->palette().color(QPalette::HighlightedText);
    };
    // An unselected panel is filled with the form's Button colour, not its Window colour, while
    // its text uses the normal WindowText.
    const auto looksPlain = [&](QFrame* panel) {
        return panel->frameShadow() == QFrame::Raised &&
               panel->palette().color(QPalette::Window) ==
                   form->palette().color(QPalette::Button) &&
               panel->palette().color(QPalette::WindowText) ==
                   form->palette().color(QPalette::WindowText);
    };
    // Both panels are checked in every case, so a selection that moves must also restore the look
    // of the panel it left.
    EXPECT_TRUE(GetParam().Like ? looksSelected(ui.Panel4) : looksPlain(ui.Panel4));
    EXPECT_TRUE(GetParam().Dislike ? looksSelected(ui.Panel5) : looksPlain(ui.Panel5));
}

// The lambda makes Name the last part of the test name, so names must be unique within the list
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Presses, ChoiceTest,
    ::testing::Values(ChoiceCase{"None", "", false, false}, ChoiceCase{"Like", "L", true, false},
                      ChoiceCase{"LikeTwice", "LL", false, false},
                      ChoiceCase{"LikeThenDislike", "LD", false, true},
                      ChoiceCase{"DislikeThenLike", "DL", true, false},
                      ChoiceCase{"PictureCounts", "i", true, false},
                      ChoiceCase{"CaptionCounts", "c", true, false},
                      ChoiceCase{"PictureThenPanel", "jD", false, false},
                      ChoiceCase{"RightButtonDoesNothing", "r", false, false},
                      ChoiceCase{"RightButtonKeepsSelection", "Lr", true, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// ---- Sending ----

TEST_F(FeedbackFormTest, PostsTheExactFormAndClosesOnOk)
{
    server.Answer(200, "  OK\r\n");
    server.Start();
    const auto form = OpenForm();
    Press(form->Ui().Panel4);
    Type(*form, QStringLiteral(" \t word \r\n"), QStringLiteral("  me.x+y@host-1.example "));

    // The click returns only when the whole attempt is over, message included, so the checks can
    // follow without waiting.
    form->Ui().BitBtn1->click();

    ASSERT_EQ(server.Bodies().size(), 1u);
    // Comparing the whole string also fixes the order of the fields. The typed " \t word \r\n" is
    // trimmed to "word" and follows the sentence of the chosen panel after a single carriage
    // return, %0D. Spaces become '+', so the '+' in the address has to go out as %2B, and '@' as
    // %40.
    EXPECT_EQ(server.Bodies()[0], "cmd=feedback&appname=Kestrum+-+Zelmora&version=3.4"
                                  "&feedback=I+like+it%21%0Dword&email=me.x%2By%40host-1.example");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Information);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Success"));
    EXPECT_EQ(messages[0].Text, SuccessText);
    EXPECT_FALSE(cursorDuringMessage);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

// An address of blanks only counts as none: the email field is left out altogether rather than
// sent empty.
TEST_F(FeedbackFormTest, WithoutAddressSendsNoEmailField)
{
    server.Answer(200, "OK");
    server.Start();
    const auto form = OpenForm();
    Press(form->Ui().Panel5);
    Type(*form, QStringLiteral("Gr\u00fc\u00dfe & a=b\nsecond line"), QStringLiteral("   "));

    form->Ui().BitBtn1->click();

    ASSERT_EQ(server.Bodies().size(), 1u);
    // Letters outside ASCII go out as their UTF-8 bytes, so one u-umlaut becomes %C3%BC. '&' and
    // '=' are escaped, as they would otherwise split the field. The line break inside the text is
    // sent as %0D%0A, unlike the lone %0D after the choice.
    EXPECT_EQ(server.Bodies()[0], "cmd=feedback&appname=Kestrum+-+Zelmora&version=3.4"
                                  "&feedback=I+dislike+it%21%0DGr%C3%BC%C3%9Fe+%26+a%3Db"
                                  "%0D%0Asecond+line");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Success"));
}

struct ReplyCase
{
    const char* Name;
    int Status;
    std::string Reply;
    // Whether the form should take this answer as proof of delivery.
    bool Received;
};

class ReplyTest : public FeedbackFormTest, public ::testing::WithParamInterface<ReplyCase>
{
};

// Delivery needs status 200 and a reply that is exactly "OK" once the white space around it is
// removed. Case, a full stop or a second line make it a failure, and so does a correct "OK" that
// comes with status 404 or 500.
TEST_P(ReplyTest, OnlyOkCounts)
{
    server.Answer(GetParam().Status, GetParam().Reply);
    server.Start();
    const auto form = OpenForm();
    Press(form->Ui().Panel4);
    Type(*form, QStringLiteral("text"), QStringLiteral("a@b.cd"));

    form->Ui().BitBtn1->click();

    // One body in every case: the failed secure attempt leaves none here, and a refused answer
    // doesn't make the form post again.
    EXPECT_EQ(server.Bodies().size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(cursorDuringMessage);
    if (GetParam().Received) {
        EXPECT_EQ(messages[0].Caption, QStringLiteral("Success"));
        EXPECT_FALSE(form->isVisible());
    } else {
        EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(messages[0].Caption, QStringLiteral("Failure"));
        EXPECT_EQ(messages[0].Text, FailureText);
        // Everything typed stays for another try.
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->Ui().Memo1->toPlainText(), QStringLiteral("text"));
        EXPECT_EQ(form->Ui().Edit1->text(), QStringLiteral("a@b.cd"));
        EXPECT_TRUE(form->LikeSelected());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTest,
    ::testing::Values(
        ReplyCase{"Ok", 200, "OK", true}, ReplyCase{"OkSurrounded", 200, "  OK\r\n", true},
        ReplyCase{"OkAfterEmptyLines", 200, "\r\n\n\tOK\r\n\r\n", true},
        ReplyCase{"LowerCase", 200, "ok", false}, ReplyCase{"FullStop", 200, "OK.", false},
        ReplyCase{"Empty", 200, "", false}, ReplyCase{"MoreLines", 200, "OK\r\nmore", false},
        ReplyCase{"Error", 200, "ERROR: no", false}, ReplyCase{"ErrorStatus", 500, "OK", false},
        ReplyCase{"NotFound", 404, "OK", false}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST_F(FeedbackFormTest, NothingListeningIsAFailure)
{
    std::string closedHost;
    {
        // The server lives only in this block. What remains is the text of an address that worked
        // a moment ago and where nothing answers any more.
        LocalHttpServer gone;
        gone.Start();
        closedHost = gone.Address() + ":" + std::to_string(gone.Port());
    }
    const auto form = OpenForm(closedHost);
    Type(*form, QStringLiteral("text"));

    form->Ui().BitBtn1->click();

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Failure"));
    EXPECT_EQ(messages[0].Text, FailureText);
    EXPECT_TRUE(form->isVisible());
    // The busy cursor has to be taken back after a failure too, or it would stay on for the whole
    // application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The window keeps serving events while the request waits, under the busy cursor, and does not
// close meanwhile.
TEST_F(FeedbackFormTest, RequestRunsWhileTheWindowServesEvents)
{
    server.AnswerWhenReleased("OK");
    server.Start();
    const auto form = OpenForm();
    // No panel is pressed here: text alone is enough to send.
    Type(*form, QStringLiteral("text"));
    bool clickReturned = false;
    bool servedDuringRequest = false;
    // Starts with a shape other than the expected one, so the test fails if the timer never runs
    // or finds no override cursor.
    Qt::CursorShape cursorDuringRequest = Qt::ArrowCursor;
    bool stayedOpen = false;
    // Queued before the click, so it can run only if the form processes events inside click(). If
    // the form blocked instead, servedDuringRequest would stay false, as no event loop runs
    // between the click and the checks.
    QTimer::singleShot(0, form.get(), [&] {
        servedDuringRequest = !clickReturned && form->Sending();
        if (const QCursor* cursor = QApplication::overrideCursor())
            cursorDuringRequest = cursor->shape();
        // Closing is tried while the reply is still held. Visibility must be read before
        // Release(), because a successful answer closes the window by itself.
        form->reject();
        stayedOpen = form->isVisible();
        server.Release();
    });

    form->Ui().BitBtn1->click();
    clickReturned = true;

    EXPECT_TRUE(servedDuringRequest);
    EXPECT_EQ(cursorDuringRequest, Qt::BusyCursor);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Success"));
}

// ---- Refusals before sending ----

TEST_F(FeedbackFormTest, BlankTextOnlyBeeps)
{
    server.Answer(200, "OK");
    server.Start();
    const auto form = OpenForm();
    Press(form->Ui().Panel4);
    Type(*form, QStringLiteral(" \r\n\t  \n"), QStringLiteral("a@b.cd"));
    // Focus is put on the other field first, so that finding it on the memo later proves the form
    // moved it there.
    form->Ui().Edit1->setFocus();

    form->Ui().BitBtn1->click();

    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(messages.empty());
    // The chosen panel and the valid address don't make up for the missing text: nothing reaches
    // the server.
    EXPECT_TRUE(server.Bodies().empty());
    EXPECT_EQ(form->focusWidget(), form->Ui().Memo1);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(FeedbackFormTest, MalformedAddressIsRefusedWithoutSending)
{
    server.Answer(200, "OK");
    server.Start();
    const auto form = OpenForm();
    // The host has no dot, which is enough to refuse the address although the text could be sent.
    Type(*form, QStringLiteral("text"), QStringLiteral("me@host"));
    form->Ui().Memo1->setFocus();

    form->Ui().BitBtn1->click();

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].Caption, QStringLiteral("Failure"));
    EXPECT_EQ(messages[0].Text, QStringLiteral("Invalid e-mail address!"));
    EXPECT_TRUE(server.Bodies().empty());
    EXPECT_EQ(form->focusWidget(), form->Ui().Edit1);
    EXPECT_EQ(beeps, 0);
}

struct EmailCase
{
    const char* Address;
    bool Valid;
};

// Calls IsValidEmail directly, so these cases need neither form nor server.
class EmailTest : public ::testing::TestWithParam<EmailCase>
{
};

TEST_P(EmailTest, MatchesTheWholeAddress)
{
    // Addresses contain characters that test names can't, so the cases are only numbered and the
    // address is printed on failure.
    EXPECT_EQ(IsValidEmail(QString::fromUtf8(GetParam().Address)), GetParam().Valid)
        << GetParam().Address;
}

// The part after '@' needs a dot with something before it and must end in a letter or digit. An
// underscore is accepted before '@' but not after it, and two dots in a row are accepted. The case
// with a trailing newline makes sure that the match runs to the very end of the text.
INSTANTIATE_TEST_SUITE_P(
    Addresses, EmailTest,
    ::testing::Values(
        EmailCase{"me@host.example", true}, EmailCase{"A.b_c+d-9@mail-1.example.co.uk", true},
        EmailCase{"x@y.z", true}, EmailCase{"x@y.a-b.c1", true}, EmailCase{"x@y..z", true},
        EmailCase{"me@host", false}, EmailCase{"me @host.example", false},
        EmailCase{"me@ho st.example", false}, EmailCase{"me@host@host.example", false},
        EmailCase{"me@host.example.", false}, EmailCase{"me@host.example-", false},
        EmailCase{"@host.example", false}, EmailCase{"me@.example", false},
        EmailCase{"me@host_1.example", false}, EmailCase{"m\xC3\xA9@host.example", false},
        EmailCase{"me@host.example\n", false}, EmailCase{"ME@HOST.EXAMPLE", true},
        EmailCase{"", false}));

// ---- Limits ----

TEST_F(FeedbackFormTest, MemoKeepsAtMostTenThousandCharacters)
{
    server.Answer(200, "OK");
    server.Start();
    const auto form = OpenForm();
    QPlainTextEdit* memo = form->Ui().Memo1;
    memo->setFocus();

    memo->setPlainText(QString(FeedbackMaxLength - 1, QLatin1Char('x')));
    // setPlainText leaves the cursor at the start, so it is moved to type at the end. One
    // character is still free: 'y' fits and 'z' is dropped.
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, QStringLiteral("yz"));
    EXPECT_EQ(memo->toPlainText(), QString(FeedbackMaxLength - 1, QLatin1Char('x')) + 'y');

    // A paste into the middle keeps only what fits, and the text around it.
    memo->setPlainText(QStringLiteral("ab"));
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(1);
    memo->setTextCursor(cursor);
    // 'a' and 'b' already take two places, so the last two of the pasted characters are lost and
    // the total is exactly the limit.
    memo->insertPlainText(QString(FeedbackMaxLength, QLatin1Char('m')));
    EXPECT_EQ(memo->toPlainText(),
              QStringLiteral("a") + QString(FeedbackMaxLength - 2, QLatin1Char('m')) + 'b');

    // Text set at once is cut too.
    memo->setPlainText(QString(FeedbackMaxLength + 5, QLatin1Char('s')));
    EXPECT_EQ(memo->toPlainText().size(), FeedbackMaxLength);

    // Exactly the limit is sent whole.
    const QString full(FeedbackMaxLength, QLatin1Char('f'));
    memo->setPlainText(full);
    form->Ui().BitBtn1->click();
    ASSERT_EQ(server.Bodies().size(), 1u);
    // With no panel pressed the feedback field starts directly with the text, and a run of 'f'
    // needs no escaping, so the expected body can be written out plainly.
    EXPECT_EQ(server.Bodies()[0],
              "cmd=feedback&appname=Kestrum+-+Zelmora&version=3.4&feedback=" + full.toStdString());
}

TEST_F(FeedbackFormTest, AddressKeepsAtMostOneHundredCharacters)
{
    server.Start();
    const auto form = OpenForm();
    QLineEdit* edit = form->Ui().Edit1;
    edit->setFocus();

    // Typed key by key, three more than fit; the surplus keys must change nothing.
    QTest::keyClicks(edit, QString(EmailMaxLength + 3, QLatin1Char('e')));

    EXPECT_EQ(edit->text(), QString(EmailMaxLength, QLatin1Char('e')));
}

// ---- Escape ----

class EscapeTest : public FeedbackFormTest, public ::testing::WithParamInterface<const char*>
{
};

// Runs once for each control that can hold the focus, because the focused child gets the key first
// and a text field could swallow it. The form is filled in ready to send, so the empty server log
// shows that Escape doesn't submit.
TEST_P(EscapeTest, ClosesWithoutSending)
{
    server.Answer(200, "OK");
    server.Start();
    const auto form = OpenForm();
    Type(*form, QStringLiteral("text"), QStringLiteral("a@b.cd"));
    // The parameter is looked up as an object name, so it has to match the name the form gives the
    // control.
    auto* target = form->findChild<QWidget*>(QString::fromLatin1(GetParam()));
    ASSERT_NE(target, nullptr);
    target->setFocus();

    QTest::keyClick(target, Qt::Key_Escape);

    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_TRUE(server.Bodies().empty());
    EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Controls, EscapeTest, ::testing::Values("Memo1", "Edit1", "BitBtn1"),
                         [](const auto& testInfo) { return std::string(testInfo.param); });

} // namespace
} // namespace zelmora

// Widgets can't be created without a QApplication, which GoogleTest's stock main doesn't provide,
// so the run is handed to the shared helper.
int main(int argc, char** argv)
{
    return zelmora::testing::RunWindowTests(argc, argv);
}
