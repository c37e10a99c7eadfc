#pragma once
// The user's settings: one JSON object in "config.json" in the data folder, read once into
// memory. Getters never touch the disk; setters hand the whole map to a writer on a worker at
// once, except the settings that change while the user drags (panel sizes, interface scale),
// which are handed over 300 ms after the last change.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace tolvex {

class AppConfig {
public:
    static constexpr int kSaveDelayMs = 300;
    static constexpr std::uint32_t kDefaultAccent = 0xFFF54900u;

    // Reads "config.json" (a missing, unreadable or malformed file gives no settings) and moves
    // a repository path stored under the older data folder to the current one.
    static void load();
    // Hands the whole map to the writer now. Failures are logged and reported to the save-error
    // hook on the UI thread once the write ends.
    static void save();
    // Blocks until every save handed over is written, and reports its failures.
    static void waitForSaves();
    // Hands a pending delayed save over now, then waits for every save as waitForSaves().
    static void flushPending();
    static bool savePending();
    // Called with a readable message whenever the settings file cannot be written.
    static void setSaveErrorHook(std::function<void(const std::string&)> hook);
    // Forgets everything in memory (tests).
    static void resetForTests();

    // Raw access for the readers that take their keys themselves (layout, response view, git).
    static const Json& data();
    static Json value(const std::string& key);
    // Sets a key in the map without saving; callers then call save().
    static void setValueNoSave(const std::string& key, Json value);

    static double uiScale();
    static void setUiScale(double v);
    static double sidebarWidth();
    static void setSidebarWidth(double v);
    static double terminalPanelHeight();
    static void setTerminalPanelHeight(double v);
    static double rightPanelWidth();
    static void setRightPanelWidth(double v);

    static std::string responseZone();
    static void setResponseZone(const std::string& v);
    static bool respPretty();
    static void setRespPretty(bool v);
    static void setDockAncho(bool v);
    static void setRespWrap(bool v);
    static void setRespHtmlPreview(bool v);
    static void setRespSseRaw(bool v);
    static bool allowInsecure();
    static void setAllowInsecure(bool v);
    static bool reuseConnections();
    static void setReuseConnections(bool v);
    static int networkTimeoutSeconds();
    static void setNetworkTimeoutSeconds(int v);

    static std::string languageCode();
    static void setLanguageCode(const std::string& v);
    static std::string themeMode();
    static void setThemeMode(const std::string& v);
    static std::uint32_t accentColor();
    static void setAccentColor(std::uint32_t v);
    static std::string iconStudioRepo();
    static void setIconStudioRepo(const std::string& v);
    static std::string iconTemplate();
    static void setIconTemplate(const std::string& v);

    static std::optional<std::string> gitBinaryPath();
    static void setGitBinaryPath(const std::optional<std::string>& v);
    static std::optional<std::string> repoPath();
    static void setRepoPath(const std::optional<std::string>& v);
    static std::optional<std::string> activeWorkspace();
    static void setActiveWorkspace(const std::optional<std::string>& v);
    static std::optional<std::string> selectedEnvironmentId();
    static void setSelectedEnvironmentId(const std::optional<std::string>& v);

    static std::optional<std::string> envForCollection(const std::string& collectionId);
    static void setEnvForCollection(const std::string& collectionId, const std::optional<std::string>& envId);

    struct OpenTabs {
        int active = 0;
        std::vector<std::string> references;
    };
    static OpenTabs openTabs(const std::string& workspaceKey);
    static void setOpenTabs(const std::string& workspaceKey, const std::vector<std::string>& references, int active);
    static void clearOpenTabs(const std::string& workspaceKey);
    static void migrateSessionKey(const std::string& oldKey, const std::string& newKey);

    static int mcpPort();
    static void setMcpPort(int v);
    static int mockPort();
    static void setMockPort(int v);
    static std::string mcpWritePolicy();
    static void setMcpWritePolicy(const std::string& v);
    static std::string mcpExecPolicy();
    static void setMcpExecPolicy(const std::string& v);
    static std::vector<std::string> mcpAccessTokens();
    static void addMcpAccessToken(const std::string& token);
    static void clearMcpAccessTokens();
    static std::string mcpBridgeToken();
    static void setMcpBridgeToken(const std::string& token);

    static std::string deepLinkBaseUrl();
    static void setDeepLinkBaseUrl(const std::string& v);
    static std::string updateFeedUrl();
    static void setUpdateFeedUrl(const std::string& v);

    static std::string filePath();
};

}  // namespace tolvex
