#pragma once
// The tab of one request item: its own edited copy of the request, the autosave, and everything
// the last send produced. Edits stay in the tab and are saved 1200 ms after the last one.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "models/request.h"
#include "models/runtime.h"
#include "services/http/http_service.h"
#include "services/http/prepared_request.h"
#include "state/work_tab.h"

namespace tolvex {

class RequestTab : public WorkTab {
    Q_OBJECT
public:
    static constexpr int kAutosaveDelayMs = 1200;
    static constexpr size_t kLiveTextLimit = 524288;
    static constexpr size_t kLiveTextKeep = 262144;

    // `request` is the tab's own copy of the item's request.
    RequestTab(const TabLookup& lookup, std::string collectionId, std::string itemId, RequestData request);
    ~RequestTab() override;

    std::string title() const override;
    // Collection id + "/" + item id.
    std::string reference() const override { return collectionId + "/" + itemId; }
    bool dirty() const override { return dirty_; }
    void dispose() override;

    // The collection the item belongs to (the drafts collection for a draft); changes when the
    // item moves or a draft is saved into a collection. The item id never changes.
    std::string collectionId;
    const std::string itemId;
    RequestData request;

    // Saves the tab (the application state's saveTab); a tab without it never autosaves.
    std::function<void(RequestTab&)> onSave;
    // Called when the tab goes from clean to dirty.
    std::function<void()> onFirstEdit;

    // After an edit made in place on `request`: dirty, autosave restarted, editTick bumped.
    void markDirty();
    // Runs `edit` on `request`, then as markDirty, and notifies.
    void update(const std::function<void(RequestData&)>& edit);
    // A successful write: clean, and any earlier save error cleared.
    void markSaved();
    // A write that failed: the tab stays dirty and keeps the error until a later write succeeds.
    void markSaveFailed(std::string error);
    const std::optional<std::string>& saveError() const { return saveError_; }
    void requestFocusUrl();
    bool autosavePending() const { return autosave_ && autosave_->pending(); }

    // ---- run state of the last (or running) send ----
    bool sending = false;
    // Shared, never changed once set: the views and the save dialog hold the same result, so
    // showing or saving a large response copies none of its body.
    std::shared_ptr<const HttpResult> result;
    std::optional<PreparedRequest> prepared;  // the request as it was last sent
    std::vector<TestResult> tests;
    std::vector<std::string> logs;
    std::optional<std::string> scriptError;
    int editorSection = 0;
    int scriptSection = 0;
    int responseSection = 0;
    // An unsaved edit of the documentation, kept while the user looks at other pages; none when
    // the Docs page is not being edited.
    std::optional<std::string> docsDraft;
    // The cancellation handle of the running send, none between sends.
    std::shared_ptr<CancelSignal> sendSignal;
    // Cancels the running send, when there is one.
    void cancelSend();

    void addLiveChunk(const std::string& text);
    void resetLive();
    const std::string& liveText() const { return liveText_; }
    bool liveStreaming() const { return sending && !liveText_.empty(); }
    void setElapsed(std::int64_t ms);
    void setProgress(std::optional<double> value);
    std::optional<double> progress() const { return progress_; }

    std::uint64_t focusUrlTick() const { return focusUrlTick_; }
    std::uint64_t editTick() const { return editTick_; }
    std::uint64_t liveTick() const { return liveTick_; }
    std::int64_t elapsedTick() const { return elapsedTick_; }

Q_SIGNALS:
    // Fine-grained changes, so a view rebuilds only the part that changed.
    void focusUrlRequested();
    void edited();
    void elapsedChanged();
    void progressChanged();
    void liveTextChanged();

private:
    void scheduleAutosave();
    void autosaveFired();

    const TabLookup& lookup_;
    bool dirty_ = false;
    std::optional<std::string> saveError_;
    std::unique_ptr<Debouncer> autosave_;
    std::string liveText_;
    std::optional<double> progress_;
    std::uint64_t focusUrlTick_ = 0;
    std::uint64_t editTick_ = 0;
    std::uint64_t liveTick_ = 0;
    std::int64_t elapsedTick_ = 0;
};

}  // namespace tolvex
