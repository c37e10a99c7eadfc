/*
 * Shows a JSON text as coloured runs in a read-only editor. The colours are written into the
 * document's character formats, so a theme change renders everything again from the stored source
 * text.
 */
#include "ui/widgets/json_view.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include "ui/json/json_spans.h"
#include "ui/json/mono_style.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"

namespace tolvex {

JsonView::JsonView(const QString& text, QWidget* parent) : QPlainTextEdit(parent), text_(text) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    render();
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, [this] { render(); });
}

void JsonView::render() {
    const Vx vx = Vx::of(this);
    // The background's lightness picks the palette: below 0.5 counts as dark.
    const bool dark = vx.bg.lightnessF() < 0.5;
    const MonoStyle mono = monoStyle(this);
    setFont(mono.font);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, mono.color);
    setPalette(pal);

    clear();
    QTextCursor cursor(document());
    // Groups the insertions and the line-height change into one edit, so the document is not
    // updated for every run.
    cursor.beginEditBlock();
    QTextCharFormat base;
    base.setFont(mono.font);
    base.setForeground(mono.color);
    for (const auto& run : jsonSpans(text_, dark, &vx)) {
        QTextCharFormat f = base;
        if (run.color) f.setForeground(*run.color);
        if (run.italic) f.setFontItalic(true);
        cursor.insertText(run.text, f);
    }
    // Line height 1.4 on every block.
    QTextBlockFormat block;
    block.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
    // Done after the insertions, when all blocks exist; merging changes just the line height.
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(block);
    cursor.endEditBlock();
    // Every render, including one after a theme change, returns to the top and drops the
    // selection.
    moveCursor(QTextCursor::Start);
}

}  // namespace tolvex
