#include "FileNameFilters.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace zelmora {
namespace {

QStringList FiltersOf(const QString& nameFilters)
{
    return nameFilters.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
}

bool HasEnding(const QString& path, const QStringList& endings)
{
    for (const QString& ending : endings) {
        if (path.endsWith(ending, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The endings one filter offers, ".csv" for "CSV (*.csv)"; none for a filter of every file.
QStringList EndingsOfFilter(const QString& nameFilter)
{
    // The patterns sit in the last parentheses, "*.csv *.txt"; a bare pattern list has none.
    static const QRegularExpression patternsInParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = patternsInParentheses.match(nameFilter);
    const QString patterns = match.hasMatch() ? match.captured(1) : nameFilter;
    QStringList endings;
    for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // "*.*" and the like give no ending to add.
        if (pattern.startsWith(QStringLiteral("*.")) && pattern.size() > 2 &&
            pattern.indexOf(QLatin1Char('*'), 1) < 0)
            endings.push_back(pattern.mid(1));
    }
    return endings;
}

} // namespace

QString FilterOfName(const QString& path, const QString& nameFilters)
{
    for (const QString& filter : FiltersOf(nameFilters)) {
        if (HasEnding(path, EndingsOfFilter(filter)))
            return filter;
    }
    return {};
}

QString WithFilterEnding(const QString& path, const QString& chosenFilter,
                         const QString& nameFilters, EndingRule rule)
{
    QStringList offered;
    for (const QString& filter : FiltersOf(nameFilters))
        offered += EndingsOfFilter(filter);
    const QStringList chosen = EndingsOfFilter(chosenFilter);
    if (path.isEmpty() || chosen.isEmpty())
        return path;
    const bool keeps = rule == EndingRule::WhenItHasNone ? !QFileInfo(path).suffix().isEmpty()
                                                         : HasEnding(path, offered);
    return keeps ? path : path + chosen.constFirst();
}

} // namespace zelmora
