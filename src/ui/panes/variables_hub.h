#pragma once
// The Variables panel: four scope pills (environment, collection, global, vault) over one column
// for the chosen scope. The collection and globals columns write their edits 800 ms after the
// last one, and at once when they go.
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/clock.h"
#include "core/observable.h"
#include "models/environment.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class AppState;
class VarTextField;
class DsIconButton;

enum class VarScope { environment, collection, global, vault };

// "environment", "collection", "global" or "vault"; none for any other text.
std::optional<VarScope> varScopeFromName(const std::string& name);

// The one scope request of the application: set by anyone, taken by the next hub that sees it.
class VarScopeRequest : public Observable {
    Q_OBJECT
public:
    static VarScopeRequest& instance();
    std::optional<VarScope> pending;
};

class ScopePill : public QWidget {
    Q_OBJECT
public:
    ScopePill(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QString label() const { return label_; }
    // The label's width with the pill's padding either side.
    int naturalWidth() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    bool selected_;
    bool hovered_ = false;
    std::function<void()> onTap_;
};

// The four pills side by side: equal widths while every label fits in one, else each as wide as
// its label with the rest shared, so that no label is cut while the row has room for them all.
class ScopePillRow : public QWidget {
    Q_OBJECT
public:
    explicit ScopePillRow(QWidget* parent = nullptr);
    void add(ScopePill* pill);
    // The pills' widths at a row width, in order.
    std::vector<int> widthsAt(int width) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    std::vector<ScopePill*> pills_;
};

class VariablesHub : public QWidget {
    Q_OBJECT
public:
    explicit VariablesHub(AppState& state, QWidget* parent = nullptr);

    // Asks the hub (this one, or the next one made) to show a scope.
    static void pedirScope(VarScope scope);

    VarScope scope() const { return scope_; }
    void showScope(VarScope scope);
    ScopePill* pill(VarScope scope) const { return pills_.at(static_cast<size_t>(scope)); }
    // The column shown now.
    QWidget* column() const { return column_; }

private:
    void onScopeRequest();

    AppState& state_;
    VarScope scope_ = VarScope::environment;
    std::vector<ScopePill*> pills_;
    QVBoxLayout* body_ = nullptr;
    QPointer<QWidget> column_;
};

// The overview of one environment: switch which one is viewed, activate it, open it, add one.
class EnvColumn : public QWidget {
    Q_OBJECT
public:
    explicit EnvColumn(AppState& state, QWidget* parent = nullptr);

    // The environment shown: the one viewed, else the selected one, else the first; none when
    // there are no environments.
    const Environment* viewed() const;
    // Shows another environment without selecting it.
    void view(const std::string& environmentId);
    // Asks a name and tag, then saves the new environment and opens its editor.
    QCoro::Task<void> newEnvironment();
    QCoro::Task<void> openDropdown();

    QWidget* dropdown() const { return dropdown_; }
    QString dropdownName() const;
    QColor dropdownColour() const;
    QWidget* activateLink() const { return activate_; }
    QWidget* activeMark() const { return activeMark_; }
    QWidget* openInTab() const { return openInTab_; }
    QWidget* newButton() const { return newButton_; }
    QWidget* addVariableButton() const { return addVariable_; }
    // The read-only variable rows, in stored order.
    const std::vector<QWidget*>& rows() const { return rows_; }

    void redraw();

private:
    AppState& state_;
    std::optional<std::string> viewedId_;
    QVBoxLayout* box_ = nullptr;
    QWidget* dropdown_ = nullptr;
    QWidget* activate_ = nullptr;
    QWidget* activeMark_ = nullptr;
    QWidget* openInTab_ = nullptr;
    QWidget* newButton_ = nullptr;
    QWidget* addVariable_ = nullptr;
    std::vector<QWidget*> rows_;
};

// One editable row of the collection or globals column: key, value, the secret toggle (globals
// only) and remove.
class HubVarRow : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString key;
        QString value;
        bool secret = false;
        bool withSecretToggle = false;
        std::string collectionId;
        std::function<void(const QString&)> onKey;
        std::function<void(const QString&)> onValue;
        std::function<void()> onToggleSecret;
        std::function<void()> onRemove;
    };
    HubVarRow(Inputs inputs, QWidget* parent = nullptr);
    QLineEdit* keyField() const { return key_; }
    VarTextField* valueField() const { return value_; }
    DsIconButton* secretToggle() const { return secret_; }
    DsIconButton* removeButton() const { return remove_; }

private:
    QLineEdit* key_ = nullptr;
    VarTextField* value_ = nullptr;
    DsIconButton* secret_ = nullptr;
    DsIconButton* remove_ = nullptr;
};

// The variables of the active tab's collection, edited in place, and its session variables.
class CollectionScope : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 800;
    explicit CollectionScope(AppState& state, QWidget* parent = nullptr);
    ~CollectionScope() override;

    // The collection edited; empty without one.
    const std::string& collectionId() const { return collectionId_; }
    bool dirty() const { return dirty_; }
    const std::vector<HubVarRow*>& rows() const { return rows_; }
    const std::vector<QWidget*>& sessionRows() const { return sessionRows_; }
    QWidget* addButton() const { return add_; }

    void addVariable();
    void removeVariable(int index);
    void setKey(int index, const std::string& key);
    void setValue(int index, const std::string& value);
    // Writes a pending edit now.
    void saveNow();
    // Follows the active tab: a dirty column saves the collection it edited before taking another.
    void follow();

private:
    void touch();
    void rebuild();

    AppState& state_;
    std::string collectionId_;
    bool dirty_ = false;
    Debouncer saver_;
    QVBoxLayout* box_ = nullptr;
    QWidget* add_ = nullptr;
    std::vector<HubVarRow*> rows_;
    std::vector<QWidget*> sessionRows_;
    // The session variables as last drawn: a send that changed them redraws the column.
    std::map<std::string, std::string> shownSession_;
};

// The workspace globals, edited on a working copy that is written as a whole.
class GlobalsColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 800;
    explicit GlobalsColumn(AppState& state, QWidget* parent = nullptr);
    ~GlobalsColumn() override;

    const std::vector<EnvVar>& working() const { return working_; }
    bool dirty() const { return dirty_; }
    const std::vector<HubVarRow*>& rows() const { return rows_; }
    QWidget* addButton() const { return add_; }

    void addVariable();
    void removeVariable(int index);
    void setKey(int index, const std::string& key);
    void setValue(int index, const std::string& value);
    void toggleSecret(int index);
    // Writes a pending edit now; when the globals changed elsewhere since this column read them,
    // it asks first.
    QCoro::Task<void> saveNow();

private:
    void touch(bool structural);
    void rebuild();
    void onGlobalsChanged();

    AppState& state_;
    std::vector<EnvVar> working_;
    // The globals as this column last read or wrote them: a different list in the state means
    // someone else changed them.
    std::vector<EnvVar> known_;
    bool dirty_ = false;
    bool asking_ = false;
    Debouncer saver_;
    QVBoxLayout* box_ = nullptr;
    QWidget* add_ = nullptr;
    std::vector<HubVarRow*> rows_;
};

// Writes `mine` over the globals. When they no longer equal `base` (someone changed them since),
// asks first; a refusal keeps theirs. Answers whether `mine` was written.
QCoro::Task<bool> saveGlobalsOver(QPointer<QWidget> context, AppState* state, std::vector<EnvVar> base,
                                  std::vector<EnvVar> mine);

}  // namespace tolvex
