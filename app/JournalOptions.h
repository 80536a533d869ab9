// The journal checks under the download folder row: whether a job keeps a journal of its folder,
// and whether it then fetches only the images the folder does not hold yet. The row only shows
// the choices; the form loads and stores them.
#pragma once

#include "JournalSettings.h"

#include <QWidget>

#include <functional>

class QCheckBox;

namespace zelmora {

class JournalOptions : public QWidget
{
public:
    explicit JournalOptions(QWidget* parent = nullptr);

    // Shows the choices without calling the change handler.
    void Load(const JournalChoices& values);
    JournalChoices Values() const;
    // Runs after each change of either check by the user.
    void OnChange(std::function<void()> handler);

private:
    void FollowKeepJournal();
    void Changed();

    QCheckBox* m_keepJournalCheckBox = nullptr;
    QCheckBox* m_onlyNewImagesCheckBox = nullptr;
    std::function<void()> m_changed;
    bool m_loading = false;
};

} // namespace zelmora
