/*
 * Reads a JSON feed over HTTP, compares the version it names with the running one and hands a
 * newer one to a registered handler. init() makes the first check and, when the feed could be
 * read, stores it and starts a repeating timer; later checks, timed or asked for through
 * checkNow(), use that stored feed. checkFeed() does the request and comparison without touching
 * the shared state, which is a single process-wide record. Register the handler before init(), or
 * the first result is not announced to it.
 */
#include "services/updater/app_updater.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/log.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "models/model_json.h"
#include "services/http/http_service.h"

namespace tolvex {

namespace {

struct UpdaterState {
    bool ready = false;
    std::optional<std::string> feed;
    std::unique_ptr<TimerHandle> schedule;
    std::function<void(const UpdateInfo&)> onNewer;
};

UpdaterState& state() {
    static UpdaterState s;
    return s;
}

// The value must be exactly "true"; "1" or "TRUE" does not count.
bool underTestHarness() { return qEnvironmentVariable(AppUpdater::kTestModeVariable) == QStringLiteral("true"); }

// Drops build metadata, then reads each dotted part as a number: "1.4.2+7" gives 1, 4, 2. A part
// that is not wholly a number counts as 0, so "1.4.2-beta" gives 1, 4, 0.
std::vector<long long> versionParts(const std::string& v) {
    QString s = QString::fromStdString(v);
    if (const auto plus = s.indexOf(u'+'); plus >= 0) s.truncate(plus);
    std::vector<long long> out;
    for (const QString& p : s.split(u'.')) {
        bool ok = false;
        const long long n = p.trimmed().toLongLong(&ok);
        out.push_back(ok ? n : 0);
    }
    return out;
}

void announce(const UpdateCheckOutcome& outcome) {
    // Calling an empty std::function throws, so a missing handler is checked for first.
    if (outcome.newer && state().onNewer) state().onNewer(*outcome.newer);
}

// Each timer fires once and arms the next. The check is started without being waited for, so a
// slow or failed one does not hold up the schedule.
void scheduleNext() {
    state().schedule = Clock::instance().singleShot(AppUpdater::kCheckIntervalSeconds * 1000, [] {
        spawn([]() -> QCoro::Task<void> { co_await AppUpdater::checkNow(); }(), "scheduled update check");
        scheduleNext();
    });
}

}  // namespace

std::optional<std::string> downloadPage(const std::string& url) {
    const QUrl parsed(QString::fromStdString(trimmed(url)), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "http" && scheme != "https")) return std::nullopt;
    return trimmed(url);
}

// Compares three parts as numbers, from the left, and the first difference decides: 1.10.0 is
// newer than 1.9.3 because 10 is greater than 9. Missing parts count as 0, so 1.2 equals 1.2.0,
// and a fourth part is not looked at. Equal versions give false.
bool isNewerVersion(const std::string& a, const std::string& b) {
    const auto pa = versionParts(a);
    const auto pb = versionParts(b);
    for (size_t i = 0; i < 3; ++i) {
        const long long x = i < pa.size() ? pa[i] : 0;
        const long long y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

std::string AppUpdater::runningVersion() { return TOLVEX_VERSION; }
bool AppUpdater::ready() { return state().ready; }
std::optional<std::string> AppUpdater::feed() { return state().feed; }
void AppUpdater::setOnNewer(std::function<void(const UpdateInfo&)> handler) { state().onNewer = std::move(handler); }

void AppUpdater::reset() {
    state().ready = false;
    state().feed.reset();
    state().schedule.reset();
    state().onNewer = nullptr;
}

QCoro::Task<UpdateCheckOutcome> AppUpdater::checkFeed(std::string feed) {
    UpdateCheckOutcome outcome;
    PreparedRequest request;
    request.method = "GET";
    request.url = feed;
    request.headers.emplace_back("Accept", "application/json");
    const HttpResult response = co_await HttpService::send(std::move(request));
    if (response.error) {
        outcome.error = *response.error;
        co_return outcome;
    }
    if (response.statusCode < 200 || response.statusCode >= 300) {
        outcome.error = "HTTP " + std::to_string(response.statusCode);
        co_return outcome;
    }
    const auto doc = tryDecode(response.bodyText);
    // A body that is not JSON, or is JSON but not an object, ends up as an empty version and takes
    // the same error path as a feed without one.
    const std::string version = doc && doc->is_object() ? trimmed(textAt(*doc, "version")) : std::string();
    if (version.empty()) {
        outcome.error = "the update feed names no version";
        co_return outcome;
    }
    // This means the feed was read, not that an update exists; with nothing newer, the outcome is
    // ok and its newer field stays empty.
    outcome.ok = true;
    if (isNewerVersion(version, runningVersion())) {
        UpdateInfo info;
        info.version = version;
        // A link that downloadPage() turns down leaves the url empty, but the update is still
        // reported.
        info.url = downloadPage(textAt(*doc, "url"));
        info.message = textAt(*doc, "message");
        outcome.newer = std::move(info);
    }
    co_return outcome;
}

QCoro::Task<void> AppUpdater::init(std::string feed) {
    if (underTestHarness()) co_return;
    feed = trimmed(feed);
    // A feed already stored is not checked again here, so repeated calls do not start a second
    // schedule for it. The feed is stored only after a good read, which is what lets a failed one
    // be retried.
    if (feed.empty() || state().feed == feed) co_return;
    const UpdateCheckOutcome outcome = co_await checkFeed(feed);
    if (!outcome.ok) {
        // Silent: a later call with the same feed tries again.
        qCDebug(lcHttp, "update feed not read: %s", outcome.error.c_str());
        state().ready = false;
        co_return;
    }
    state().feed = feed;
    state().ready = true;
    scheduleNext();
    // Announced last, so a handler that asks ready() or feed() already sees the new state.
    announce(outcome);
}

QCoro::Task<UpdateCheckOutcome> AppUpdater::checkNow() {
    const auto feed = state().feed;
    if (!feed) {
        UpdateCheckOutcome none;
        none.error = "no update feed";
        co_return none;
    }
    UpdateCheckOutcome outcome = co_await checkFeed(*feed);
    // The handler hears of a newer version even when the caller also uses the returned outcome,
    // and it is told again on each check that finds one.
    announce(outcome);
    co_return outcome;
}

}  // namespace tolvex
