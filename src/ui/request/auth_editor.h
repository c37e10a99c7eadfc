#pragma once
// The authorisation editor: a menu of authorisation types and the fields of the chosen one,
// written straight into the record it was given. For OAuth 2.0 it also fetches a new access
// token from the token endpoint. It never saves: the host decides when the record is stored.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/request.h"
#include "ui/request/request_page.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class DsButton;
class DsDropdownBase;
class DsIconButton;
class DsLabel;
class DsSpinner;

// The seven types of the menu in order, and the one a stored type is shown as.
const std::vector<std::string>& authTypes();
std::string shownAuthType(const std::string& stored);

// A one-line masked field with a button that shows or hides its characters.
class SecretLineField : public QWidget {
    Q_OBJECT
public:
    SecretLineField(const QString& text, std::function<void(const QString&)> onChange, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    bool revealed() const;
    void setRevealed(bool on);
    DsIconButton* revealButton() const { return reveal_; }

private:
    QLineEdit* edit_;
    DsIconButton* reveal_;
};

class AuthEditor : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Auth* auth = nullptr;              // edited in place
        std::function<void()> onChange;    // after every change of the record
        std::optional<QString> inheritText;
        // The collection whose variables resolve the token request's references; empty: the
        // active collection.
        std::string collectionId;
    };
    explicit AuthEditor(Inputs inputs, QWidget* parent = nullptr);

    // Builds the fields again from the record (after it changed elsewhere).
    void rebuild();

    DsDropdownBase* typeMenu() const { return typeMenu_; }
    // The field of a parameter key shown now: a VarTextField or a SecretLineField; none when the
    // type shows no such field.
    QWidget* field(const std::string& key) const;
    // The option row's dropdown of a key, or none.
    DsDropdownBase* option(const std::string& key) const;
    DsButton* tokenButton() const { return tokenButton_; }
    bool fetching() const { return fetching_; }
    bool lastFetchOk() const { return success_; }
    std::optional<QString> statusMessage() const { return status_; }
    std::optional<QString> warning() const { return warning_; }
    int tokenCounter() const { return tokenCounter_; }
    QString inheritNote() const;

    // The token button's action.
    QCoro::Task<void> getToken();

private:
    void addTextField(const QString& label, const std::string& key, bool secret);
    void addOptionRow(const QString& label, const std::string& key,
                      const std::vector<std::pair<std::string, QString>>& options, const std::string& fallback);
    void addTokenRow();
    void changed();

    Inputs in_;
    DsDropdownBase* typeMenu_ = nullptr;
    QWidget* fieldsHost_ = nullptr;
    QVBoxLayout* fields_ = nullptr;
    std::map<std::string, QWidget*> fieldByKey_;
    std::map<std::string, DsDropdownBase*> optionByKey_;
    DsButton* tokenButton_ = nullptr;
    QLabel* inheritLabel_ = nullptr;
    bool fetching_ = false;
    bool success_ = false;
    std::optional<QString> status_;
    std::optional<QString> warning_;
    int tokenCounter_ = 0;
};

// The Authorization page of a request tab: the editor over the tab's own authorisation.
class AuthPage : public RequestPage {
    Q_OBJECT
public:
    AuthPage(AppState& state, std::shared_ptr<RequestTab> tab, QWidget* parent = nullptr);
    void sync() override;
    AuthEditor* editor() const { return editor_; }

private:
    AuthEditor* editor_;
    Auth shown_;  // the record as the editor last saw it
};

}  // namespace tolvex
