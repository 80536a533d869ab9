/*
 * Shows two check boxes that hold the choices themselves: Load sets them and Values reads them
 * back. A toggle of the first box sets whether the second is enabled and then reports the change;
 * a toggle of the second only reports. A flag raised during Load mutes the report, so filling the
 * row does not look like a change to the handler.
 */
#include "JournalOptions.h"

#include "NamedControl.h"

#include <QCheckBox>
#include <QHBoxLayout>

namespace zelmora {

JournalOptions::JournalOptions(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("JournalOptions"));
    m_keepJournalCheckBox =
        Named<QCheckBox>("KeepJournalCheckBox", QStringLiteral("Keep a journal of this folder"));
    m_keepJournalCheckBox->setToolTip(
        QStringLiteral("Records every job run into the folder, so a stopped job can be resumed "
                       "and a report tells where each picture came from."));
    m_onlyNewImagesCheckBox =
        Named<QCheckBox>("OnlyNewImagesCheckBox", QStringLiteral("Fetch only new images"));
    m_onlyNewImagesCheckBox->setToolTip(
        QStringLiteral("Images that earlier jobs saved into the folder, and whose files are still "
                       "there, are not downloaded again."));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 2);
    layout->addWidget(m_keepJournalCheckBox);
    layout->addWidget(m_onlyNewImagesCheckBox);
    layout->addStretch();
    connect(m_keepJournalCheckBox, &QCheckBox::toggled, this, &JournalOptions::FollowKeepJournal);
    connect(m_keepJournalCheckBox, &QCheckBox::toggled, this, &JournalOptions::Changed);
    connect(m_onlyNewImagesCheckBox, &QCheckBox::toggled, this, &JournalOptions::Changed);
    // Both boxes start unchecked and no toggled signal has fired yet, so the second one's enabled
    // state must be set here directly.
    FollowKeepJournal();
}

void JournalOptions::Load(const JournalChoices& values)
{
    // setChecked emits toggled before it returns, so the flag has to span both calls.
    // FollowKeepJournal ignores it and still runs.
    m_loading = true;
    m_keepJournalCheckBox->setChecked(values.KeepJournal);
    m_onlyNewImagesCheckBox->setChecked(values.OnlyNewImages);
    m_loading = false;
}

JournalChoices JournalOptions::Values() const
{
    // A disabled box keeps its check, so the second value can be true while the first is false.
    return {m_keepJournalCheckBox->isChecked(), m_onlyNewImagesCheckBox->isChecked()};
}

void JournalOptions::OnChange(std::function<void()> handler)
{
    m_changed = std::move(handler);
}

void JournalOptions::FollowKeepJournal()
{
    // Without a journal there is nothing to tell which images are new.
    m_onlyNewImagesCheckBox->setEnabled(m_keepJournalCheckBox->isChecked());
}

void JournalOptions::Changed()
{
    if (!m_loading && m_changed)
        m_changed();
}

} // namespace zelmora
