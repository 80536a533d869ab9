/*
 * Shows a fixed-size dialog that takes a like or dislike choice, free text and an optional e-mail
 * address, and sends them to the maker's host. Clicks on the two choice panels arrive through
 * eventFilter, while each change of the text passes through LimitMemo. BitBtn1Click checks the
 * input, builds the request lines and hands them to SendServingEvents. Events are still served
 * while the request runs, so m_sending bars a second send and keeps done() from closing the dialog
 * until the reply is in. Only a reply that trims down to "OK" closes the dialog as accepted; after
 * a failure it stays open with its contents.
 */
#include "TFeedbackForm.h"

#include "MakerRequest.h"
#include "ServingEvents.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace zelmora {
namespace {

// Both captions label the panels and also open the feedback that is sent, so rewording one changes
// what the server receives.
const QString LikeCaption = QStringLiteral("I like it!");
const QString DislikeCaption = QStringLiteral("I dislike it!");

QFont Tahoma(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Strips spaces and every code unit up to 32 from both ends, so " \ta b\n" gives "a b". Other
// Unicode spaces, such as U+00A0, stay.
QString TrimmedControls(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 32)
        ++first;
    // Stopping at first rather than 0 leaves an empty range for a text made only of blanks.
    while (last > first && text[last - 1].unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

QFrame* Strip(QWidget* parent, const char* name, int height)
{
    auto* strip = new QFrame(parent);
    strip->setObjectName(QString::fromLatin1(name));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setFixedHeight(height);
    return strip;
}

// Restores the default cursor whatever way the request ends.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // Override cursors form a stack: a copy would restore twice for a single set and pop a cursor
    // that belongs to another caller.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

bool IsValidEmail(const QString& address)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$)"));
    const QRegularExpressionMatch match = pattern.match(address);
    // "$" would also match before a final line break: the match must cover the whole text.
    return match.hasMatch() && match.capturedLength(0) == address.size() && !address.isEmpty();
}

// The comparison is exact and case-sensitive once blank lines around the text are gone: the lines
// "", "OK" pass, while "ok" or the lines "OK", "1" fail.
bool IsFeedbackReceived(std::string_view reply)
{
    std::string joined;
    for (const std::string& line : ReplyLines(reply)) {
        joined += line;
        joined += "\r\n";
    }
    // Without the cast, bytes above 127 would be negative where char is signed and would be
    // trimmed as controls.
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    const auto first = std::find_if_not(joined.begin(), joined.end(), isControl);
    const auto last = std::find_if_not(joined.rbegin(), joined.rend(), isControl).base();
    // For a blank reply first is the end and last the beginning, so this test must come before
    // first is dereferenced.
    return first < last &&
           std::string_view(&*first, static_cast<std::size_t>(last - first)) == "OK";
}

// Values go in as UTF-8 without further encoding here, and the feedback may itself hold CR and LF.
// The email line is left out altogether when there is no address.
std::vector<std::string> FeedbackRequestLines(const QString& appTitle, const QString& appVersion,
                                              const QString& feedback, const QString& email)
{
    std::vector<std::string> lines = {"cmd=feedback", "appname=" + appTitle.toStdString(),
                                      "version=" + appVersion.toStdString(),
                                      "feedback=" + feedback.toStdString()};
    if (!email.isEmpty())
        lines.push_back("email=" + email.toStdString());
    return lines;
}

TFeedbackForm::TFeedbackForm(FeedbackFormSettings settings, FeedbackFormHooks hooks,
                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_settings(std::move(settings)), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("FeedbackForm"));
    setWindowTitle(m_settings.ProductName + QStringLiteral(" feedback"));
    BuildUi();
    // The size must be set before centring, because rect() is read for it. On an available area of
    // 1920 x 1040 at the origin the centres are (959, 519) and (262, 162), which puts the window
    // at (697, 357).
    setFixedSize(525, 326);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    m_ui.Memo1->setFocus();
}

// Stacks the rows from top to bottom, with the memo taking the height left over. Each widget has
// the dialog or one of its panels as parent and is deleted with it, so the pointers in m_ui own
// nothing.
void TFeedbackForm::BuildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_ui.Panel3 = Strip(this, "Panel3", 46);
    auto* choices = new QHBoxLayout(m_ui.Panel3);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(0);
    const auto makeChoice = [this](const char* name, const char* imageName, const QString& caption,
                                   QStyle::StandardPixmap picture, QLabel*& image,
                                   QLabel*& captionLabel) {
        auto* panel = new QFrame(m_ui.Panel3);
        panel->setObjectName(QString::fromLatin1(name));
        panel->setCursor(Qt::PointingHandCursor);
        // Without this the panel would not paint the Window colour that ApplyChoiceLook gives it.
        panel->setAutoFillBackground(true);
        panel->setLineWidth(2);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(8, 0, 8, 0);
        image = new QLabel(panel);
        image->setObjectName(QString::fromLatin1(imageName));
        image->setFixedSize(32, 32);
        image->setPixmap(style()->standardIcon(picture).pixmap(32, 32));
        captionLabel = new QLabel(caption, panel);
        captionLabel->setObjectName(QString::fromLatin1(name) + QStringLiteral("Caption"));
        captionLabel->setFont(Tahoma(16));
        captionLabel->setAlignment(Qt::AlignCenter);
        row->addWidget(image);
        row->addWidget(captionLabel, 1);
        // A press goes first to the widget under the pointer, so the picture and the caption are
        // watched as well as the panel around them.
        for (QWidget* part : {static_cast<QWidget*>(panel), static_cast<QWidget*>(image),
                              static_cast<QWidget*>(captionLabel)})
            part->installEventFilter(this);
        ApplyChoiceLook(panel, false);
        return panel;
    };
    m_ui.Panel4 = makeChoice("Panel4", "Image1", LikeCaption, QStyle::SP_DialogYesButton,
                             m_ui.Image1, m_ui.Panel4Caption);
    m_ui.Panel5 = makeChoice("Panel5", "Image2", DislikeCaption, QStyle::SP_DialogNoButton,
                             m_ui.Image2, m_ui.Panel5Caption);
    // Panel4 stretches over the rest of the row: 525 - 256 = 269 pixels.
    m_ui.Panel5->setFixedWidth(256);
    choices->addWidget(m_ui.Panel4, 1);
    choices->addWidget(m_ui.Panel5);
    layout->addWidget(m_ui.Panel3);

    m_ui.Label1 = new QLabel(QStringLiteral("We would really appreciate your feedback."), this);
    m_ui.Label1->setObjectName(QStringLiteral("Label1"));
    m_ui.Label1->setFont(Tahoma(16));
    m_ui.Label1->setContentsMargins(6, 6, 6, 2);
    layout->addWidget(m_ui.Label1);
    m_ui.Label2 = new QLabel(QStringLiteral("What did you like or dislike?"), this);
    m_ui.Label2->setObjectName(QStringLiteral("Label2"));
    m_ui.Label2->setFont(Tahoma(13, true));
    m_ui.Label2->setContentsMargins(6, 2, 6, 4);
    layout->addWidget(m_ui.Label2);

    m_ui.Memo1 = new QPlainTextEdit(this);
    m_ui.Memo1->setObjectName(QStringLiteral("Memo1"));
    m_ui.Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_ui.Memo1->setTabChangesFocus(true);
    // The document emits this before textChanged, so LimitMemo finds the end of the latest
    // insertion here: 3 characters typed at position 10 give 13.
    connect(m_ui.Memo1->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { m_memoInsertEnd = position + added; });
    connect(m_ui.Memo1, &QPlainTextEdit::textChanged, this, [this] { LimitMemo(); });
    layout->addWidget(m_ui.Memo1, 1);

    m_ui.Panel1 = Strip(this, "Panel1", 30);
    auto* emailRow = new QHBoxLayout(m_ui.Panel1);
    emailRow->setContentsMargins(6, 3, 6, 3);
    m_ui.Label3 = new QLabel(QStringLiteral("Include my e-mail:"), m_ui.Panel1);
    m_ui.Label3->setObjectName(QStringLiteral("Label3"));
    m_ui.Edit1 = new QLineEdit(m_ui.Panel1);
    m_ui.Edit1->setObjectName(QStringLiteral("Edit1"));
    m_ui.Edit1->setMaxLength(EmailMaxLength);
    emailRow->addWidget(m_ui.Label3);
    emailRow->addWidget(m_ui.Edit1, 1);
    layout->addWidget(m_ui.Panel1);

    m_ui.Panel2 = Strip(this, "Panel2", 39);
    auto* buttonRow = new QHBoxLayout(m_ui.Panel2);
    buttonRow->setContentsMargins(6, 3, 6, 3);
    m_ui.BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton),
                                   QStringLiteral("Send"), m_ui.Panel2);
    m_ui.BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    m_ui.BitBtn1->setFont(Tahoma(16));
    m_ui.BitBtn1->setFixedWidth(172);
    // Enter in the address must not send.
    m_ui.BitBtn1->setAutoDefault(false);
    m_ui.BitBtn1->setDefault(false);
    connect(m_ui.BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_ui.BitBtn1);
    layout->addWidget(m_ui.Panel2);
}

// Colours come from the dialog's palette, not the panel's, which an earlier call has already
// changed; that is how deselecting brings back the normal look.
void TFeedbackForm::ApplyChoiceLook(QFrame* panel, bool selected)
{
    const QPalette base = palette();
    QPalette look = panel->palette();
    look.setColor(QPalette::Window, base.color(selected ? QPalette::Highlight : QPalette::Button));
    look.setColor(QPalette::WindowText,
                  base.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
    panel->setPalette(look);
    panel->setFrameStyle(QFrame::Panel | (selected ? QFrame::Sunken : QFrame::Raised));
}

// At most one choice is on, and pressing the selected one clears it. Like, dislike, dislike gives
// like, then dislike, then none.
void TFeedbackForm::ChoicePressed(bool like)
{
    bool& pressed = like ? m_likeSelected : m_dislikeSelected;
    bool& other = like ? m_dislikeSelected : m_likeSelected;
    if (pressed) {
        pressed = false;
    } else {
        pressed = true;
        other = false;
    }
    ApplyChoiceLook(m_ui.Panel4, m_likeSelected);
    ApplyChoiceLook(m_ui.Panel5, m_dislikeSelected);
}

bool TFeedbackForm::eventFilter(QObject* watched, QEvent* event)
{
    // Qt delivers the second press of a quick pair as a double click; without that case a fast
    // second click would not toggle.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const bool like =
            watched == m_ui.Panel4 || watched == m_ui.Image1 || watched == m_ui.Panel4Caption;
        const bool dislike =
            watched == m_ui.Panel5 || watched == m_ui.Image2 || watched == m_ui.Panel5Caption;
        if (like || dislike) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                ChoicePressed(like);
            // Consuming the event stops a press on a label from travelling on to the panel, whose
            // filter would toggle the choice back. Other buttons are swallowed without effect.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Keeps the memo within FeedbackMaxLength by dropping the tail of the new insertion, so text that
// stood after it survives.
void TFeedbackForm::LimitMemo()
{
    QTextDocument* document = m_ui.Memo1->document();
    // characterCount() includes the closing paragraph separator, so an empty document counts 1.
    const int length = document->characterCount() - 1;
    // The removals below emit textChanged again, and the flag makes that nested call return at
    // once.
    if (m_limitingMemo || length <= FeedbackMaxLength)
        return;
    m_limitingMemo = true;
    // The characters that do not fit are cut from the end of what was just inserted.
    const int end = std::clamp(m_memoInsertEnd, 0, length);
    // With a limit of 100, pasting 5 characters at position 10 into 98 gives length 103 and end
    // 15. The excess is 3, so start is 12 and the first two pasted characters stay.
    int start = std::max(0, end - (length - FeedbackMaxLength));
    // A cut between the halves of a surrogate pair would leave a lone half, so the whole pair goes
    // and the text ends one unit below the limit.
    if (start > 0 && document->characterAt(start - 1).isHighSurrogate())
        --start;
    QTextCursor cursor(document);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // An insertion shorter than the excess (the text was already too long) is cut from the end.
    const int left = document->characterCount() - 1;
    // With a limit of 100, length 160 and end 20, start is held at 0; only 20 characters go, and
    // the remaining 140 are cut here to 100.
    if (left > FeedbackMaxLength) {
        cursor.setPosition(FeedbackMaxLength);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    m_limitingMemo = false;
}

void TFeedbackForm::ShowMessage(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    if (m_hooks.ShowMessage) {
        m_hooks.ShowMessage(this, icon, caption, text);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

// Text and address are checked before anything is sent, and a failed check puts the focus on the
// field at fault.
void TFeedbackForm::BitBtn1Click()
{
    if (m_sending)
        return;
    QString text = TrimmedControls(m_ui.Memo1->toPlainText());
    if (text.isEmpty()) {
        m_ui.Memo1->setFocus();
        if (m_hooks.Beep)
            m_hooks.Beep();
        else
            QApplication::beep();
        return;
    }
    // Line breaks travel as CR LF, as a text box on the maker's side expects them.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QString feedback;
    if (m_likeSelected)
        feedback += LikeCaption + QLatin1Char('\r');
    if (m_dislikeSelected)
        feedback += DislikeCaption + QLatin1Char('\r');
    feedback += text;

    const QString address = TrimmedControls(m_ui.Edit1->text());
    if (!address.isEmpty() && !IsValidEmail(address)) {
        m_ui.Edit1->setFocus();
        ShowMessage(QMessageBox::Critical, QStringLiteral("Failure"),
                    QStringLiteral("Invalid e-mail address!"));
        return;
    }

    bool received = false;
    {
        // The inner block ends the busy cursor before a message box opens.
        const BusyCursor busy;
        received = SendServingEvents(
            FeedbackRequestLines(m_settings.AppTitle, m_settings.AppVersion, feedback, address));
    }
    if (received) {
        ShowMessage(QMessageBox::Information, QStringLiteral("Success"),
                    QStringLiteral("Your feedback is received.\n\nThank you!"));
        // This ends in done(), which lets it through because m_sending is already false again.
        accept();
    } else {
        ShowMessage(QMessageBox::Critical, QStringLiteral("Failure"),
                    QStringLiteral("Something went wrong. Your feedback could not be delivered."
                                   "\n\nPlease try again later."));
    }
}

// Returns false alike for a request that threw, which leaves reply empty, and for an answer other
// than "OK".
bool TFeedbackForm::SendServingEvents(const std::vector<std::string>& lines)
{
    m_sending = true;
    std::optional<std::string> reply;
    // Painting and timers go on; the user's input waits until the request is done.
    RunServingEvents(
        [&] {
            // Catching inside the callable keeps the exception out of RunServingEvents, so
            // m_sending is still reset below.
            try {
                reply = MakerRequest(FeedbackPath, lines, FeedbackTimeoutMs, m_settings.MakerHost,
                                     m_settings.Proxy);
            } catch (...) {
                // Any failure is reported as one fixed message.
            }
        },
        QEventLoop::ExcludeUserInputEvents);
    m_sending = false;
    return reply && IsFeedbackReceived(*reply);
}

// accept(), reject() and the window's close button all lead here. Ignoring them during a request
// keeps the dialog open while SendServingEvents still works with its members.
void TFeedbackForm::done(int result)
{
    if (m_sending)
        return;
    QDialog::done(result);
}

} // namespace zelmora
