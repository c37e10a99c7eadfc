/*
 * Holds the open tabs in display order with the active one among them, and reports changes through
 * callbacks before notifying listeners. Closing tells onClosed, drops the tab from the list, picks
 * another active tab if needed and disposes of the closed one. Closed and recent tabs are
 * remembered as reference strings rather than pointers, so they do not keep a tab alive, and
 * reopening one builds a new tab through onRebuild. Pinned tabs return to the front after a pin
 * change or a reorder.
 */
#include "state/tabs_state.h"

#include <algorithm>

#include "core/clock.h"

namespace tolvex {

TabsState::TabsState(TabsCallbacks callbacks, QObject* parent) : Observable(parent), callbacks_(std::move(callbacks)) {}

int TabsState::indexOf(const WorkTab* tab) const {
    for (size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].get() == tab) return static_cast<int>(i);
    }
    return -1;
}

void TabsState::setActiva(TabPtr tab) {
    // Compared before the move below empties the parameter. A null tab reports changed as false.
    const bool changed = tab && tab != activa_;
    activa_ = std::move(tab);
    if (callbacks_.onActiveChanged) callbacks_.onActiveChanged(activa_, changed);
    notifyListeners();
}

TabPtr TabsState::abrirPreview(TabPtr existing, const std::function<TabPtr()>& build, const std::string& key) {
    const std::int64_t now = Clock::instance().nowMs();
    // Openings of one key at 1000 and 1300 ms are 300 ms apart and count as double; at 1000 and
    // 1400 they do not. The key starts unset, so the first opening never counts.
    const bool doubleOpen = lastPreviewKey_ == key && now - lastPreviewAt_ < kDoubleOpenMs;
    lastPreviewKey_ = key;
    lastPreviewAt_ = now;
    if (existing) {
        setActiva(existing);
        if (doubleOpen) promover(existing);
        return existing;
    }
    TabPtr tab = build();
    auto previewIt = std::find_if(tabs_.begin(), tabs_.end(), [](const TabPtr& t) { return t->preview; });
    if (previewIt == tabs_.end()) {
        tabs_.push_back(tab);
    } else {
        // This copy keeps the old tab alive through the save callback and after its slot is
        // overwritten, until dispose has run. The iterator is not used past this point because the
        // callback may change the list.
        TabPtr old = *previewIt;
        if (old->kind() == TabKind::Request && old->dirty() && callbacks_.onSaveTab) {
            callbacks_.onSaveTab(static_cast<RequestTab&>(*old));
        }
        // The save may have changed the list; find the old tab again.
        const int index = indexOf(old.get());
        if (index >= 0) tabs_[static_cast<size_t>(index)] = tab;
        else tabs_.push_back(tab);
        old->dispose();
    }
    // A quick second opening that finds no existing tab makes the new one permanent at once.
    tab->preview = !doubleOpen;
    setActiva(tab);
    return tab;
}

void TabsState::promover(const TabPtr& tab) {
    if (!tab || !tab->preview) return;
    tab->preview = false;
    notifyListeners();
}

void TabsState::promoverActiva() {
    if (activa_) promover(activa_);
}

void TabsState::recordarCerrada(const TabPtr& tab) {
    const std::string ref = refDe(*tab);
    // Dropping an earlier entry keeps references unique and puts this one last, where
    // reabrirUltimaCerrada takes it first. Beyond 20 entries the oldest, at the front, goes.
    closedRefs_.erase(std::remove(closedRefs_.begin(), closedRefs_.end(), ref), closedRefs_.end());
    closedRefs_.push_back(ref);
    if (closedRefs_.size() > kRememberedTabs) closedRefs_.erase(closedRefs_.begin());
}

void TabsState::cerrar(const TabPtr& tab) {
    const int index = indexOf(tab.get());
    recordarCerrada(tab);
    if (onClosed) onClosed(tab);
    if (index >= 0) tabs_.erase(tabs_.begin() + index);
    if (activa_ == tab) {
        if (tabs_.empty()) {
            activa_ = nullptr;
        } else {
            // The left neighbour takes over, or the new first tab when there is none. Closing
            // index 2 activates index 1; closing index 0 gives -1, clamped to 0.
            const int next = std::clamp(index - 1, 0, static_cast<int>(tabs_.size()) - 1);
            activa_ = tabs_[static_cast<size_t>(next)];
        }
        if (callbacks_.onActiveChanged) callbacks_.onActiveChanged(activa_, activa_ != nullptr);
    }
    tab->dispose();
    persist();
    notifyListeners();
}

void TabsState::cerrarDerecha(const TabPtr& tab) {
    const int index = indexOf(tab.get());
    if (index < 0) return;
    if (callbacks_.onFlushDirty) callbacks_.onFlushDirty();
    // Collected first because the closing loop erases from tabs_, which would upset an iteration
    // over it. The copies also keep each tab alive until its dispose call.
    std::vector<TabPtr> closing;
    for (size_t i = static_cast<size_t>(index) + 1; i < tabs_.size(); ++i) {
        if (!tabs_[i]->pinned && !protegida(tabs_[i])) closing.push_back(tabs_[i]);
    }
    bool activeClosed = false;
    for (const TabPtr& t : closing) {
        if (onClosed) onClosed(t);
        tabs_.erase(std::remove(tabs_.begin(), tabs_.end(), t), tabs_.end());
        activeClosed |= t == activa_;
        t->dispose();
    }
    if (activeClosed) {
        activa_ = tab;
        if (callbacks_.onActiveChanged) callbacks_.onActiveChanged(activa_, true);
    }
    persist();
    notifyListeners();
}

void TabsState::cerrarOtras(const TabPtr& tab) {
    if (callbacks_.onFlushDirty) callbacks_.onFlushDirty();
    std::vector<TabPtr> closing;
    for (const TabPtr& t : tabs_) {
        if (t != tab && !t->pinned && !protegida(t)) closing.push_back(t);
    }
    for (const TabPtr& t : closing) {
        recordarCerrada(t);
        if (onClosed) onClosed(t);
        tabs_.erase(std::remove(tabs_.begin(), tabs_.end(), t), tabs_.end());
        t->dispose();
    }
    const bool changed = tab != activa_;
    activa_ = tab;
    if (callbacks_.onActiveChanged) callbacks_.onActiveChanged(activa_, changed);
    persist();
    notifyListeners();
}

void TabsState::fijadasPrimero() {
    if (std::none_of(tabs_.begin(), tabs_.end(), [](const TabPtr& t) { return t->pinned; })) return;
    // A stable partition keeps the relative order within both groups: with only b pinned, a, b, c
    // becomes b, a, c.
    std::stable_partition(tabs_.begin(), tabs_.end(), [](const TabPtr& t) { return t->pinned; });
}

void TabsState::togglePin(const TabPtr& tab) {
    tab->pinned = !tab->pinned;
    if (tab->pinned) tab->preview = false;
    fijadasPrimero();
    persist();
    notifyListeners();
}

void TabsState::reordenar(int from, int to) {
    if (from < 0 || from >= static_cast<int>(tabs_.size())) return;
    TabPtr tab = tabs_[static_cast<size_t>(from)];
    tabs_.erase(tabs_.begin() + from);
    // Clamped after the erase, so the target is a position in the shortened list. With three tabs,
    // a target of 5 becomes 2, which is the end.
    to = std::clamp(to, 0, static_cast<int>(tabs_.size()));
    tabs_.insert(tabs_.begin() + to, tab);
    // An unpinned tab dropped among pinned ones moves back behind them here.
    fijadasPrimero();
    persist();
    notifyListeners();
}

bool TabsState::reabrirUltimaCerrada() {
    while (!closedRefs_.empty()) {
        const std::string ref = closedRefs_.back();
        closedRefs_.pop_back();
        const bool open = std::any_of(tabs_.begin(), tabs_.end(), [&](const TabPtr& t) { return refDe(*t) == ref; });
        // References that are open again or cannot be rebuilt are used up and skipped, so one call
        // continues until a tab opens or the memory is empty.
        if (open) continue;
        TabPtr tab = callbacks_.onRebuild ? callbacks_.onRebuild(ref) : nullptr;
        if (!tab) continue;
        tab->preview = false;
        tab->pinned = false;
        tabs_.push_back(tab);
        const bool changed = tab != activa_;
        activa_ = tab;
        if (callbacks_.onActiveChanged) callbacks_.onActiveChanged(activa_, changed);
        tocarReciente(tab);
        persist();
        notifyListeners();
        return true;
    }
    return false;
}

void TabsState::tocarReciente(const TabPtr& tab) {
    const std::string ref = refDe(*tab);
    recentRefs_.erase(std::remove(recentRefs_.begin(), recentRefs_.end(), ref), recentRefs_.end());
    recentRefs_.insert(recentRefs_.begin(), ref);
    if (recentRefs_.size() > kRememberedTabs) recentRefs_.resize(kRememberedTabs);
}

std::vector<TabPtr> TabsState::recientes() const {
    std::vector<TabPtr> out;
    for (const std::string& ref : recentRefs_) {
        auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const TabPtr& t) { return refDe(*t) == ref; });
        // Closing a tab does not remove its reference from recentRefs_, so entries without an open
        // tab are passed over and do not count towards the five.
        if (it == tabs_.end()) continue;
        if (*it != activa_) out.push_back(*it);
        if (out.size() >= kRecentOffered) break;
    }
    return out;
}

std::vector<std::shared_ptr<RequestTab>> TabsState::dirtyRequestTabs() const {
    std::vector<std::shared_ptr<RequestTab>> out;
    for (const auto& tab : tabs_) {
        if (tab->kind() != TabKind::Request || !tab->dirty()) continue;
        out.push_back(std::static_pointer_cast<RequestTab>(tab));
    }
    return out;
}

void TabsState::append(TabPtr tab) {
    tabs_.push_back(std::move(tab));
    notifyListeners();
}

}  // namespace tolvex
