/*
 * Supplies the reference strings and titles of the tab kinds. Titles of collections, flows and
 * environments are looked up by id on each call, so a rename shows without updating the tab, and a
 * missing target gives an empty title.
 */
#include "state/work_tab.h"

#include "l10n/strings.h"
#include "models/collection.h"
#include "models/environment.h"
#include "models/flow.h"

namespace tolvex {

std::string WorkTab::reference() const {
    // Derived from the object's address, so it can identify a tab only while that object lives.
    return "tab:" + std::to_string(std::hash<const void*>{}(this));
}

std::string CollectionTab::reference() const {
    // The slash stays even without a folder: coll:c1/ for a collection, coll:c1/f1 for its folder.
    return std::string(kind() == TabKind::Doc ? "doc:" : "coll:") + collectionId + "/" + folderId.value_or("");
}

void WorkTab::dispose() {
    disposed_ = true;
    // Only the listeners go; the tab's own waits on its other signals still settle.
    disconnect(this, &Observable::changed, nullptr, nullptr);
}

std::string CollectionTab::title() const {
    const Collection* collection = lookup_.findCollection(collectionId);
    if (!collection) return {};
    if (folderId) {
        const Item* folder = collection->findFolder(*folderId);
        return folder ? folder->name : std::string();
    }
    return collection->name;
}

std::string FlowTab::title() const {
    const Flow* flow = lookup_.findFlow(flowId);
    return flow ? flow->name : std::string();
}

std::string EnvTab::title() const {
    const Environment* env = lookup_.findEnvironment(environmentId);
    return env ? env->name : std::string();
}

std::string CheatSheetTab::title() const { return str()->pick("Shortcuts", "Atajos"); }

std::string DiffTab::title() const {
    // "src/main.cpp" becomes "main.cpp".
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tolvex
