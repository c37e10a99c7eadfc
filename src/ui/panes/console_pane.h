#pragma once
// The console dock panel: every request executed since the start, oldest first, filtered by a
// query, errors only and a source; rows are painted from the console's entries and only an
// opened row gets widgets (headers, bodies, log, Copy cURL, View in editor). Recorded texts are
// masked unless the user reveals secrets.
#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;

namespace tolvex {

class AppState;
class ConsoleEntry;
class ConsoleChip;

// The visible entries (indices into the console), painted one line each.
class ConsoleListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<int> rows);
    const std::vector<int>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<int> rows_;
};

class ConsolePane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBodyViewLimit = 10240;
    static constexpr int kFollowSlack = 60;
    static constexpr int kCompactToolbar = 560;

    explicit ConsolePane(AppState& state, QWidget* parent = nullptr);
    ~ConsolePane() override;

    // Indices into the console's entries that pass the filters, in order.
    std::vector<int> visible() const;
    QString countText() const;
    QString emptyText() const;
    QLineEdit* filterField() const { return filter_; }
    QListView* list() const { return list_; }
    void setErrorsOnly(bool on);
    // Chooses the source, or clears it when it is the chosen one.
    void tapSource(const std::string& source);
    const std::string& source() const { return source_; }
    void setShowSecrets(bool on);
    bool showSecrets() const { return showSecrets_; }
    // Opens or closes the row of a visible entry (its index into the console).
    void toggleEntry(int entryIndex);
    // The row widget of an opened entry, or none.
    QWidget* openedRow(int entryIndex) const;
    // The text a recorded value is shown with: masked unless secrets are revealed.
    std::string shown(const std::string& text) const;
    // The curl command of an entry as Copy cURL puts it on the clipboard, and the copy itself.
    std::string curlFor(const ConsoleEntry& entry) const;
    void copyCurl(const ConsoleEntry& entry);
    void openEditor(const ConsoleEntry& entry);

    // "1023 B", "1.5 KB".
    static QString sizeText(const std::string& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onConsoleChanged();
    void rebuild();
    void placeOpenedRows();
    QModelIndex indexOfEntry(int entryIndex) const;
    QWidget* makeRow(int entryIndex);
    QWidget* bodyBlock(const std::string& maskedBody, const ConsoleEntry& entry);
    QString t(const char* en, const char* es) const;

    AppState& state_;
    std::string query_;
    bool errorsOnly_ = false;
    std::string source_;
    bool showSecrets_ = false;
    bool followEnd_ = false;  // the last change came while the reader was at the end
    std::set<int> opened_;  // entries whose row is open
    std::map<int, QPointer<QWidget>> rowWidgets_;

    QLineEdit* filter_ = nullptr;
    ConsoleChip* errorsChip_ = nullptr;
    ConsoleChip* runnerChip_ = nullptr;
    ConsoleChip* iaChip_ = nullptr;
    ConsoleChip* secretsChip_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* empty_ = nullptr;
    QListView* list_ = nullptr;
    ConsoleListModel* model_ = nullptr;
};

}  // namespace tolvex
