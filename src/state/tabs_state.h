#pragma once
// The open editor tabs: their order (pinned first), the active tab, the single preview tab,
// closing with a memory of the last 20 closed tabs, and the recently used order. Everything that
// reaches the rest of the application comes in as callbacks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/observable.h"
#include "state/request_tab.h"
#include "state/work_tab.h"

namespace tolvex {

using TabPtr = std::shared_ptr<WorkTab>;

struct TabsCallbacks {
    std::function<void(const TabPtr& tab, bool changed)> onActiveChanged;
    std::function<void(RequestTab& tab)> onSaveTab;
    std::function<void()> onFlushDirty;
    std::function<void()> onPersist;
    // Builds a tab from a reference text, or none when its target no longer exists.
    std::function<TabPtr(const std::string& reference)> onRebuild;
};

class TabsState : public Observable {
    Q_OBJECT
public:
    static constexpr int kDoubleOpenMs = 400;
    static constexpr size_t kRememberedTabs = 20;
    static constexpr size_t kRecentOffered = 5;

    explicit TabsState(TabsCallbacks callbacks = {}, QObject* parent = nullptr);

    // Told when the user's close operations close a tab; set after construction.
    std::function<void(const TabPtr&)> onClosed;
    // A protected tab survives closing the others and closing to the right.
    std::function<bool(const TabPtr&)> isProtected;

    const std::vector<TabPtr>& tabs() const { return tabs_; }
    std::vector<TabPtr>& mutableTabs() { return tabs_; }
    const TabPtr& activa() const { return activa_; }
    void setActiva(TabPtr tab);

    // Opens content as the preview tab (or shows `existing`); a second opening of the same key
    // within 400 ms makes it permanent.
    TabPtr abrirPreview(TabPtr existing, const std::function<TabPtr()>& build, const std::string& key);
    void promover(const TabPtr& tab);
    void promoverActiva();
    void cerrar(const TabPtr& tab);
    void cerrarDerecha(const TabPtr& tab);
    void cerrarOtras(const TabPtr& tab);
    void togglePin(const TabPtr& tab);
    void reordenar(int from, int to);
    bool reabrirUltimaCerrada();
    void tocarReciente(const TabPtr& tab);
    // Up to five open tabs in recently used order, never the active one.
    std::vector<TabPtr> recientes() const;
    static std::string refDe(const WorkTab& tab) { return tab.reference(); }

    const std::vector<std::string>& closedRefs() const { return closedRefs_; }
    const std::vector<std::string>& recentRefs() const { return recentRefs_; }

    // The request tabs with unsaved edits, in tab order.
    std::vector<std::shared_ptr<RequestTab>> dirtyRequestTabs() const;
    // Appends a permanent tab at the end without activating it (restoring a session).
    void append(TabPtr tab);
    int indexOf(const WorkTab* tab) const;

private:
    void recordarCerrada(const TabPtr& tab);
    void fijadasPrimero();
    bool protegida(const TabPtr& tab) const { return isProtected && isProtected(tab); }
    void persist() {
        if (callbacks_.onPersist) callbacks_.onPersist();
    }

    TabsCallbacks callbacks_;
    std::vector<TabPtr> tabs_;
    TabPtr activa_;
    std::optional<std::string> lastPreviewKey_;
    std::int64_t lastPreviewAt_ = 0;
    std::vector<std::string> closedRefs_;
    std::vector<std::string> recentRefs_;
};

}  // namespace tolvex
