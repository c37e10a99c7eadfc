#pragma once
// The variable value card: one card at a time for the whole application, opened next to a
// `{{reference}}`. It shows where the variable is defined, its value (masked for secrets until
// revealed) and what it resolves to, and saves edits as the user types; for an undefined name it
// offers the scope to create it in.
#include <QFrame>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/result.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QHBoxLayout;

namespace tolvex {

class AppState;
class DsButton;
class DsIconButton;

// Writes a value the card saved: into the local vault for "vault:" names and for the "Vault"
// choice (never into an environment or the globals, which are shared through git), otherwise
// through the state's variable write. The vault's keychain write finishes later and is logged
// when it fails; the error of any other write comes back.
Status saveVariableValue(AppState& state, const std::string& collectionId, const std::string& name,
                         const std::string& value, const std::string& createIn, bool defined);

class VarValueCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHideDelayMs = 250;
    static constexpr int kSaveDelayMs = 500;

    // Opens the card for the name in the collection's scope, anchored to a box in window
    // coordinates. The same name and collection again only cancels a pending hide.
    static void show(const QRect& anchor, const std::string& collectionId, QWidget* context, const std::string& name);
    static void scheduleHide();
    static void hideNow();
    static VarValueCard* current();

    ~VarValueCard() override;

    const std::string& name() const { return name_; }
    const std::string& collectionId() const { return collectionId_; }
    std::string createIn() const { return createIn_; }
    void setCreateIn(const std::string& scope);
    bool revealed() const { return reveal_; }
    void setRevealed(bool on);
    bool hidePending() const { return hideTimer_ != nullptr; }
    bool savePending() const { return saveTimer_ != nullptr; }
    QString valueText() const;
    void setValueText(const QString& text);  // as typing does
    // Whether the value shows as one masked line.
    bool masked() const;
    QWidget* valueField() const;
    QString sourceText() const;
    QString hintText() const;
    QString resolvedText() const;  // empty when hidden
    bool addToShown() const;
    bool openEditorShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    VarValueCard(AppState& state, std::string collectionId, std::string name, QRect anchor, QWidget* window);
    void build();
    void refresh();
    void place();
    void onEdited();
    void saveNow();
    void dismiss();
    void openEditor();
    std::optional<std::string> source() const;
    std::string stateOfName() const;
    bool isSecret() const;

    AppState& state_;
    std::string collectionId_;
    std::string name_;
    QRect anchor_;
    bool reveal_ = false;
    std::string lastSaved_;
    std::string createIn_;
    bool defined_ = false;
    bool closing_ = false;
    std::unique_ptr<TimerHandle> hideTimer_;
    std::unique_ptr<TimerHandle> saveTimer_;

    QLabel* source_ = nullptr;
    QWidget* dot_ = nullptr;
    DsIconButton* revealButton_ = nullptr;
    QLineEdit* maskedField_ = nullptr;
    QPlainTextEdit* field_ = nullptr;
    QLabel* resolved_ = nullptr;
    QWidget* addRow_ = nullptr;
    QHBoxLayout* addSegments_ = nullptr;
    DsButton* openButton_ = nullptr;
};

}  // namespace tolvex
