/*
 * Finds a `{{` reference still being typed at the caret, pairs each suggestion with the text
 * needed to close it, and shows rows in a popup that takes no focus. Because the editor keeps the
 * focus, keys reach the list only through handleKey. A click and an accepting key end the same
 * way: the popup hides, then onChosen gets the row index. The popup holds only the row texts, so
 * its user must map that index back to entries in the order given to showRows.
 */
#include "ui/widgets/code_pane_completion.h"

#include <QListWidget>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ui/json/mono_style.h"
#include "ui/theme/vx_tokens.h"

namespace tolvex {

std::optional<OpenReference> openReferenceBefore(const QString& before) {
    // The `$` ties the match to the caret, and the name class has no braces or blanks. `a {{us`
    // gives queryStart 4 and query `us`, a bare `{{` gives an empty query, and `{{a}} b` gives
    // none.
    static const QRegularExpression open(QStringLiteral(R"(\{\{\s*([A-Za-z0-9_.:\-]*)$)"));
    const auto m = open.match(before);
    if (!m.hasMatch()) return std::nullopt;
    return OpenReference{m.capturedStart(1), m.captured(1)};
}

std::vector<VarPrompt> varPrompts(const std::vector<VarSuggestion>& suggestions, const QString& after) {
    static const QRegularExpression closes(QStringLiteral(R"(^\s*\}\})"));
    // Blanks before the braces still count as closed: ` }}` after the caret leaves closing empty,
    // while ` x}}` yields `}}`.
    const std::string closing = closes.match(after).hasMatch() ? std::string() : std::string("}}");
    std::vector<VarPrompt> out;
    for (const auto& s : suggestions) out.push_back({s.name, s, closing});
    return out;
}

CompletionPopup::CompletionPopup(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint), list_(new QListWidget(this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    list_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(list_);
    const Vx vx = Vx::of(parent);
    setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px solid %2; border-radius: 8px; }"
                                 "QListWidget { background: transparent; border: none; color: %3; }"
                                 "QListWidget::item:selected { background: %4; color: %3; }")
                      .arg(vx.surfaceHigh.name(QColor::HexArgb), vx.borderStrong.name(QColor::HexArgb),
                           vx.text.name(QColor::HexArgb), vx.accentTint.name(QColor::HexArgb)));
    list_->setFont(monoStyle(parent, std::nullopt, 12).font);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        // Hiding comes before the callback, so onChosen may open the popup again without it being
        // closed afterwards.
        hide();
        if (onChosen && row >= 0) onChosen(row);
    });
}

void CompletionPopup::showRows(const QStringList& rows, const QPoint& globalPos, int width) {
    list_->clear();
    if (rows.isEmpty()) {
        hide();
        return;
    }
    list_->addItems(rows);
    list_->setCurrentRow(0);
    // Beyond nine rows the list scrolls: 20 rows get the height of 9 plus 10 pixels.
    const int shown = std::min<int>(9, static_cast<int>(rows.size()));
    resize(width, shown * list_->sizeHintForRow(0) + 10);
    move(globalPos);
    show();
}

int CompletionPopup::highlighted() const { return list_->currentRow(); }

bool CompletionPopup::handleKey(int key) {
    if (!isVisible()) return false;
    const int row = list_->currentRow();
    const int n = list_->count();
    switch (key) {
        // Adding n keeps the operand from going negative on the first row: with 5 rows, (0 - 1 +
        // 5) % 5 selects row 4.
        case Qt::Key_Up: list_->setCurrentRow((row - 1 + n) % n); return true;
        case Qt::Key_Down: list_->setCurrentRow((row + 1) % n); return true;
        case Qt::Key_Escape: hide(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            hide();
            if (onChosen && row >= 0) onChosen(row);
            return true;
        default: return false;
    }
}

}  // namespace tolvex
