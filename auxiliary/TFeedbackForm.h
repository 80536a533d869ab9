// The feedback window: a free-text opinion, an optional like or dislike and an optional e-mail
// address, posted to the maker's feedback endpoint.
#pragma once

#include "MakerSite.h"
#include "ProxyRoute.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zelmora {

inline constexpr int FeedbackMaxLength = 10000;
inline constexpr int EmailMaxLength = 100;
inline constexpr std::int32_t FeedbackTimeoutMs = 3000;
inline constexpr std::string_view FeedbackPath = "/php/feedback.php";

struct FeedbackFormSettings
{
    QString ProductName; // "Zelmora"
    QString AppTitle;    // "Kestrum - Zelmora"
    QString AppVersion;  // "major.minor"
    // Where the request goes: a host name, or "127.0.0.1:PORT" in tests.
    std::string MakerHost = std::string(MakerWebHost);
    // The proxy chosen in the Connection settings.
    ProxyRoute Proxy{};
};

// Everything that leaves the window; tests replace these. Empty members fall back to a modal
// message box and the system beep.
struct FeedbackFormHooks
{
    std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                       const QString& text)>
        ShowMessage;
    std::function<void()> Beep;
};

struct TFeedbackFormUi
{
    QFrame* Panel3 = nullptr;
    QFrame* Panel4 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Panel4Caption = nullptr;
    QFrame* Panel5 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Panel5Caption = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
};

// True when the whole address matches the accepted pattern (ASCII only, case-sensitive).
bool IsValidEmail(const QString& address);

// The reply's lines joined again and trimmed of codes 0 to 32 are exactly "OK".
bool IsFeedbackReceived(std::string_view reply);

// The request lines: cmd, appname, version, feedback and, only when not empty, email.
std::vector<std::string> FeedbackRequestLines(const QString& appTitle, const QString& appVersion,
                                              const QString& feedback, const QString& email);

class TFeedbackForm : public QDialog
{
public:
    explicit TFeedbackForm(FeedbackFormSettings settings, FeedbackFormHooks hooks = {},
                           QWidget* parent = nullptr);

    const TFeedbackFormUi& Ui() const noexcept { return m_ui; }
    bool LikeSelected() const noexcept { return m_likeSelected; }
    bool DislikeSelected() const noexcept { return m_dislikeSelected; }
    // A request is under way; the window does not close meanwhile.
    bool Sending() const noexcept { return m_sending; }

    void BitBtn1Click();

    // Refused while a request is under way.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildUi();
    void ChoicePressed(bool like);
    void ApplyChoiceLook(QFrame* panel, bool selected);
    void LimitMemo();
    bool SendServingEvents(const std::vector<std::string>& lines);
    void ShowMessage(QMessageBox::Icon icon, const QString& caption, const QString& text);

    FeedbackFormSettings m_settings;
    FeedbackFormHooks m_hooks;
    TFeedbackFormUi m_ui;
    bool m_likeSelected = false;
    bool m_dislikeSelected = false;
    bool m_sending = false;
    bool m_limitingMemo = false;
    // End of the last insertion into Memo1: where an over-long insertion is cut.
    int m_memoInsertEnd = 0;
};

} // namespace zelmora
