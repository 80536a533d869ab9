/*
 * Fetches a web page and shows its source text in a window of its own. Open() creates the viewer
 * and calls Start(), which waits for the fetch, stores the text and only then shows the window.
 * Events are served during that wait, so the viewer may be destroyed before the fetch returns;
 * both methods hold it through a QPointer for that reason. The stored text stays unchanged, and
 * the conversion button works from it.
 */
#include "TSourceForm.h"

#include "HttpFetcher.h"
#include "ServingEvents.h"
#include "Text.h"
#include "Windows1252.h"

#include <QAction>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>


namespace zelmora {

namespace {

QString FromUtf8(std::string_view text)
{
    return QString::fromStdU16String(Utf16FromUtf8(text));
}

// The fetch runs on its own thread so this thread keeps serving its events until it ends.
std::string FetchPageServingEvents(const std::string& url)
{
    std::string text;
    RunServingEvents([&] { text = FetchPage(url); });
    return text;
}

} // namespace

// For example, "é" is the bytes C3 A9, which show as "Ã©" when read one by one. Turning those two
// characters back into bytes gives C3 A9 again, which now decodes to "é".
QString RereadAsUtf8(std::string_view text)
{
    return FromUtf8(Windows1252FromUtf8(text));
}

TSourceForm::TSourceForm(const QString& url, QWidget* parent)
    : QWidget(parent, Qt::Window), m_url(url)
{
    // Closing frees the object, so a pointer returned by Open() is no longer valid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(m_url);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    m_panel1 = new QWidget(this);
    m_panel1->setFixedHeight(33);
    m_bitBtn2 = new QPushButton(QStringLiteral("UTF8 to ANSI"), m_panel1);
    auto* panelLayout = new QHBoxLayout(m_panel1);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    panelLayout->addWidget(m_bitBtn2);
    panelLayout->addStretch();

    m_memo1 = new QPlainTextEdit(this);
    m_memo1->setReadOnly(true);
    m_memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(12);
    m_memo1->setFont(fixed);

    m_popupMenu1 = new QMenu(this);
    m_copy1 = m_popupMenu1->addAction(QStringLiteral("Copy"));
    m_selectAll1 = m_popupMenu1->addAction(QStringLiteral("Select All"));
    m_memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, which is why the viewport and
    // not the memo maps it to the screen.
    connect(m_memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        m_popupMenu1->popup(m_memo1->viewport()->mapToGlobal(at));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_panel1);
    layout->addWidget(m_memo1);

    connect(m_bitBtn2, &QPushButton::clicked, this, &TSourceForm::BitBtn2Click);
    connect(m_copy1, &QAction::triggered, this, &TSourceForm::Copy1Click);
    connect(m_selectAll1, &QAction::triggered, this, &TSourceForm::SelectAll1Click);

    resize(522, 323);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect place(QPoint(), size());
        place.moveCenter(screen->availableGeometry().center());
        move(place.topLeft());
    }
}

void TSourceForm::Start()
{
    const QPointer<TSourceForm> alive(this);
    // Kept in a local until the check below, since writing to a member would touch freed memory if
    // the viewer had gone.
    std::string text = FetchPageServingEvents(m_url.toStdString());
    // The owner may have gone while the events were served.
    if (!alive)
        return;
    m_sourceText = std::move(text);
    ShowText(FromUtf8(m_sourceText));
    show();
}

TSourceForm* TSourceForm::Open(const QString& url, QWidget* parent)
{
    const QPointer<TSourceForm> form(new TSourceForm(url, parent));
    try {
        form->Start();
    } catch (...) {
        // If the viewer was destroyed during the wait, the pointer is null and the delete does
        // nothing.
        delete form.data();
        throw;
    }
    return form.data();
}

void TSourceForm::ShowText(const QString& text)
{
    m_memo1->setPlainText(text);
}

void TSourceForm::BitBtn2Click()
{
    // Converts the stored text, not what the memo shows, so a second press gives the same result
    // instead of converting twice.
    ShowText(RereadAsUtf8(m_sourceText));
}

void TSourceForm::Copy1Click()
{
    m_memo1->copy();
}

void TSourceForm::SelectAll1Click()
{
    m_memo1->selectAll();
}

} // namespace zelmora
