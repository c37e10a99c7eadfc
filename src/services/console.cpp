/*
 * Keeps request entries in one process-wide queue, newest at the back. Adding builds an entry that
 * stamps the time and caps both bodies, drops the oldest entries beyond the limit, then raises the
 * version and emits it so that listeners know to reread.
 */
#include "services/console.h"

#include <QString>

#include "l10n/strings.h"

namespace tolvex {

ConsoleEntry::ConsoleEntry(ConsoleEntryInput in)
    : time(currentDateTime()),
      method(std::move(in.method)),
      url(std::move(in.url)),
      status(in.status),
      error(std::move(in.error)),
      durationMs(in.durationMs),
      requestHeaders(std::move(in.requestHeaders)),
      responseHeaders(std::move(in.responseHeaders)),
      requestBody(capBody(in.requestBody)),
      responseBody(capBody(in.responseBody)),
      logLines(std::move(in.logLines)),
      collectionId(std::move(in.collectionId)),
      itemId(std::move(in.itemId)),
      source(std::move(in.source)) {}

std::string ConsoleEntry::capBody(const std::string& text) {
    // Fewer bytes than the limit can never be more code units than it.
    if (text.size() <= static_cast<size_t>(kBodyLimit)) return text;
    // Bytes can outnumber code units: 20000 two-byte letters are 40000 bytes, over the limit, but
    // only 20000 units, so that text is returned whole.
    const QString s = QString::fromStdString(text);
    if (s.size() <= kBodyLimit) return text;
    const std::string note = str()->isEs() ? "… (recortado: el body completo está en la pestaña de la request)"
                                           : "… (truncated: the full body is in the request tab)";
    return s.left(kBodyLimit).toStdString() + "\n" + note;
}

AppConsole& AppConsole::instance() {
    static AppConsole* console = new AppConsole;  // alive for the process
    return *console;
}

void AppConsole::add(ConsoleEntryInput input) {
    entries_.emplace_back(std::move(input));
    while (entries_.size() > kMaxEntries) entries_.pop_front();
    // Comes after the trimming, so a directly connected slot finds no more than kMaxEntries
    // entries.
    bump();
}

void AppConsole::clear() {
    entries_.clear();
    bump();
}

void AppConsole::bump() {
    ++version_;
    Q_EMIT versionChanged(version_);
}

}  // namespace tolvex
