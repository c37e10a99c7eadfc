// Drafts: unsaved requests kept per workspace root.
#include <QPointer>

#include <algorithm>

#include "core/log.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

// Keeps unsaved requests in draftsCollection_, with an optional destination for each in
// draftDestinos_ under the draft's id; the two have to change together. newDraft adds an item,
// writes the list through DraftStore and opens a tab, and saveDraftTo later moves the item into a
// real collection. When a root is opened again, _reabrirDrafts reloads both from the store and
// gives a tab to the drafts that have none.
RequestData draftRequest(RequestKind kind) {
    RequestData request;
    switch (kind) {
    case RequestKind::grpc:
        request.method = "GRPC";
        request.body.mode = "raw";
        request.body.raw = "{}";
        request.grpc = GrpcData{};
        break;
    case RequestKind::mcp:
        request.method = "MCP";
        request.body.mode = "raw";
        request.body.raw = "{}";
        request.mcp = McpData{};
        break;
    case RequestKind::sse: {
        KeyValue accept;
        accept.key = "Accept";
        accept.value = "text/event-stream";
        request.headers.push_back(std::move(accept));
        break;
    }
    case RequestKind::http: break;
    }
    return request;
}

}  // namespace

// The tab's collection id alone decides this, so saveDraftTo turns a draft tab into an ordinary
// one by changing that id.
bool AppState::isDraftTab(const WorkTab& tab) const {
    const auto* request = dynamic_cast<const RequestTab*>(&tab);
    return request && request->collectionId == kDraftsCollectionId;
}

Item AppState::newDraft(DraftOptions options) {
    Item item = Item::newRequest(str()->pick("New request", "Nueva request"), draftRequest(options.kind));
    // Copied now because the item is moved into the list below. The destination is recorded before
    // _persistDrafts, so the first write already includes it.
    const std::string id = item.id;
    if (options.destino) {
        draftDestinos_[id] = DraftDestino{options.destino->id,
                                         options.folder ? std::optional<std::string>(options.folder->id) : std::nullopt};
    }
    draftsCollection_.items.push_back(std::move(item));
    _persistDrafts();
    auto tab = openRequest(draftsCollection_, draftsCollection_.items.back());
    if (activeTab() == tab) promoteTab(tab);
    return draftsCollection_.items.back();
}

// The destination is kept as ids and looked up on each call, so a collection that has gone gives
// nullopt instead of a dangling pointer. A null folder in the pair stands for the collection's top
// level.
std::optional<std::pair<Collection*, Item*>> AppState::draftDestino(const RequestTab& tab) {
    if (!isDraftTab(tab)) return std::nullopt;
    const auto dest = draftDestinos_.find(tab.itemId);
    if (dest == draftDestinos_.end()) return std::nullopt;
    auto& list = collections();
    auto it = std::find_if(list.begin(), list.end(), [&](const Collection& c) { return c.id == dest->second.col; });
    if (it == list.end()) return std::nullopt;
    Item* folder = dest->second.folder ? _findFolder(*it, *dest->second.folder) : nullptr;
    return std::make_pair(&*it, folder);
}

// Moves the draft into the collection or folder and writes the collection, undoing the move if
// that write fails. A tab that is not a draft, or whose item is no longer in the list, returns
// success with nothing moved.
Status AppState::saveDraftTo(RequestTab& tab, Collection& collection, const std::string& name, Item* folder) {
    if (!isDraftTab(tab)) return {};
    _volcarDraft(tab);
    auto& drafts = draftsCollection_.items;
    auto it = std::find_if(drafts.begin(), drafts.end(), [&](const Item& item) { return item.id == tab.itemId; });
    if (it == drafts.end()) return {};
    // An index, because erase invalidates the iterator. A draft taken from position 2 goes back to
    // position 2 if the save fails.
    const auto draftIndex = it - drafts.begin();
    Item item = std::move(*it);
    drafts.erase(it);
    std::optional<DraftDestino> destino;
    if (auto d = draftDestinos_.find(item.id); d != draftDestinos_.end()) {
        destino = d->second;
        draftDestinos_.erase(d);
    }
    const std::string oldName = item.name;
    // A blank name keeps the draft's own: "  Login " becomes "Login", while "   " changes nothing.
    if (std::string clean = trimmed(name); !clean.empty()) item.name = std::move(clean);
    std::vector<Item>& target = folder ? folder->items : collection.items;
    target.push_back(std::move(item));
    if (Status st = saveCollection(collection); !st) {
        // Still a draft, as it was: the collection never had it.
        Item back = std::move(target.back());
        // The item is moved out before the pop, which leaves the target as it was. Name,
        // destination and position are then restored from the values kept above.
        target.pop_back();
        back.name = oldName;
        if (destino) draftDestinos_[back.id] = *destino;
        drafts.insert(drafts.begin() + draftIndex, std::move(back));
        return st;
    }
    const Item& saved = target.back();
    tab.collectionId = collection.id;
    // The drafts are rewritten only after the collection is on disk. A stop between the two writes
    // leaves the request in both places rather than in neither.
    _persistDrafts();
    abrirPanel(Panel::colecciones);
    workspaceState().revelar(collection, saved);
    _applyCollectionEnv(collection);
    _persistSession();
    tab.refresh();
    notifyListeners();
    return {};
}

// Writes the whole list each time, and does nothing without a root, since drafts are stored per
// root.
void AppState::_persistDrafts() {
    if (!rootPath_) return;
    std::vector<Json> list;
    list.reserve(draftsCollection_.items.size());
    for (const Item& item : draftsCollection_.items) {
        Json entry = item.toJson();
        // The destination travels inside the draft's own object, as in "__dest": {"col": "c1",
        // "folder": "f1"}, and _cargarDrafts takes it out again.
        if (auto dest = draftDestinos_.find(item.id); dest != draftDestinos_.end()) {
            Json where = Json::object();
            where["col"] = dest->second.col;
            if (dest->second.folder) where["folder"] = *dest->second.folder;
            entry["__dest"] = std::move(where);
        }
        list.push_back(std::move(entry));
    }
    // A failed write keeps the drafts in memory; the next change writes them again.
    if (Status st = DraftStore::save(*rootPath_, list); !st) qCWarning(lcStorage, "drafts not written: %s", st.error().c_str());
}

// Replaces the drafts and destinations in memory with those stored for the root. A bad entry is
// skipped by itself, so the rest still load.
void AppState::_cargarDrafts(const std::string& root) {
    Collection fresh;
    fresh.id = kDraftsCollectionId;
    fresh.name = str()->pick("Draft", "Borrador");
    draftsCollection_ = std::move(fresh);
    draftDestinos_.clear();
    for (Json entry : DraftStore::load(root)) {
        if (!entry.is_object() || entry.empty()) continue;
        Json dest;
        if (auto it = entry.find("__dest"); it != entry.end()) {
            dest = std::move(*it);
            // Removed before parsing, so that fromJson sees only the item's own fields.
            entry.erase("__dest");
        }
        std::optional<Item> item;
        try {
            item = Item::fromJson(entry);
        } catch (const std::exception& e) {
            qCWarning(lcStorage, "draft skipped: %s", e.what());
            continue;
        }
        // A draft is a request; anything else in the file cannot be edited in a request tab.
        if (item->isFolder() || !item->request) continue;
        // A destination without a text "col" is dropped but the draft stays; a folder that is not
        // text leaves just the collection.
        if (dest.is_object() && dest.contains("col") && dest["col"].is_string()) {
            std::optional<std::string> folder;
            if (dest.contains("folder") && dest["folder"].is_string()) folder = dest["folder"].get<std::string>();
            draftDestinos_[item->id] = DraftDestino{dest["col"].get<std::string>(), folder};
        }
        draftsCollection_.items.push_back(std::move(*item));
    }
}

void AppState::_reabrirDrafts() {
    if (!rootPath_) return;
    _cargarDrafts(*rootPath_);
    TabsState& state = tabsState();
    TabPtr first;
    for (const Item& item : draftsCollection_.items) {
        // Tabs are matched by item id, so running this again does not open a second tab for the
        // same draft.
        const bool shown = std::any_of(state.tabs().begin(), state.tabs().end(), [&](const TabPtr& t) {
            const auto* request = dynamic_cast<const RequestTab*>(t.get());
            return request && request->itemId == item.id;
        });
        if (shown) continue;
        auto tab = std::make_shared<RequestTab>(*this, draftsCollection_.id, item.id, item.request->clone());
        // The pointer turns null when the state is destroyed, so a tab that outlives it saves
        // nothing instead of calling into a dead object.
        QPointer<AppState> self(this);
        tab->onSave = [self](RequestTab& t) {
            if (self) (void)self->saveTab(t);
        };
        state.append(tab);
        if (!first) first = tab;
    }
    // The first reopened draft becomes active only when no tab is, so a restored selection is
    // kept.
    if (!state.activa() && first) setActiveTabOnly(first);
}

}  // namespace tolvex
