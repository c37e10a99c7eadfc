#pragma once
// `{{variable}}` completion of the code pane: the open-reference pattern before the caret, the
// entries offered, and a small list popup drawn from the tokens (it never takes focus: the editor
// forwards navigation keys to it).
#include <QFrame>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/var_suggestion.h"

class QListWidget;

namespace tolvex {

struct VarPrompt {
    std::string word;
    VarSuggestion suggestion;
    std::string closing;  // "}}", or empty when the text after the caret already closes it
    bool operator==(const VarPrompt& o) const { return word == o.word && closing == o.closing; }
};

struct OpenReference {
    qsizetype queryStart = 0;  // UTF-16 offset in the line where the typed name begins
    QString query;
};

// An unclosed "{{" with the name typed so far, ending at the caret (`before` is the line's text
// before the caret).
std::optional<OpenReference> openReferenceBefore(const QString& before);
// The entries for a query; `after` is the line's text after the caret.
std::vector<VarPrompt> varPrompts(const std::vector<VarSuggestion>& suggestions, const QString& after);

class CompletionPopup : public QFrame {
    Q_OBJECT
public:
    explicit CompletionPopup(QWidget* parent);

    // One row per entry, the first highlighted; `width` is the list's width.
    void showRows(const QStringList& rows, const QPoint& globalPos, int width = 320);
    bool isOpen() const { return isVisible(); }
    int highlighted() const;
    // Up and Down (wrapping at both ends), Enter, Tab and Escape while open; returns whether the
    // key was used.
    bool handleKey(int key);
    // The index of the accepted row.
    std::function<void(int)> onChosen;

private:
    QListWidget* list_;
};

}  // namespace tolvex
