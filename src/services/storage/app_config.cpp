/*
 * Keeps the user's settings in one in-memory JSON object and turns each change into a background
 * rewrite of the whole file. Getters go through find() and the typed helpers, which fall back to a
 * default when a key is absent, null or of an unusable type. Setters change the map through
 * setNow(), which saves at once, or setSoon(), which waits for the shared timer. Both end in
 * save(), which serialises the map on the calling thread and hands the text to SettingsWriter.
 * Results return through report(), which updates fileBehind() and calls the error hook. load()
 * must run before the getters can see stored values.
 */
#include "services/storage/app_config.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "core/worker_pool.h"
#include "services/storage/data_files.h"
#include "services/storage/portable_path.h"

namespace tolvex {

namespace {

constexpr const char* kDefaultDeepLinkBase = "https://tolvex.app";
constexpr const char* kDefaultUpdateFeed = "https://tolvex.app/updates/linux.json";

// The map has no lock: the worker sees only the text that save() makes from it, so every access
// has to stay on one thread.
Json& store() {
    static Json data = Json::object();
    return data;
}

std::function<void(const std::string&)>& errorHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// Declared early because drain() posts it, while its body needs writer(), which is defined after
// the class.
void report();

// Writes the settings file on a worker: the write ends with an fsync, which on a busy disk (just
// after a workspace of thousands of files was written, say) holds the caller for tens of
// milliseconds. One write runs at a time and in order; a save handed over while one runs
// replaces any text still waiting, so the file always ends with the newest map. Results come
// back on the UI thread (report()).
class SettingsWriter {
public:
    // There is a single waiting slot. If A is being written when B and then C are submitted, C
    // replaces B and the disk receives A, then C. Returning early while a write runs loses
    // nothing, because drain() looks at the slot again under this same lock before it clears
    // running_.
    void submit(std::string path, std::string text) {
        std::lock_guard lock(mutex_);
        waiting_ = Job{std::move(path), std::move(text)};
        if (running_) return;
        // Set here rather than in the worker, so that a second submit() starts no second drain()
        // and a wait() called right away already blocks.
        running_ = true;
        workerPool()->start([this] { drain(); });
    }

    // Blocks until every text handed over is written (or has failed).
    void wait() {
        std::unique_lock lock(mutex_);
        // running_ turns false only once the slot is empty, so this one condition covers both the
        // write in progress and the text waiting behind it.
        idle_.wait(lock, [this] { return !running_; });
    }

    // After a failed write followed by a good one, failures holds one message while lastOk is
    // true: the failure is still reported, but the file counts as up to date.
    struct Outcome {
        std::vector<std::string> failures;
        std::optional<bool> lastOk;  // absent when nothing was written since the last take
    };
    // Leaves an empty outcome behind, so each failure is delivered once even when waitForSaves()
    // and a queued report() both come to collect.
    Outcome take() {
        std::lock_guard lock(mutex_);
        return std::exchange(outcome_, Outcome{});
    }

private:
    // The path travels with its text, so a write goes to the folder that was current when the save
    // was made.
    struct Job {
        std::string path;
        std::string text;
    };

    // Holds the lock except during the disk write itself, so submit() on the UI thread never waits
    // for the disk.
    void drain() {
        std::unique_lock lock(mutex_);
        while (waiting_) {
            const Job job = std::move(*waiting_);
            waiting_.reset();
            lock.unlock();
            // The settings include the MCP access tokens, so the file is readable by its owner
            // alone.
            const Status st = DataFiles::write(job.path, job.text, FileAccess::OwnerOnly);
            lock.lock();
            outcome_.lastOk = st.ok();
            if (!st.ok()) outcome_.failures.push_back(st.error());
        }
        // Cleared under the lock that found the slot empty: a submit() arriving after this starts
        // a new drain().
        running_ = false;
        idle_.notify_all();
        lock.unlock();
        // Without an application object nothing is posted, and the outcome stays stored until the
        // next take().
        if (auto* app = QCoreApplication::instance()) {
            // Takes only what is finished: a write begun since then is not waited for.
            QMetaObject::invokeMethod(app, [] { report(); }, Qt::QueuedConnection);
        }
    }

    // Guards waiting_, running_ and outcome_, which the submitting thread and the worker share.
    std::mutex mutex_;
    std::condition_variable idle_;
    std::optional<Job> waiting_;
    bool running_ = false;
    Outcome outcome_;
};

SettingsWriter& writer() {
    // Never destroyed: a worker may still be finishing a write while the program ends.
    static auto* w = new SettingsWriter;
    return *w;
}

// One timer serves all the delayed settings, since a save writes the whole map anyway.
Debouncer& saveTimer() {
    static Debouncer debouncer(AppConfig::kSaveDelayMs, [] { AppConfig::save(); });
    return debouncer;
}

// A stored null counts as absent, which is how the optional setters clear a value. The pointer
// leads into the live map, so use it before anything changes the map.
const Json* find(const std::string& key) {
    const Json& d = store();
    auto it = d.find(key);
    if (it == d.end() || it->is_null()) return nullptr;
    return &*it;
}

// Accepts integers as well as fractions; a number stored as text gives the fallback.
double number(const std::string& key, double fallback) {
    const Json* v = find(key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

// Read as 64 bits first so the range can be checked: 3000000000 is above INT32_MAX and gives the
// fallback instead of a wrapped value. A fraction such as 60.5 also gives the fallback.
int integer(const std::string& key, int fallback) {
    const Json* v = find(key);
    if (!v || !v->is_number_integer()) return fallback;
    const auto i = v->get<std::int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) return fallback;
    return static_cast<int>(i);
}

// Any stored value turned to text; absent (or null) gives the fallback.
std::string text(const std::string& key, const std::string& fallback) {
    const Json* v = find(key);
    if (!v) return fallback;
    if (v->is_string()) return v->get<std::string>();
    return compactJson(*v);
}

// Off unless a real boolean true is stored; the text "true" or the number 1 does not count.
bool storedTrue(const std::string& key) {
    const Json* v = find(key);
    return v && v->is_boolean() && v->get<bool>();
}

// Unlike text(), does not convert: a number or an object here means no value.
std::optional<std::string> optionalText(const std::string& key) {
    const Json* v = find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Whether the file may differ from the map (the last write failed).
bool& fileBehind() {
    static bool behind = false;
    return behind;
}

// Takes what the writer has finished and reports its failures (UI thread).
void report() {
    SettingsWriter::Outcome done = writer().take();
    // An absent lastOk means nothing was written since the last take, so the flag keeps its
    // earlier state.
    if (done.lastOk) fileBehind() = !*done.lastOk;
    for (const std::string& error : done.failures) {
        qCWarning(lcStorage, "settings not saved: %s", error.c_str());
        if (errorHook()) errorHook()(error);
    }
}

void setNow(const std::string& key, Json value) {
    // The same value again leaves the file as it is: every start sets the open workspace anew.
    if (const auto it = store().find(key); it != store().end() && *it == value && !fileBehind()) return;
    // An equal value gets this far only when the last write failed, so setting it again serves as
    // the retry.
    store()[key] = std::move(value);
    AppConfig::save();
}

// The map changes at once, so getters already return the new value while the file lags behind
// until the timer fires. A setNow() in between writes this value too.
void setSoon(const std::string& key, double value) {
    store()[key] = value;
    saveTimer().poke();
}

}  // namespace

std::string AppConfig::filePath() { return joinPath(appDataDir(), "config.json"); }

void AppConfig::load() {
    writer().wait();  // read what the last save wrote
    report();
    ensureAppDataDir();
    // A broken file is moved aside (and reported) rather than replaced by the next save.
    store() = DataFiles::read(filePath(), DataFiles::Kind::Object).value_or(Json::object());
    // A repository kept in the older data folder moved with it.
    if (auto repo = optionalText("repoPath")) {
        // With an old folder "/a/old" and a current one "/a/new", a stored "/a/old/repo" keeps its
        // tail "/repo" and becomes "/a/new/repo". The raw stored text is compared, before
        // resolvePortablePath() is applied.
        const std::string old = oldAppDataDir();
        if (repo->rfind(old, 0) == 0) {
            store()["repoPath"] = appDataDir() + repo->substr(old.size());
            save();
        }
    }
}

// Returns before anything is on disk. The text is a snapshot, so later changes to the map need
// another save; success or failure is known only after report().
void AppConfig::save() {
    ensureAppDataDir();
    writer().submit(filePath(), prettyJson(store()));
}

// Reports directly, so the error hook has run by the time this returns; the report that the worker
// queued then finds nothing left.
void AppConfig::waitForSaves() {
    writer().wait();
    report();
}

// The order matters: the flush hands the delayed save to the writer first, so that the wait
// includes it.
void AppConfig::flushPending() {
    saveTimer().flush();
    waitForSaves();
}
// Covers the delay timer only; a write already handed to the worker does not count as pending.
bool AppConfig::savePending() { return saveTimer().pending(); }
void AppConfig::setSaveErrorHook(std::function<void(const std::string&)> hook) { errorHook() = std::move(hook); }

void AppConfig::resetForTests() {
    // Cancelled first, so that no delayed save can later write the emptied map.
    saveTimer().cancel();
    // A write still running lands in its own folder; what it reports belongs to the test that
    // made it, whose hook may be gone.
    writer().wait();
    (void)writer().take();
    store() = Json::object();
    fileBehind() = false;
    errorHook() = nullptr;
}

const Json& AppConfig::data() { return store(); }

// Returns a copy, or a null value when the key is absent.
Json AppConfig::value(const std::string& key) {
    const Json* v = find(key);
    return v ? *v : Json();
}

// Changes only the map. A later setNow() with the same value would see no difference and skip its
// save, so the caller's own save() is what gets it to disk.
void AppConfig::setValueNoSave(const std::string& key, Json value) { store()[key] = std::move(value); }

double AppConfig::uiScale() { return number("uiScale", 1.0); }
void AppConfig::setUiScale(double v) { setSoon("uiScale", v); }
double AppConfig::sidebarWidth() { return number("sidebarWidth", 300); }
void AppConfig::setSidebarWidth(double v) { setSoon("sidebarWidth", v); }
double AppConfig::terminalPanelHeight() { return number("terminalPanelHeight", 280); }
void AppConfig::setTerminalPanelHeight(double v) { setSoon("terminalPanelHeight", v); }
double AppConfig::rightPanelWidth() { return number("rightPanelWidth", 340); }
void AppConfig::setRightPanelWidth(double v) { setSoon("rightPanelWidth", v); }

std::string AppConfig::responseZone() { return text("responseZone", "abajo"); }
void AppConfig::setResponseZone(const std::string& v) { setNow("responseZone", v); }
// Defaults to true, which storedTrue() cannot express.
bool AppConfig::respPretty() {
    const Json* v = find("respPretty");
    return v && v->is_boolean() ? v->get<bool>() : true;
}
void AppConfig::setRespPretty(bool v) { setNow("respPretty", v); }
void AppConfig::setDockAncho(bool v) { setNow("dockAncho", v); }
void AppConfig::setRespWrap(bool v) { setNow("respWrap", v); }
void AppConfig::setRespHtmlPreview(bool v) { setNow("respHtmlPreview", v); }
void AppConfig::setRespSseRaw(bool v) { setNow("respSseRaw", v); }
bool AppConfig::allowInsecure() { return storedTrue("allowInsecure"); }
void AppConfig::setAllowInsecure(bool v) { setNow("allowInsecure", v); }
// On unless a boolean false is stored; values of other types leave it on.
bool AppConfig::reuseConnections() {
    const Json* v = find("reuseConnections");
    return !(v && v->is_boolean() && !v->get<bool>());
}
void AppConfig::setReuseConnections(bool v) { setNow("reuseConnections", v); }
int AppConfig::networkTimeoutSeconds() { return integer("networkTimeoutSeconds", 60); }
void AppConfig::setNetworkTimeoutSeconds(int v) { setNow("networkTimeoutSeconds", v); }

std::string AppConfig::languageCode() { return text("languageCode", "system"); }
void AppConfig::setLanguageCode(const std::string& v) { setNow("languageCode", v); }
std::string AppConfig::themeMode() { return text("themeMode", "system"); }
void AppConfig::setThemeMode(const std::string& v) { setNow("themeMode", v); }
// Does not use integer(), because colours go beyond INT32_MAX: the default 0xFFF54900 is
// 4294265088. Anything outside 0 to 0xFFFFFFFF gives the default.
std::uint32_t AppConfig::accentColor() {
    const Json* v = find("accentColor");
    if (!v || !v->is_number_integer()) return kDefaultAccent;
    const auto i = v->get<std::int64_t>();
    if (i < 0 || i > 0xFFFFFFFFll) return kDefaultAccent;
    return static_cast<std::uint32_t>(i);
}
void AppConfig::setAccentColor(std::uint32_t v) { setNow("accentColor", static_cast<std::int64_t>(v)); }
std::string AppConfig::iconStudioRepo() { return text("iconStudioRepo", ""); }
void AppConfig::setIconStudioRepo(const std::string& v) { setNow("iconStudioRepo", v); }
std::string AppConfig::iconTemplate() { return text("iconTemplate", "sf"); }
void AppConfig::setIconTemplate(const std::string& v) { setNow("iconTemplate", v); }

// Trims on reading as well as on writing, so a blank value edited into the file by hand also means
// none.
std::optional<std::string> AppConfig::gitBinaryPath() {
    auto v = optionalText("gitBinaryPath");
    if (!v) return std::nullopt;
    std::string t = trimmed(*v);
    if (t.empty()) return std::nullopt;
    return t;
}
void AppConfig::setGitBinaryPath(const std::optional<std::string>& v) {
    const std::string t = v ? trimmed(*v) : std::string();
    setNow("gitBinaryPath", t.empty() ? Json() : Json(t));
}

// The path is stored in the form portablePath() gives and turned back by resolvePortablePath() on
// each read, so the raw value under this key is not necessarily a usable path.
std::optional<std::string> AppConfig::repoPath() {
    auto v = optionalText("repoPath");
    if (!v) return std::nullopt;
    return resolvePortablePath(*v);
}
void AppConfig::setRepoPath(const std::optional<std::string>& v) {
    setNow("repoPath", v ? Json(portablePath(*v)) : Json());
}
std::optional<std::string> AppConfig::activeWorkspace() {
    auto v = optionalText("activeWorkspace");
    if (!v) return std::nullopt;
    return resolvePortablePath(*v);
}
void AppConfig::setActiveWorkspace(const std::optional<std::string>& v) {
    setNow("activeWorkspace", v ? Json(portablePath(*v)) : Json());
}
std::optional<std::string> AppConfig::selectedEnvironmentId() { return optionalText("selectedEnvironmentId"); }
void AppConfig::setSelectedEnvironmentId(const std::optional<std::string>& v) {
    setNow("selectedEnvironmentId", v ? Json(*v) : Json());
}

std::optional<std::string> AppConfig::envForCollection(const std::string& collectionId) {
    const Json* m = find("collectionEnvs");
    if (!m || !m->is_object()) return std::nullopt;
    auto it = m->find(collectionId);
    if (it == m->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void AppConfig::setEnvForCollection(const std::string& collectionId, const std::optional<std::string>& envId) {
    // Edits a copy because setNow() compares against the stored value: changing the map in place
    // would make both sides equal and skip the save.
    Json copy = asMap(value("collectionEnvs"));
    if (envId) copy[collectionId] = *envId;
    else copy.erase(collectionId);
    setNow("collectionEnvs", std::move(copy));
}

// The "session" object maps each workspace key to an entry with "tabs" and "active". An unknown
// workspace gives no references and active 0.
AppConfig::OpenTabs AppConfig::openTabs(const std::string& workspaceKey) {
    OpenTabs out;
    const Json session = asMap(value("session"));
    auto it = session.find(workspaceKey);
    if (it == session.end()) return out;
    const Json entry = asMap(*it);
    const Json tabs = entry.value("tabs", Json());
    for (const auto& t : asList(tabs)) {
        out.references.push_back(t.is_string() ? t.get<std::string>() : compactJson(t));
    }
    if (auto a = entry.find("active"); a != entry.end() && a->is_number_integer()) {
        out.active = static_cast<int>(a->get<std::int64_t>());
    }
    return out;
}

void AppConfig::setOpenTabs(const std::string& workspaceKey, const std::vector<std::string>& references, int active) {
    Json copy = asMap(value("session"));
    // An empty list removes the entry instead of storing an empty one, so closed workspaces leave
    // nothing in the file.
    if (references.empty()) {
        copy.erase(workspaceKey);
    } else {
        Json entry = Json::object();
        entry["tabs"] = references;
        entry["active"] = active;
        copy[workspaceKey] = std::move(entry);
    }
    setNow("session", std::move(copy));
}

void AppConfig::clearOpenTabs(const std::string& workspaceKey) {
    Json copy = asMap(value("session"));
    // Stops here when there was no entry; going on could store an empty "session" object and cause
    // a needless write.
    if (copy.erase(workspaceKey) == 0) return;
    setNow("session", std::move(copy));
}

void AppConfig::migrateSessionKey(const std::string& oldKey, const std::string& newKey) {
    Json copy = asMap(value("session"));
    auto it = copy.find(oldKey);
    if (it == copy.end()) return;
    // Copied before the erase, which invalidates the iterator. An entry already under the new key
    // is replaced.
    Json entry = *it;
    copy.erase(oldKey);
    copy[newKey] = std::move(entry);
    setNow("session", std::move(copy));
}

int AppConfig::mcpPort() { return integer("mcpPort", 8765); }
void AppConfig::setMcpPort(int v) { setNow("mcpPort", v); }
int AppConfig::mockPort() { return integer("mockPort", 8787); }
void AppConfig::setMockPort(int v) { setNow("mockPort", v); }
std::string AppConfig::mcpWritePolicy() { return text("mcpWritePolicy", "ask"); }
void AppConfig::setMcpWritePolicy(const std::string& v) { setNow("mcpWritePolicy", v); }
std::string AppConfig::mcpExecPolicy() { return text("mcpExecPolicy", "ask"); }
void AppConfig::setMcpExecPolicy(const std::string& v) { setNow("mcpExecPolicy", v); }

std::vector<std::string> AppConfig::mcpAccessTokens() {
    std::vector<std::string> out;
    const Json stored = value("mcpAccessTokens");
    for (const auto& t : asList(stored)) out.push_back(t.is_string() ? t.get<std::string>() : compactJson(t));
    return out;
}
// Appends without looking for duplicates. Entries that are not text were turned into compact JSON
// by the getter and are stored back as text.
void AppConfig::addMcpAccessToken(const std::string& token) {
    auto tokens = mcpAccessTokens();
    tokens.push_back(token);
    setNow("mcpAccessTokens", tokens);
}
void AppConfig::clearMcpAccessTokens() {
    // Removes the key itself, which setNow() cannot do, hence the direct save.
    store().erase("mcpAccessTokens");
    save();
}
std::string AppConfig::mcpBridgeToken() { return text("mcpBridgeToken", ""); }
void AppConfig::setMcpBridgeToken(const std::string& token) { setNow("mcpBridgeToken", token); }

// The default applies only when the key is absent or null; a stored empty string is returned as it
// is.
std::string AppConfig::deepLinkBaseUrl() { return text("deepLinkBaseUrl", kDefaultDeepLinkBase); }
void AppConfig::setDeepLinkBaseUrl(const std::string& v) { setNow("deepLinkBaseUrl", v); }
std::string AppConfig::updateFeedUrl() { return text("updateFeedUrl", kDefaultUpdateFeed); }
void AppConfig::setUpdateFeedUrl(const std::string& v) { setNow("updateFeedUrl", v); }

}  // namespace tolvex
