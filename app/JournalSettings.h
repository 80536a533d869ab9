// The journal options of the folder row: the only code that knows their keys in settings.ini.
#pragma once

namespace zelmora {

class SettingsWriter;

struct JournalChoices
{
    // The job keeps a journal of its download folder.
    bool KeepJournal = false;
    // With a journal: the images the folder's earlier jobs saved are not asked for again.
    bool OnlyNewImages = false;

    // What the next job does: only-new means nothing without a journal.
    bool FetchesOnlyNew() const noexcept { return KeepJournal && OnlyNewImages; }
};

class JournalSettings
{
public:
    explicit JournalSettings(SettingsWriter& file) : m_file(file) {}

    // What the file holds; a missing key gives the default.
    JournalChoices Load() const;
    // Writes only the keys whose values differ from what the file holds, so a first start
    // writes none.
    void Save(const JournalChoices& chosen);

private:
    SettingsWriter& m_file;
};

} // namespace zelmora
