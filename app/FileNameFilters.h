// Name filters of the file dialogs, "CSV (*.csv);;JSON Lines (*.jsonl)", and the endings they
// give a file name.
#pragma once

#include <QString>
#include <QStringList>

namespace zelmora {

// The endings one filter offers, ".csv" for "CSV (*.csv)"; none for a filter of every file.
QStringList EndingsOfFilter(const QString& nameFilter);

// The filter of nameFilters whose ending the name has; "" when none has it.
QString FilterOfName(const QString& path, const QString& nameFilters);

// The path as the user chose it, with the chosen filter's first ending added when the name ends
// with none of the filters' endings (in any letter case).
QString WithFilterEnding(const QString& path, const QString& chosenFilter,
                         const QString& nameFilters);

} // namespace zelmora
