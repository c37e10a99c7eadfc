#pragma once
// The one editor of key/value rows: query parameters, headers, form bodies and collection
// variables. It edits the caller's list in place and calls `onChanged` after every change; the
// caller decides what a change means. Rows can be switched off, carry a description, be file
// rows (form mode) or secret rows, and show a mark when a plain value looks like a credential.
// Rows are added one by one or pasted in bulk from the clipboard.
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

#include "models/request.h"
#include "ui/widgets/row_views.h"

class QVBoxLayout;

namespace tolvex {

class DsIconButton;
class KvRow;

// The amber mark of a row whose plain value looks like a credential; a click asks to make the
// row secret. It keeps its slot when it does not apply.
class CredentialWarnButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlot = 26;

    CredentialWarnButton(std::function<void()> markSecret, QWidget* parent = nullptr);
    static bool applies(const std::string& key, const std::string& value, bool secret);
    void follow(const std::string& key, const std::string& value, bool secret);
    bool shown() const { return shown_; }
    // Runs the click's action when the mark shows.
    void click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> markSecret_;
    bool shown_ = false;
};

class KvEditor : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool formMode = false;        // file rows, type switch and description button
        bool secretColumn = false;    // the "Secret" check box column
        bool warnCredentials = false; // the credential mark
        QStringList keySuggestions;
        std::map<QString, QStringList> valueSuggestions;  // by lower-case key
    };

    // `items` must outlive the editor.
    KvEditor(std::vector<KeyValue>& items, std::function<void()> onChanged, Options options, QWidget* parent = nullptr);

    const Options& options() const { return options_; }
    int rowCount() const { return rows_.size(); }
    KvRow* row(int index) const { return rows_.at(index); }
    bool hasHeader() const { return header_ != nullptr; }

    void addRow();
    // Appends the rows of the clipboard's text and says how many in a toast.
    void pasteBulk();
    // Appends rows parsed from `text`; the number added.
    int pasteText(const QString& text);
    // Follows changes that others made to the list: the rows are rebuilt when it differs from
    // what the editor last showed.
    void sync();

private:
    friend class KvRow;
    void rebuild();
    void appendRowView(int index);
    void removeRow(int index);
    // After a change made through a row: remember what is shown and tell the owner.
    void changed();

    std::vector<KeyValue>& items_;
    std::function<void()> onChanged_;
    Options options_;
    std::vector<KeyValue> shownItems_;
    RowViews<KvRow> rows_;
    QWidget* header_ = nullptr;
};

// One row of the editor; it reads and writes the editor's list at its index.
class KvRow : public QWidget {
    Q_OBJECT
public:
    KvRow(KvEditor& editor, int index, QWidget* parent);

    int index() const { return index_; }
    // Its editor moves it up when rows before it go.
    void setIndex(int index) { index_ = index; }
    KeyValue& item() const;
    QWidget* keyField() const { return key_; }
    QWidget* valueField() const { return value_; }
    QWidget* descriptionField() const { return description_; }
    CredentialWarnButton* credentialMark() const { return mark_; }
    QWidget* enableBox() const { return enable_; }
    QWidget* secretBox() const { return secret_; }
    DsIconButton* typeSwitch() const { return typeSwitch_; }
    DsIconButton* descriptionButton() const { return describe_; }
    DsIconButton* deleteButton() const { return delete_; }

    // The row's actions, as its controls run them.
    void setEnabledRow(bool enabled);
    void toggleType();
    void setSecret(bool secret);
    void markSecret();
    void chooseFile();
    void editDescription();
    void remove();
    // After a change of the row made elsewhere (a dialog): redraw it and tell the owner.
    void applied();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class KvEditor;
    void buildValue();
    void refreshControls();
    void followMark();

    KvEditor& editor_;
    int index_;
    QWidget* enable_ = nullptr;
    QWidget* key_ = nullptr;
    QWidget* valueSlot_ = nullptr;
    QWidget* value_ = nullptr;
    QWidget* description_ = nullptr;
    DsIconButton* typeSwitch_ = nullptr;
    DsIconButton* describe_ = nullptr;
    CredentialWarnButton* mark_ = nullptr;
    QWidget* secret_ = nullptr;
    DsIconButton* delete_ = nullptr;
};

}  // namespace tolvex
