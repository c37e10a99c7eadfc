/*
 * Turns pasted text into rows, filters suggestions and shortens paths with plain functions that
 * keep no state between calls.
 */
#include "ui/widgets/kv_rows.h"

namespace tolvex {

std::vector<KeyValue> parseBulkRows(const QString& text) {
    std::vector<KeyValue> rows;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        // Trimming also drops the "\r" of Windows line ends and a tab at either edge, so such a
        // tab is not taken as the separator.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1String("//"))) continue;
        qsizetype sep = line.indexOf(QLatin1Char('\t'));
        if (sep < 0) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // In "token=ab:c" the "=" at 5 comes before the ":" at 8, so the key is "token" and
            // the value "ab:c".
            sep = colon >= 0 && (equals < 0 || colon < equals) ? colon : equals;
        }
        KeyValue row;
        // In ":authority: x" the separator is found at 0, so the whole line becomes the key.
        if (sep > 0) {
            row.key = line.left(sep).trimmed().toStdString();
            row.value = line.mid(sep + 1).trimmed().toStdString();
        } else {
            row.key = line.toStdString();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QStringList keySuggestionsFor(const QStringList& names, const QString& typed) {
    QStringList out;
    if (typed.isEmpty()) return out;
    for (const QString& n : names)
        if (n.contains(typed, Qt::CaseInsensitive) && n.compare(typed, Qt::CaseInsensitive) != 0) out << n;
    return out;
}

QStringList valueSuggestionsFor(const std::map<QString, QStringList>& byKey, const QString& key, const QString& typed) {
    // Finds an entry only if the map's own keys are in lower case.
    const auto found = byKey.find(key.toLower());
    if (found == byKey.end()) return {};
    if (typed.isEmpty()) return found->second;
    QStringList out;
    for (const QString& v : found->second)
        if (v.contains(typed, Qt::CaseInsensitive) && v.compare(typed, Qt::CaseInsensitive) != 0) out << v;
    return out;
}

QString fileNameOfPath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a slash `lastIndexOf` gives -1, so `mid(0)` returns the whole name.
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace tolvex
