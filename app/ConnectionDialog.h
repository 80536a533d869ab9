// Settings > "Connection...": how the jobs' requests meet hosts that push back. The dialog only
// shows values and checks them on OK; the caller loads and stores them.
#pragma once

#include "ConnectionOptions.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zelmora {

class DialogSeam;

class ConnectionDialog : public QDialog
{
public:
    explicit ConnectionDialog(DialogSeam& dialogs, QWidget* parent = nullptr);

    void Load(const ConnectionOptions& values);
    // The proxy URL as typed, a password in it included.
    ConnectionOptions Values() const;

    // Closes only with a usable cookies file and, when chosen, proxy URL; else says why.
    void accept() override;

private:
    void BuildControls();
    QWidget* CookiesFileRow();
    QWidget* ProxyGroup();
    QWidget* WaitRow();
    QWidget* RetriesSpin();
    void BrowseCookiesFile();
    void FollowProxyChoice();
    bool CookiesFileUsable();
    bool ProxyUrlUsable();
    void ShowProblem(const std::string& problem);

    DialogSeam& m_dialogs;
    QCheckBox* m_sendRefererCheckBox = nullptr;
    QLineEdit* m_cookiesFileEdit = nullptr;
    QPushButton* m_cookiesFileBrowseButton = nullptr;
    QRadioButton* m_noProxyRadio = nullptr;
    QRadioButton* m_systemProxyRadio = nullptr;
    QRadioButton* m_proxyUrlRadio = nullptr;
    QLineEdit* m_proxyUrlEdit = nullptr;
    QDoubleSpinBox* m_waitSecondsSpin = nullptr;
    QCheckBox* m_randomWaitCheckBox = nullptr;
    QSpinBox* m_retriesSpin = nullptr;
    QCheckBox* m_obeyRobotsCheckBox = nullptr;
};

} // namespace zelmora
