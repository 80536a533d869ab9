// Name filters of the file dialogs, "CSV (*.csv);;JSON Lines (*.jsonl)", and the endings they
// give a file name.
#pragma once

#include <QString>
#include <QStringList>

namespace zelmora {

// The filter of nameFilters whose ending the name has; "" when none has it.
QString FilterOfName(const QString& path, const QString& nameFilters);

// How a name chosen in a save dialog gets the chosen filter's first ending.
enum class EndingRule
{
    // As a default extension does: only a name without any ending gets it.
    WhenItHasNone,
    // Unless the name ends with one of the filters' endings (in any letter case), which then
    // names the file's format.
    UnlessAFilterMatches
};

// The path as the user chose it, with the chosen filter's ending added as the rule says.
QString WithFilterEnding(const QString& path, const QString& chosenFilter,
                         const QString& nameFilters,
                         EndingRule rule = EndingRule::UnlessAFilterMatches);

} // namespace zelmora
