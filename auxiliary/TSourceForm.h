// The page source viewer: one web page's text, as the program itself fetches it, in a window of
// its own, with the "UTF8 to ANSI" repair for UTF-8 text that was read byte by byte.
#pragma once

#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace zelmora {

// The text turned into bytes of the 8-bit code page (unrepresentable characters become "?"),
// those bytes then read as UTF-8, each byte outside a valid sequence becoming U+FFFD.
QString RereadAsUtf8(std::string_view text);

class TSourceForm : public QWidget
{
public:
    // A hidden viewer captioned with the URL; Start() fetches and shows it. It frees itself when
    // closed.
    explicit TSourceForm(const QString& url, QWidget* parent = nullptr);

    // Fetches the page, serving the thread's events meanwhile, puts its text into the view and
    // shows the window. An error of the fetch leaves the window hidden and is thrown on.
    void Start();

    // Creates and starts a viewer. On a fetch error the viewer is freed and the error thrown on,
    // for the caller to show; nullptr if the viewer was destroyed while it waited.
    static TSourceForm* Open(const QString& url, QWidget* parent = nullptr);

    const QString& Url() const { return m_url; }
    // The page text as the fetch returned it; every conversion starts again from here.
    const std::string& SourceText() const { return m_sourceText; }

    QPushButton* BitBtn2() const { return m_bitBtn2; }
    QPlainTextEdit* Memo1() const { return m_memo1; }
    QMenu* PopupMenu1() const { return m_popupMenu1; }
    QAction* Copy1() const { return m_copy1; }
    QAction* SelectAll1() const { return m_selectAll1; }

    void BitBtn2Click();
    void Copy1Click();
    void SelectAll1Click();

private:
    void ShowText(const QString& text);

    QString m_url;
    std::string m_sourceText;
    QWidget* m_panel1 = nullptr;
    QPushButton* m_bitBtn2 = nullptr;
    QPlainTextEdit* m_memo1 = nullptr;
    QMenu* m_popupMenu1 = nullptr;
    QAction* m_copy1 = nullptr;
    QAction* m_selectAll1 = nullptr;
};

} // namespace zelmora
