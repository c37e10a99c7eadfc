#pragma once
// The console: the most recent executed HTTP requests of the whole application, in memory.
#include <QObject>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/runtime.h"

namespace tolvex {

// What the caller gives for one entry; the entry adds the time and cuts the bodies.
struct ConsoleEntryInput {
    std::string method;
    std::string url;
    int status = 0;
    std::optional<std::string> error;
    std::int64_t durationMs = 0;
    std::vector<std::pair<std::string, std::string>> requestHeaders;
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    std::string requestBody;
    std::string responseBody;
    std::vector<std::string> logLines;
    std::string collectionId;
    std::string itemId;
    std::string source;  // "ui", "runner", "flow" or "mcp"
};

// One executed request; immutable after construction.
class ConsoleEntry {
public:
    static constexpr int kBodyLimit = 32768;  // UTF-16 code units

    explicit ConsoleEntry(ConsoleEntryInput input);

    const DateTime time;
    const std::string method;
    const std::string url;
    const int status;
    const std::optional<std::string> error;
    const std::int64_t durationMs;
    const std::vector<std::pair<std::string, std::string>> requestHeaders;
    const std::vector<std::pair<std::string, std::string>> responseHeaders;
    const std::string requestBody;
    const std::string responseBody;
    const std::vector<std::string> logLines;
    const std::string collectionId;
    const std::string itemId;
    const std::string source;

    // The text cut to kBodyLimit code units plus a note in the interface language.
    static std::string capBody(const std::string& text);
};

class AppConsole : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kMaxEntries = 500;

    static AppConsole& instance();

    // Oldest first.
    const std::deque<ConsoleEntry>& entries() const { return entries_; }
    std::int64_t version() const { return version_; }

    void add(ConsoleEntryInput input);
    void clear();

Q_SIGNALS:
    void versionChanged(qint64 version);

private:
    AppConsole() = default;
    void bump();

    std::deque<ConsoleEntry> entries_;
    std::int64_t version_ = 0;
};

}  // namespace tolvex
