// The history list and its file.
#include <gtest/gtest.h>

#include "services/storage/user_stores.h"
#include "state/history_state.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// The number goes into both the id and the URL, so the checks below can tell exactly which sends
// survived.
HistoryEntry entry(int n) {
    HistoryEntry e;
    e.id = "h" + std::to_string(n);
    e.method = "GET";
    e.url = "https://x.test/" + std::to_string(n);
    return e;
}

TEST(HistoryState, KeepsEverySendInMemoryAndTheNewest200OnDisk) {
    test::TempDataDir data;
    HistoryState history;
    int notified = 0;
    QObject::connect(&history, &Observable::changed, [&] { ++notified; });
    for (int i = 0; i < 250; ++i) history.registrar(entry(i));
    EXPECT_EQ(notified, 250);
    ASSERT_EQ(history.entries.size(), 250u);
    EXPECT_EQ(history.entries.front().id, "h249");

    // A second object starts empty, so whatever it holds after cargar() came from the file.
    HistoryState afterRestart;
    afterRestart.cargar();
    ASSERT_EQ(afterRestart.entries.size(), 200u);
    EXPECT_EQ(afterRestart.entries.front().id, "h249");
    // Ids 249 down to 50 make 200 entries; h0 to h49 stayed only in the first object's memory.
    EXPECT_EQ(afterRestart.entries.back().id, "h50");
    EXPECT_EQ(test::fileMode(data.dataDir() + "/history.json"), 0600);

    afterRestart.limpiar();
    EXPECT_TRUE(afterRestart.entries.empty());
    // Clearing must reach the file too, hence the fresh load.
    EXPECT_TRUE(HistoryStore::load().empty());
}

}  // namespace
