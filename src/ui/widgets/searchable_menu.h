#pragma once
// The searchable menu: a filter field over a list of choices, opened next to its anchor on the
// overlay layer; answers the chosen value, or none when closed without a choice.
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QLineEdit;
class QVBoxLayout;

namespace tolvex {

template <typename T>
struct MenuOption {
    T value;
    QString label;
    QString detail;                        // optional second line
    std::function<QWidget*()> leading;     // optional view before the texts (a dot, an icon)
    bool selected = false;                 // marks the current choice
    bool pinned = false;                   // an action row: shown whatever the search text, last
};

// What the menu shows of an option, whatever its value type.
struct MenuOptionView {
    QString label;
    QString detail;
    std::function<QWidget*()> leading;
    bool selected = false;
    bool pinned = false;
};

// The menu's content: search field, optional header, the filtered rows.
class SearchableMenuBody : public QWidget {
    Q_OBJECT
public:
    SearchableMenuBody(std::vector<MenuOptionView> options, const QString& hint, const QString& header,
                       QWidget* parent = nullptr);
    QLineEdit* searchField() const { return search_; }
    // Indices into the options of the rows shown, in order.
    const std::vector<int>& filtered() const { return filtered_; }
    int highlighted() const { return highlighted_; }
    // True when no option matches the search text (pinned action rows do not count).
    bool showsNoMatches() const { return noMatches_; }
    int contentHeight() const;

Q_SIGNALS:
    void chosen(int optionIndex);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refilter();
    void rebuildRows();
    void setHighlighted(int i);

    std::vector<MenuOptionView> options_;
    QLineEdit* search_;
    QWidget* header_ = nullptr;
    QWidget* rowsHost_;
    QVBoxLayout* rowsLayout_;
    std::vector<QWidget*> rows_;
    std::vector<int> filtered_;
    int highlighted_ = 0;
    bool noMatches_ = false;
};

QCoro::Task<std::optional<int>> showSearchableMenuIndex(QWidget* anchor, std::vector<MenuOptionView> options,
                                                        const QString& hint, const QString& header = {},
                                                        double width = 264);

template <typename T>
QCoro::Task<std::optional<T>> showSearchableMenu(QWidget* anchor, std::vector<MenuOption<T>> options,
                                                 const QString& hint, const QString& header = {}, double width = 264) {
    std::vector<MenuOptionView> views;
    views.reserve(options.size());
    for (const auto& o : options) views.push_back({o.label, o.detail, o.leading, o.selected, o.pinned});
    const std::optional<int> i = co_await showSearchableMenuIndex(anchor, std::move(views), hint, header, width);
    if (!i) co_return std::nullopt;
    co_return options[static_cast<size_t>(*i)].value;
}

}  // namespace tolvex
