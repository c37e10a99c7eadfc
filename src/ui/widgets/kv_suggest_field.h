#pragma once
// A one-line variable-aware field that also offers names while the user types: a list under the
// field, refreshed on every change while the field has focus. A click on an entry (or Enter on
// the highlighted one) replaces the text. `{{` completion and value cards work as in any
// variable field. At most one such list is open at a time.
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace tolvex {

class SuggestList;
class VarLineEdit;
class VarTextField;

class SuggestField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 340;
    static constexpr int kMaxHeight = 200;
    static constexpr int kRowHeight = 24;

    struct Inputs {
        QString text;  // read once
        QString hint;
        std::function<QStringList(const QString& typed)> suggestions;
        std::function<void(const QString&)> onChanged;
        double fontSize = 12;
        std::optional<QColor> colour;  // the text colour; none: the theme's text
    };
    explicit SuggestField(Inputs inputs, QWidget* parent = nullptr);
    ~SuggestField() override;

    VarLineEdit* edit() const;
    QString text() const;
    bool listOpen() const;
    QStringList shown() const { return shown_; }
    int highlighted() const { return highlighted_; }
    // Takes the entry as a click on it does.
    void choose(int index);

    static SuggestField* openField();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class SuggestList;
    void refresh();
    void showList();
    void hideList();

    Inputs in_;
    VarTextField* field_;
    QPointer<SuggestList> list_;
    QStringList shown_;
    int highlighted_ = 0;
};

}  // namespace tolvex
