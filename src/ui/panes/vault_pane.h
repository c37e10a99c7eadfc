#pragma once
// The vault pane: the team's shared vault, the local vault of this machine and the external
// secret sources, the three places `{{vault:...}}` references resolve from. Local and team
// secrets are edited as rows and written 800 ms after the last edit of their section, and at
// once when the pane goes.
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/clock.h"
#include "models/environment.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class AppState;

// One secret as the pane edits it; `id` is the row's identity within the pane.
struct SecretRow {
    int id = 0;
    std::string key;
    std::string value;
};

// The map the rows store: keys trimmed, rows with an empty key skipped, values kept as typed;
// a later row of the same key replaces the earlier value.
std::map<std::string, std::string> secretRowsMap(const std::vector<SecretRow>& rows);

class SecretRowView;

class VaultPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 800;
    enum class Section { local, team };

    explicit VaultPane(AppState& state, QWidget* parent = nullptr);
    ~VaultPane() override;

    AppState& state() const { return state_; }
    const std::vector<SecretRow>& rows(Section section) const { return section == Section::local ? rows_ : teamRows_; }
    bool dirty(Section section) const { return section == Section::local ? localDirty_ : teamDirty_; }
    bool revealed(int rowId) const { return revealed_.count(rowId) > 0; }
    // The row views of a section, in order.
    std::vector<SecretRowView*> rowViews(Section section) const;
    QLineEdit* unlockField() const { return unlockField_; }
    const std::optional<QString>& unlockError() const { return unlockError_; }
    bool remember() const { return remember_; }

    // Edits, as the rows' controls make them.
    void addRow(Section section);
    void removeRow(Section section, int rowId);
    void setKey(Section section, int rowId, const std::string& key);
    void setValue(Section section, int rowId, const std::string& value);
    void toggleReveal(int rowId);
    void touch(Section section, bool structural);
    // Writes the section's pending edit now.
    void saveNow(Section section);

    // The team vault's actions (the team section's buttons and menu).
    QCoro::Task<void> unlock();
    QCoro::Task<void> lockNow();
    QCoro::Task<void> create();
    QCoro::Task<void> menuChoice(QString value);
    void setRemember(bool remember);

    // Brings every section up to date with the environment state.
    void redraw();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncTeamRows();
    void followVaults();
    void buildTeamHeader();
    void buildTeamBody();
    int teamShape() const;
    // Writes a pending team edit before an action that re-reads the vault; false when the
    // write failed (the edit then stays pending and the action must not run).
    QCoro::Task<bool> flushTeam();
    void buildLocalRows();
    void buildExternal();
    QWidget* lockedCard(QWidget* parent);
    std::vector<SecretRow>& rowsOf(Section section) { return section == Section::local ? rows_ : teamRows_; }
    SecretRow* findRow(Section section, int rowId);

    AppState& state_;
    int nextRowId_ = 1;
    std::vector<SecretRow> rows_;
    std::vector<SecretRow> teamRows_;
    bool localDirty_ = false;
    bool teamDirty_ = false;
    Debouncer localSaver_;
    Debouncer teamSaver_;
    std::set<int> revealed_;
    // What the state held when this pane last read or wrote each map: a different map there
    // means another view changed it.
    std::map<std::string, std::string> knownLocal_;
    VarMap knownTeam_;
    int teamTick_ = -1;
    // The section shape the team body was last built for.
    int teamShape_ = -1;
    QString unlockText_;
    bool remember_ = false;
    std::optional<QString> unlockError_;

    QVBoxLayout* teamHeaderBox_ = nullptr;
    QVBoxLayout* teamBox_ = nullptr;
    QVBoxLayout* localBox_ = nullptr;
    QVBoxLayout* externalBox_ = nullptr;
    QWidget* fileNote_ = nullptr;
    QLineEdit* unlockField_ = nullptr;
    QLabel* unlockErrorLabel_ = nullptr;
    std::vector<SecretRowView*> localViews_;
    std::vector<SecretRowView*> teamViews_;
};

// One secret row of either section: icon, key, value (hidden unless revealed), reveal, remove.
class SecretRowView : public QWidget {
    Q_OBJECT
public:
    SecretRowView(VaultPane& pane, VaultPane::Section section, const SecretRow& row, QWidget* parent);
    int rowId() const { return rowId_; }
    QLineEdit* keyField() const { return key_; }
    QLineEdit* valueField() const { return value_; }
    QWidget* revealButton() const { return reveal_; }
    QWidget* removeButton() const { return remove_; }
    // Shows the value in clear or hidden, as the pane's revealed set says.
    void followReveal();

private:
    VaultPane& pane_;
    VaultPane::Section section_;
    int rowId_;
    QLineEdit* key_ = nullptr;
    QLineEdit* value_ = nullptr;
    QWidget* reveal_ = nullptr;
    QWidget* remove_ = nullptr;
};

}  // namespace tolvex
