// Links that point at a workspace, a collection or a request of the team's repository.
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "core/paths.h"
#include "state/app_state.h"
#include "state/deep_link_inbox.h"

namespace tolvex {

namespace {

// Turns links into navigation and navigation targets back into links. parseDeepLink reduces a link
// to workspace, collection and item ids; handleDeepLink follows them in that order and stops with
// a localized message at the first one it cannot find, nullopt meaning success. deepLinkFor writes
// the same path and the same ws, col and item keys that the parser reads, so the two must change
// together.
constexpr const char* kLinkPath = "/abrir";

// A missing key comes back as an empty string, which handleDeepLink takes as "not given".
std::string queryValue(const QUrlQuery& query, const char* key) {
    return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded).toStdString();
}

}  // namespace

std::optional<DeepLinkTarget> parseDeepLink(const std::string& uri, const std::string& baseUrl) {
    const QUrl url(QString::fromStdString(uri));
    if (!url.isValid()) return std::nullopt;
    if (url.scheme() != QLatin1String("tolvex")) {
        const QUrl base(QString::fromStdString(baseUrl));
        // The empty-host test matters when the base URL has no host: two empty hosts would
        // otherwise compare equal and let the link through.
        if (url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.host() != base.host() ||
            url.path() != QLatin1String(kLinkPath))
            return std::nullopt;
    }
    const QUrlQuery query(url);
    return DeepLinkTarget{queryValue(query, "ws"), queryValue(query, "col"), queryValue(query, "item")};
}

QCoro::Task<std::optional<std::string>> AppState::handleDeepLink(std::string uri) {
    const std::optional<DeepLinkTarget> link = parseDeepLink(uri, AppConfig::deepLinkBaseUrl());
    if (!link) co_return str()->pick("Unrecognized link", "Liga no reconocida");
    // Both are needed before going on: the target folder is built from the root path, and
    // collections are looked up in the open workspace.
    if (!rootPath_ || !activeWorkspacePath()) {
        co_return str()->pick("Connect the team repository before opening links",
                              "Conecta el repositorio del equipo antes de abrir ligas");
    }
    const std::string ws = link->ws;
    const std::string col = link->col;
    const std::string itemId = link->item;

    if (!ws.empty()) {
        // Only a folder the root's discovery listed is ever opened: the link names it, the
        // discovery decides whether it exists.
        const std::string target = ws == "_root" ? *rootPath_ : *rootPath_ + "/" + ws;
        // With root "/repo", ws "pagos" gives "/repo/pagos" and "_root" gives "/repo". The
        // workspace already open skips both the lookup and the switch.
        if (target != activeWorkspacePath()) {
            if (std::find(workspaces_.begin(), workspaces_.end(), target) == workspaces_.end()) {
                co_return str()->pick("You don't have the workspace \"" + ws + "\": fetch changes (🔄) and try again",
                                      "No tienes el workspace \"" + ws + "\": trae cambios (🔄) e intenta de nuevo");
            }
            // Awaited before collections() is read below, since the link's collection belongs to
            // the workspace being opened.
            co_await switchWorkspace(target);
        }
    }

    // A link without a collection ends here with success, even if it names an item.
    if (!col.empty()) {
        auto& list = collections();
        auto it = std::find_if(list.begin(), list.end(), [&](const Collection& c) { return c.id == col; });
        if (it == list.end()) {
            co_return str()->pick("The collection from the link wasn't found: fetch changes (🔄) and try again",
                                  "No se encontró la colección de la liga: trae cambios (🔄) e intenta de nuevo");
        }
        if (!itemId.empty()) {
            const auto found = _findItem(col, itemId);
            if (!found) {
                co_return str()->pick("The request from the link wasn't found: fetch changes (🔄) and try again",
                                      "No se encontró la request de la liga: trae cambios (🔄) e intenta de nuevo");
            }
            openRequest(*found->collection, *found->item);
        } else {
            abrirPanel(Panel::colecciones);
            workspaceState().expandNode("c:" + col);
            notifyListeners();
        }
    }
    co_return std::nullopt;
}

std::string AppState::deepLinkFor(const Collection& collection, const Item* item) {
    std::string ws = "_root";
    // "_root" stays when no workspace is open or the open one is the root itself; otherwise the
    // folder's last segment names it.
    if (const auto open = activeWorkspacePath(); open && (!rootPath_ || *open != *rootPath_)) ws = lastPathSegment(*open);
    QUrl url(QString::fromStdString(AppConfig::deepLinkBaseUrl()));
    url.setPath(QString::fromLatin1(kLinkPath));
    const auto pair = [](const char* key, const std::string& value) -> QByteArray {
        QByteArray out(key);
        out += '=';
        // Encoding each value by itself keeps an "&" inside an id as %26, so it cannot end the
        // pair early.
        out += QUrl::toPercentEncoding(QString::fromStdString(value));
        return out;
    };
    QByteArray query = pair("ws", ws);
    query += '&';
    query += pair("col", collection.id);
    if (item) {
        query += '&';
        query += pair("item", item->id);
    }
    // The pairs are already encoded, so strict mode takes them as they are, without the repairs of
    // tolerant parsing.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    // A null string removes the base URL's fragment together with its "#".
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace tolvex
