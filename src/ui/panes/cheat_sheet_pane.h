#pragma once
// The cheat sheet: the keyboard chords and gestures of the application in five cards. Chords of
// key-map commands are read from the current key map and the sheet rebuilds whenever it changes.
#include <QString>
#include <QWidget>

#include <string_view>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace tolvex {

// The display text of a key-map command's current chord.
QString kmHint(std::string_view commandId);

struct CheatSheetCard {
    QString title;
    std::vector<std::pair<QString, QString>> rows;  // key text, description
};

// The five cards as the current key map and the interface language give them.
std::vector<CheatSheetCard> cheatSheetCards(const QWidget* context);

class CheatSheetPane : public QWidget {
    Q_OBJECT
public:
    explicit CheatSheetPane(QWidget* parent = nullptr);
    // The key text shown beside a description (empty when no row has it), across the cards.
    QString keyTextFor(const QString& description) const;
    int rebuilds() const { return rebuilds_; }

private:
    void build();
    QVBoxLayout* content_ = nullptr;
    std::vector<CheatSheetCard> cards_;
    int rebuilds_ = 0;
};

}  // namespace tolvex
