#include "services/storage/data_files.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>
#include <sys/stat.h>

#include "core/log.h"
#include "core/text_util.h"

namespace tolvex {

namespace {

// One lock for reading, setting aside and writing data files: a reader that found a broken file
// must not move aside the good one a writer put there meanwhile.
std::mutex& filesMutex() {
    static std::mutex m;
    return m;
}

std::mutex& alertsMutex() {
    static std::mutex m;
    return m;
}
std::vector<DataFileAlert>& pendingAlerts() {
    static std::vector<DataFileAlert> alerts;
    return alerts;
}
std::function<void()>& alertListener() {
    static std::function<void()> listener;
    return listener;
}
const void*& alertListenerOwner() {
    static const void* owner = nullptr;
    return owner;
}

bool dataPathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// "<path>.corrupt-<time>", with "-2", "-3"... when one was set aside in the same second.
std::optional<std::string> setAside(const std::string& path) {
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    const std::string base = path + ".corrupt-" + stamp;
    for (int n = 1; n < 100; ++n) {
        const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        if (dataPathExists(target)) continue;
        if (std::rename(path.c_str(), target.c_str()) != 0) return std::nullopt;
        // The copy may hold secrets, whatever the broken file's own permissions were.
        ::chmod(target.c_str(), 0600);
        return target;
    }
    return std::nullopt;
}

void reportAlert(DataFileAlert alert) {
    // The listener runs under the lock, so its owner cannot go away in the middle of the call.
    std::lock_guard lock(alertsMutex());
    pendingAlerts().push_back(std::move(alert));
    if (alertListener()) alertListener()();
}

}  // namespace

std::optional<Json> DataFiles::read(const std::string& path, Kind expected) {
    std::optional<DataFileAlert> alert;
    {
        std::lock_guard lock(filesMutex());
        if (!dataPathExists(path)) return std::nullopt;
        const auto text = readFileText(path);
        if (text && trimmed(*text).empty()) return std::nullopt;  // nothing in it to keep
        if (text) {
            auto parsed = tryDecode(*text);
            const bool kindOk = parsed && (expected == Kind::Object ? parsed->is_object() : parsed->is_array());
            if (kindOk) return parsed;
        }
        if (auto moved = setAside(path)) {
            qCWarning(lcStorage, "%s could not be used and was moved aside as %s", path.c_str(), moved->c_str());
            alert = DataFileAlert{path, *moved};
        } else {
            qCWarning(lcStorage, "%s could not be used, nor moved aside", path.c_str());
        }
    }
    if (alert) reportAlert(std::move(*alert));
    return std::nullopt;
}

Status DataFiles::write(const std::string& path, std::string_view text, FileAccess access) {
    std::lock_guard lock(filesMutex());
    return writeFileAtomic(path, text, access);
}

std::vector<DataFileAlert> DataFiles::takeAlerts() {
    std::lock_guard lock(alertsMutex());
    std::vector<DataFileAlert> out;
    out.swap(pendingAlerts());
    return out;
}

void DataFiles::setAlertListener(const void* owner, std::function<void()> listener) {
    std::lock_guard lock(alertsMutex());
    alertListenerOwner() = owner;
    alertListener() = std::move(listener);
}

void DataFiles::clearAlertListener(const void* owner) {
    std::lock_guard lock(alertsMutex());
    if (alertListenerOwner() != owner) return;
    alertListenerOwner() = nullptr;
    alertListener() = nullptr;
}

}  // namespace tolvex
