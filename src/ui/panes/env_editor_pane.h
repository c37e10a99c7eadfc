#pragma once
// The editor of one environment: its name, tag and variables edited in place on the record the
// environment state holds, written 800 ms after the last edit (the tag at once) and at once
// when the pane goes; from its header the environment is made the active one or deleted.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "models/environment.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tolvex {

class AppState;
class DsButton;
class EnvTab;
class EnvVarRow;

class EnvEditorPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 800;

    EnvEditorPane(AppState& state, std::shared_ptr<EnvTab> tab, QWidget* parent = nullptr);
    ~EnvEditorPane() override;

    // The record edited: the one of the tab's id in the environment list (none once deleted).
    Environment* environment() const;
    bool dirty() const { return dirty_; }
    bool savePending() const { return saver_.pending(); }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    EnvVarRow* row(int index) const { return rows_.at(index); }
    QLineEdit* nameField() const { return name_; }
    QWidget* tagButton() const { return tagButton_; }
    QScrollArea* scroller() const { return scroll_; }

    // Records an edit: structural edits refresh the rows and the header as well.
    void touch(bool structural);
    // Writes a pending edit now.
    void saveNow();
    void addVariable();
    void removeVariable(int index);
    // The tag popover and the delete flow, as their buttons start them.
    void editTag();
    void setTag(const std::string& kind);
    void askDelete();
    void refresh();

private:
    void buildRows();
    void refreshHeader();
    void takeAddRequest();
    // Puts the keyboard in the last row's key and scrolls it into view.
    void focusNewRow();
    void followScroll();

    AppState& state_;
    std::shared_ptr<EnvTab> tab_;
    std::string environmentId_;
    bool dirty_ = false;
    Debouncer saver_;
    QWidget* tagButton_ = nullptr;
    QLineEdit* name_ = nullptr;
    QWidget* activePill_ = nullptr;
    DsButton* useButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* rowsBox_ = nullptr;
    std::vector<EnvVarRow*> rows_;
    // The variables as the rows last showed them: a change made elsewhere (an agent's tool, a
    // reload) differs from it and rebuilds the rows, so no row edits a variable it doesn't show.
    std::vector<EnvVar> shown_;
    bool restoringScroll_ = true;
    bool scrollToEnd_ = false;
};

// One variable in the table's six columns; it reads and writes the variable at its index.
class EnvVarRow : public QWidget {
    Q_OBJECT
public:
    EnvVarRow(EnvEditorPane& pane, int index, QWidget* parent);
    int index() const { return index_; }
    QLineEdit* keyField() const { return key_; }
    QWidget* valueField() const { return value_; }
    QWidget* enableBox() const { return enable_; }
    QWidget* secretBox() const { return secret_; }
    QWidget* credentialMark() const { return mark_; }
    QWidget* removeButton() const { return remove_; }
    QWidget* lockIcon() const { return lock_; }
    bool hovered() const { return hovered_; }
    // Brings the controls and the dimming up to date with the variable; the value field is made
    // anew when the variable's secret flag changed.
    void refresh();

    void setEnabledVar(bool enabled);
    void setSecret(bool secret);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildValue();

    EnvEditorPane& pane_;
    int index_;
    bool hovered_ = false;
    bool shownSecret_ = false;
    QWidget* enable_ = nullptr;
    QLineEdit* key_ = nullptr;
    QWidget* valueSlot_ = nullptr;
    QWidget* lock_ = nullptr;
    QWidget* value_ = nullptr;
    QWidget* mark_ = nullptr;
    QWidget* secret_ = nullptr;
    QWidget* remove_ = nullptr;
};

}  // namespace tolvex
