/*
 * Carries a request's edited copy from edit to save and holds what a running send reports. An edit
 * goes through markDirty(), which restarts the autosave delay; autosaveFired() then hands the tab
 * to onSave, and markSaved() or markSaveFailed() records the outcome. Once disposed, the tab emits
 * none of its own signals.
 */
#include "state/request_tab.h"

#include "l10n/strings.h"
#include "models/collection.h"

namespace tolvex {

// Keeps only a reference to `lookup`, which must outlive the tab.
RequestTab::RequestTab(const TabLookup& lookup, std::string collectionId, std::string itemId, RequestData request)
    : WorkTab(TabKind::Request),
      collectionId(std::move(collectionId)),
      itemId(std::move(itemId)),
      request(std::move(request)),
      lookup_(lookup) {}

RequestTab::~RequestTab() = default;

std::string RequestTab::title() const {
    const Item* item = lookup_.findItem(collectionId, itemId);
    if (item && !item->name.empty()) return item->name;
    return str()->pick("(untitled)", "(sin nombre)");
}

void RequestTab::cancelSend() {
    if (sendSignal) sendSignal->cancel();
}

// Dropping the debouncer discards a pending autosave; unsaved edits aren't written here.
void RequestTab::dispose() {
    cancelSend();
    autosave_.reset();
    WorkTab::dispose();
}

void RequestTab::markDirty() {
    if (disposed()) return;
    const bool wasClean = !dirty_;
    dirty_ = true;
    if (wasClean && onFirstEdit) onFirstEdit();
    scheduleAutosave();
    ++editTick_;
    Q_EMIT edited();
}

// The edit itself runs even on a disposed tab; only the marking and notifying are skipped.
void RequestTab::update(const std::function<void(RequestData&)>& edit) {
    edit(request);
    if (disposed()) return;
    markDirty();
    notifyListeners();
}

void RequestTab::markSaved() {
    if (disposed()) return;
    dirty_ = false;
    saveError_.reset();
    ++editTick_;
    Q_EMIT edited();
    notifyListeners();
}

void RequestTab::markSaveFailed(std::string error) {
    if (disposed()) return;
    saveError_ = std::move(error);
    ++editTick_;
    Q_EMIT edited();
}

void RequestTab::requestFocusUrl() {
    if (disposed()) return;
    ++focusUrlTick_;
    Q_EMIT focusUrlRequested();
}

void RequestTab::scheduleAutosave() {
    if (!onSave) return;
    if (!autosave_) autosave_ = std::make_unique<Debouncer>(kAutosaveDelayMs, [this] { autosaveFired(); });
    autosave_->poke();
}

// A save made during the delay has already cleared the dirty flag, so nothing is written twice.
void RequestTab::autosaveFired() {
    if (disposed() || !dirty_) return;
    if (sending) {
        // Never write while this tab's send runs; look again later.
        autosave_->poke();
        return;
    }
    onSave(*this);
}

void RequestTab::addLiveChunk(const std::string& text) {
    if (disposed()) return;
    liveText_ += text;
    if (liveText_.size() > kLiveTextLimit) {
        // Cuts down to half the limit, so that trimming doesn't recur with each chunk: at 524300
        // bytes the first 262156 go, plus up to the next character start.
        size_t cut = liveText_.size() - kLiveTextKeep;
        // Never start inside a UTF-8 sequence.
        while (cut < liveText_.size() && (static_cast<unsigned char>(liveText_[cut]) & 0xC0) == 0x80) ++cut;
        liveText_.erase(0, cut);
    }
    ++liveTick_;
    Q_EMIT liveTextChanged();
}

void RequestTab::resetLive() {
    if (disposed()) return;
    liveText_.clear();
    ++liveTick_;
    Q_EMIT liveTextChanged();
}

void RequestTab::setElapsed(std::int64_t ms) {
    if (disposed()) return;
    elapsedTick_ = ms;
    Q_EMIT elapsedChanged();
}

void RequestTab::setProgress(std::optional<double> value) {
    if (disposed()) return;
    progress_ = value;
    Q_EMIT progressChanged();
}

}  // namespace tolvex
