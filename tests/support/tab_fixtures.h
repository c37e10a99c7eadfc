/*
 * Answers tab lookups from plain vectors in memory, so a tab can be tested without a workspace on
 * disk. requestTab() grows the collection and hands the tab a reference to this lookup, through
 * which it finds its item again by id; the lookup must therefore outlive its tabs. The finders
 * return pointers into the vectors, or null for an unknown id.
 */
#pragma once
// A tiny model for tab tests: one collection, environments and flows that tabs can look up.
#include <memory>
#include <string>
#include <vector>

#include "models/collection.h"
#include "models/environment.h"
#include "models/flow.h"
#include "state/request_tab.h"
#include "state/work_tab.h"

namespace tolvex::test {

class FakeLookup : public TabLookup {
public:
    Collection collection;
    std::vector<Environment> environments;
    std::vector<Flow> flows;

    const Collection* findCollection(const std::string& id) const override {
        return id == collection.id ? &collection : nullptr;
    }
    const Item* findItem(const std::string& collectionId, const std::string& itemId) const override {
        if (collectionId != collection.id) return nullptr;
        return find(collection.items, itemId);
    }
    const Environment* findEnvironment(const std::string& id) const override {
        for (const auto& e : environments) {
            if (e.id == id) return &e;
        }
        return nullptr;
    }
    const Flow* findFlow(const std::string& id) const override {
        for (const auto& f : flows) {
            if (f.id == id) return &f;
        }
        return nullptr;
    }

    // Adds a request item named `name` and opens a tab on it.
    std::shared_ptr<RequestTab> requestTab(const std::string& name) {
        // Adding an item may move the others in memory, so an Item pointer found earlier must not
        // be used after this.
        collection.items.push_back(Item::newRequest(name, RequestData{}));
        const Item& item = collection.items.back();
        return std::make_shared<RequestTab>(*this, collection.id, item.id, *item.request);
    }

private:
    // Depth first: an item is compared before its children, so with duplicate ids the first in
    // tree order wins.
    static const Item* find(const std::vector<Item>& items, const std::string& id) {
        for (const Item& item : items) {
            if (item.id == id) return &item;
            if (const Item* f = find(item.items, id)) return f;
        }
        return nullptr;
    }
};

}  // namespace tolvex::test
