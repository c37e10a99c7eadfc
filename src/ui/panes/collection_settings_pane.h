#pragma once
// The editor of a collection tab: the settings of one collection (variables, authorisation and
// auth provider, scripts, docs) or of one folder in it (authorisation, scripts, docs). Edits go
// into the live records and are written 800 ms after the last one, and at once when the pane goes.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/clock.h"
#include "models/collection.h"

class QLabel;
class QStackedWidget;

namespace tolvex {

class AppState;
class AuthEditor;
class CodePane;
class CollectionTab;
class DocTab;
class DsButton;
class DsTabController;
class KvEditor;

// One request of a collection as the auth-provider chooser lists it.
struct AuthProviderEntry {
    std::string itemId;
    std::string method;  // "GET" when the item has no request data
    std::string label;   // folder names and the request's, joined by " / "
};
// The collection's requests depth first in stored order.
std::vector<AuthProviderEntry> authProviderRequests(const Collection& collection);

class AuthProviderRow : public QWidget {
    Q_OBJECT
public:
    AuthProviderRow(AppState& state, std::string collectionId, std::function<void()> onChanged,
                    QWidget* parent = nullptr);
    // The provider shown, or none ("None").
    std::optional<AuthProviderEntry> current() const;
    QString shownText() const;
    DsButton* clearButton() const { return clear_; }
    DsButton* chooseButton() const { return choose_; }
    void setProvider(std::optional<std::string> itemId);
    QCoro::Task<void> choose();
    void redraw();

private:
    AppState& state_;
    std::string collectionId_;
    std::function<void()> onChanged_;
    QWidget* line_ = nullptr;
    QLabel* text_ = nullptr;
    DsButton* clear_ = nullptr;
    DsButton* choose_ = nullptr;
};

class DsTabs;

class CollectionSettingsPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 800;
    CollectionSettingsPane(AppState& state, std::shared_ptr<CollectionTab> tab, QWidget* parent = nullptr);
    ~CollectionSettingsPane() override;

    bool forFolder() const;
    QStringList tabLabels() const { return labels_; }
    DsTabController* tabs() const { return tabs_; }
    QString title() const;
    DsButton* compareButton() const { return compare_; }
    KvEditor* variablesEditor() const { return vars_; }
    AuthEditor* authEditor() const { return auth_; }
    AuthProviderRow* providerRow() const { return provider_; }
    CodePane* preRequestPane() const { return preRequest_; }
    CodePane* testsPane() const { return tests_; }
    QWidget* docPane() const { return doc_; }
    bool dirty() const { return dirty_; }

    // After every edit: the first one promotes the tab, every one restarts the wait.
    void touch();
    // The timer's action: a dirty pane writes its collection.
    void save();

private:
    Collection* collection() const;
    Item* folder() const;
    void build();
    // A reload of the workspace replaces the records the editors point into: build anew.
    void followWorkspace();
    QWidget* buildVariables();
    // "Variables (N)" counts the rows as they are now, not as they were when the pane was built.
    void countVariables();
    QWidget* buildAuth();
    CodePane* buildScript(bool pre);

    AppState& state_;
    std::shared_ptr<CollectionTab> tab_;
    std::shared_ptr<DocTab> docTab_;
    bool dirty_ = false;
    Debouncer saver_;
    QStringList labels_;
    DsTabs* pills_ = nullptr;
    DsTabController* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    DsButton* compare_ = nullptr;
    KvEditor* vars_ = nullptr;
    AuthEditor* auth_ = nullptr;
    AuthProviderRow* provider_ = nullptr;
    CodePane* preRequest_ = nullptr;
    CodePane* tests_ = nullptr;
    QWidget* doc_ = nullptr;
    // The records the editors were built over.
    const Collection* builtCollection_ = nullptr;
    const Item* builtFolder_ = nullptr;
};

}  // namespace tolvex
