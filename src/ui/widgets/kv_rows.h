#pragma once
// The text rules of the key/value editor, apart from its widgets: rows pasted in bulk, the
// suggestions offered while typing a key or a value, and the name shown for a chosen file.
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

#include "models/request.h"

namespace tolvex {

// One row per line of the text: lines that are blank or start with "#" or "//" are skipped;
// the separator is a tab when the line holds one, else the first ":" when it comes before any
// "=", else the first "="; a separator at the start of the line does not count (the whole line
// is then the key). Rows are enabled, of type "text", without description.
std::vector<KeyValue> parseBulkRows(const QString& text);

// Key names containing the typed text (ignoring case), except one equal to it; nothing while
// the text is empty.
QStringList keySuggestionsFor(const QStringList& names, const QString& typed);
// Values listed for the key (looked up in lower case): all of them while the text is empty,
// else those containing it (ignoring case) but not equal to it.
QStringList valueSuggestionsFor(const std::map<QString, QStringList>& byKey, const QString& key, const QString& typed);

// The last segment of a file path, backslashes read as "/".
QString fileNameOfPath(const QString& path);

}  // namespace tolvex
