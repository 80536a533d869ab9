/*
 * Lets the user edit one set of connection options and hands them back once they pass the checks.
 * The constructor builds the controls and fills them with the defaults; a caller may then replace
 * these through Load() and read the result through Values(). The widgets are the only place where
 * the edited state lives, so the checks read it through Values() as well and judge exactly what
 * the caller will get. Pressing OK runs the cookies file check and then the proxy check, and a
 * failed one leaves the dialog open with the focus in the field concerned.
 */
#include "ConnectionDialog.h"

#include "ConnectionSettings.h"
#include "DialogSeam.h"
#include "NamedControl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zelmora {
namespace {

QString FromUtf8(const std::string& text)
{
    // The options hold UTF-8 bytes, and the size is passed along so the conversion does not depend
    // on a terminating zero.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Widgets side by side without margins of their own.
QWidget* Row(std::initializer_list<QWidget*> widgets, int stretchOf = -1)
{
    // Starts without a parent; whichever layout the caller adds the row to gives it one. The row's
    // own layout in turn makes the widgets its children.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    int index = 0;
    // The widget at index stretchOf takes the spare width: in Row({radio, edit}, 1) the edit grows
    // and the radio keeps its size. With the default of -1 no index matches, and the stretch added
    // below pushes the widgets together at the start of the row.
    for (QWidget* widget : widgets)
        layout->addWidget(widget, index++ == stretchOf ? 1 : 0);
    if (stretchOf < 0)
        layout->addStretch();
    return row;
}

} // namespace

ConnectionDialog::ConnectionDialog(DialogSeam& dialogs, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ConnectionDialog"));
    setWindowTitle(QStringLiteral("Connection"));
    // The controls have to exist before Load(), which writes through their pointers without
    // testing them.
    BuildControls();
    Load({});
}

void ConnectionDialog::BuildControls()
{
    m_sendRefererCheckBox =
        Named<QCheckBox>("SendRefererCheckBox", QStringLiteral("Send the page as referrer"));
    m_obeyRobotsCheckBox =
        Named<QCheckBox>("ObeyRobotsCheckBox", QStringLiteral("Obey robots.txt"));

    auto* form = new QFormLayout;
    form->addRow(m_sendRefererCheckBox);
    form->addRow(QStringLiteral("Cookies file"), CookiesFileRow());
    form->addRow(ProxyGroup());
    form->addRow(QStringLiteral("Wait between requests to one host"), WaitRow());
    form->addRow(QStringLiteral("Retries"), RetriesSpin());
    form->addRow(m_obeyRobotsCheckBox);

    auto* buttons = Named<QDialogButtonBox>("ConnectionButtons",
                                            QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The button box creates these two itself, so they get their names afterwards.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
    // Goes to the overridden accept(), so OK closes the dialog only after both checks have passed.
    connect(buttons, &QDialogButtonBox::accepted, this, &ConnectionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ConnectionDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QWidget* ConnectionDialog::CookiesFileRow()
{
    m_cookiesFileEdit = Named<QLineEdit>("CookiesFileEdit");
    m_cookiesFileEdit->setToolTip(
        QStringLiteral("A Netscape cookie file, as browsers' export add-ons, curl and wget write "
                       "it; read at the start of each job and never written."));
    m_cookiesFileBrowseButton =
        Named<QPushButton>("CookiesFileBrowseButton", QStringLiteral("Browse..."));
    connect(m_cookiesFileBrowseButton, &QPushButton::clicked, this,
            &ConnectionDialog::BrowseCookiesFile);
    return Row({m_cookiesFileEdit, m_cookiesFileBrowseButton}, 0);
}

QWidget* ConnectionDialog::ProxyGroup()
{
    auto* group = Named<QGroupBox>("ProxyGroup", QStringLiteral("Proxy"));
    m_noProxyRadio = Named<QRadioButton>("NoProxyRadio", QStringLiteral("No proxy"));
    m_systemProxyRadio =
        Named<QRadioButton>("SystemProxyRadio", QStringLiteral("The system's proxy settings"));
    m_proxyUrlRadio = Named<QRadioButton>("ProxyUrlRadio", QStringLiteral("Proxy URL:"));
    m_proxyUrlEdit = Named<QLineEdit>("ProxyUrlEdit");
    m_proxyUrlEdit->setPlaceholderText(QStringLiteral("http://proxy.example:8080"));
    m_proxyUrlEdit->setToolTip(
        QStringLiteral("http://, https://, socks5:// or socks5h://, with user:password@ when "
                       "the proxy asks for them. The password is kept in the desktop's secret "
                       "store, never in the settings file."));
    // The URL choice sits in a row of its own: only a group makes the three exclusive.
    auto* choices = new QButtonGroup(group);
    choices->setObjectName(QStringLiteral("ProxyChoices"));
    // Switching the choice makes two radios emit toggled, one going off and one coming on. The
    // slot therefore ignores the signal's argument and looks at the URL radio itself, which gives
    // the right result whatever the order of the two.
    for (QRadioButton* radio : {m_noProxyRadio, m_systemProxyRadio, m_proxyUrlRadio}) {
        choices->addButton(radio);
        connect(radio, &QRadioButton::toggled, this, &ConnectionDialog::FollowProxyChoice);
    }
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(m_noProxyRadio);
    layout->addWidget(m_systemProxyRadio);
    layout->addWidget(Row({m_proxyUrlRadio, m_proxyUrlEdit}, 1));
    return group;
}

QWidget* ConnectionDialog::WaitRow()
{
    m_waitSecondsSpin = Named<QDoubleSpinBox>("WaitSecondsSpin");
    // The same limit to which ConnectionSettings clamps a value read from the file, so a number it
    // loads fits the box. Changing one without the other would make the box alter a stored value
    // silently.
    m_waitSecondsSpin->setRange(0, MaxWaitSeconds);
    // The box rounds to two decimals what it is given: a loaded 1.234 is shown as 1.23, and
    // Values() then gives 1.23.
    m_waitSecondsSpin->setDecimals(2);
    m_waitSecondsSpin->setSingleStep(0.5);
    m_waitSecondsSpin->setSuffix(QStringLiteral(" s"));
    m_randomWaitCheckBox = Named<QCheckBox>("RandomWaitCheckBox", QStringLiteral("Vary the wait"));
    m_randomWaitCheckBox->setToolTip(
        QStringLiteral("Each wait between half and one and a half times the given one."));
    return Row({m_waitSecondsSpin, m_randomWaitCheckBox});
}

QWidget* ConnectionDialog::RetriesSpin()
{
    m_retriesSpin = Named<QSpinBox>("RetriesSpin");
    m_retriesSpin->setRange(0, MaxRetries);
    m_retriesSpin->setToolTip(
        QStringLiteral("How often a request is tried again when the host answers that it is "
                       "busy (429, 503), after the time it asks for (at most 120 s), or when "
                       "the transfer is cut or times out. The host's other requests wait "
                       "meanwhile too."));
    return m_retriesSpin;
}

// Overwrites every control, whatever was typed before. The proxy URL is filled in even when
// another proxy choice is set, so it is there again when the user switches back to it.
void ConnectionDialog::Load(const ConnectionOptions& values)
{
    m_sendRefererCheckBox->setChecked(values.SendReferer);
    m_cookiesFileEdit->setText(FromUtf8(values.CookiesFile));
    m_proxyUrlEdit->setText(FromUtf8(values.ProxyUrl));
    // Checking one radio unchecks the other two through their button group, so a single call for
    // each case is enough.
    switch (values.Proxy) {
    case ProxyChoice::None:
        m_noProxyRadio->setChecked(true);
        break;
    case ProxyChoice::System:
        m_systemProxyRadio->setChecked(true);
        break;
    case ProxyChoice::Url:
        m_proxyUrlRadio->setChecked(true);
        break;
    }
    // A radio that was already checked emits no toggled signal, so the state of the URL field is
    // set here explicitly rather than left to the signals.
    FollowProxyChoice();
    m_waitSecondsSpin->setValue(values.WaitSeconds);
    m_randomWaitCheckBox->setChecked(values.RandomWait);
    m_obeyRobotsCheckBox->setChecked(values.ObeyRobots);
    m_retriesSpin->setValue(values.Retries);
}

// Builds the options from the controls at the moment of the call, without checking them. Text
// fields are trimmed, so a path pasted with spaces around it works and a field holding only spaces
// counts as empty. The proxy URL is handed over even when it is not the chosen proxy, which keeps
// it for later.
ConnectionOptions ConnectionDialog::Values() const
{
    ConnectionOptions values;
    values.SendReferer = m_sendRefererCheckBox->isChecked();
    values.CookiesFile = Utf8(m_cookiesFileEdit->text().trimmed());
    // With neither of the first two radios checked the answer is None, so the result is defined in
    // every state of the group.
    values.Proxy = m_proxyUrlRadio->isChecked()      ? ProxyChoice::Url
                   : m_systemProxyRadio->isChecked() ? ProxyChoice::System
                                                     : ProxyChoice::None;
    values.ProxyUrl = Utf8(m_proxyUrlEdit->text().trimmed());
    values.WaitSeconds = m_waitSecondsSpin->value();
    values.RandomWait = m_randomWaitCheckBox->isChecked();
    values.ObeyRobots = m_obeyRobotsCheckBox->isChecked();
    values.Retries = m_retriesSpin->value();
    return values;
}

void ConnectionDialog::accept()
{
    // The second check runs only when the first has passed, so the user sees one message at a
    // time. Without the call to QDialog::accept() the dialog simply stays open.
    if (CookiesFileUsable() && ProxyUrlUsable())
        QDialog::accept();
}

void ConnectionDialog::BrowseCookiesFile()
{
    const QString file = m_dialogs.PickFile(this, QStringLiteral("Cookies file"),
                                            m_cookiesFileEdit->text().trimmed(),
                                            QStringLiteral("Cookie files (*.txt);;All files (*)"));
    // An empty name means the file dialog was cancelled; the path already typed stays.
    if (!file.isEmpty())
        m_cookiesFileEdit->setText(file);
}

void ConnectionDialog::FollowProxyChoice()
{
    m_proxyUrlEdit->setEnabled(m_proxyUrlRadio->isChecked());
}

bool ConnectionDialog::CookiesFileUsable()
{
    const std::string path = Values().CookiesFile;
    // No path means no cookies file is wanted, which is a valid choice and not a problem.
    if (path.empty())
        return true;
    const std::string problem = CookiesFileProblem(path);
    if (problem.empty())
        return true;
    // Focus moves before the message is shown, because ShowProblem() returns only when the message
    // is dismissed; the user is then already in the field to correct.
    m_cookiesFileEdit->setFocus();
    ShowProblem(problem);
    return false;
}

bool ConnectionDialog::ProxyUrlUsable()
{
    // A URL left in the disabled field may be incomplete; it must not keep the dialog open while
    // another choice is selected.
    if (!m_proxyUrlRadio->isChecked())
        return true;
    const std::string problem = ProxyUrlProblem(Values().ProxyUrl);
    if (problem.empty())
        return true;
    m_proxyUrlEdit->setFocus();
    ShowProblem(problem);
    return false;
}

void ConnectionDialog::ShowProblem(const std::string& problem)
{
    m_dialogs.ShowMessage(this, QMessageBox::Warning, windowTitle(), FromUtf8(problem));
}

} // namespace zelmora
