#include "JournalSettings.h"

#include "SettingsWriter.h"

#include <array>
#include <string>

namespace zelmora {
namespace {

// One key of settings.ini and the choice it holds, as "1" or "0".
struct JournalKey
{
    const char* Name;
    bool JournalChoices::*Choice;
};

// The defaults are JournalChoices' own; a key missing from the file leaves them.
constexpr auto JournalKeys = std::to_array<JournalKey>({
    {"KeepJournal", &JournalChoices::KeepJournal},
    {"OnlyNewImages", &JournalChoices::OnlyNewImages},
});

std::string FlagText(bool on)
{
    return on ? "1" : "0";
}

} // namespace

JournalChoices JournalSettings::Load() const
{
    JournalChoices choices;
    for (const JournalKey& key : JournalKeys) {
        const std::string text = m_file.ReadText(key.Name);
        if (!text.empty())
            choices.*key.Choice = text == "1";
    }
    return choices;
}

void JournalSettings::Save(const JournalChoices& chosen)
{
    const JournalChoices stored = Load();
    for (const JournalKey& key : JournalKeys) {
        if (chosen.*key.Choice != stored.*key.Choice)
            m_file.WriteText(key.Name, FlagText(chosen.*key.Choice));
    }
}

} // namespace zelmora
