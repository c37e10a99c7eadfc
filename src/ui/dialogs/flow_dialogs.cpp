/*
 * Provides the dialogs that other flows ask their questions with, reached through a replaceable
 * table of functions. flowDialogs holds the one shared table, which realFlowDialogs fills with the
 * defaults. askQuestion and pickCollectionDialog each build a body, wrap it in a DsDialog and wait
 * for execDialog; their buttons or rows finish the dialog with a value, and an invalid result
 * means it was dismissed. Because buttons and rows are created before their dialog, they reach it
 * through a shared holder that is filled just before the wait.
 */
#include "ui/dialogs/flow_dialogs.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_check_row.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// The strings are taken by value, so they live in this coroutine's frame until the inner task has
// finished, even if that task refers to them.
QCoro::Task<std::optional<QString>> realPrompt(QWidget* context, QString title, QString hint, QString initial) {
    QCoro::Task<std::optional<QString>> shown = promptText(context, title, hint, initial);
    co_return co_await std::move(shown);
}

QCoro::Task<bool> realConfirmDestructive(QWidget* context, QString message, QString title, DestructiveOptions options) {
    QCoro::Task<bool> shown = confirmDestructive(context, message, title, options);
    co_return co_await std::move(shown);
}

}  // namespace

// askQuestion and pickCollectionDialog already fit the table's signatures and go in directly; the
// other two entries use the wrappers above.
FlowDialogs realFlowDialogs() {
    FlowDialogs d;
    d.prompt = &realPrompt;
    d.ask = &askQuestion;
    d.pickCollection = &pickCollectionDialog;
    d.confirmDestructive = &realConfirmDestructive;
    return d;
}

FlowDialogs& flowDialogs() {
    // Built on the first call and returned by reference, so replacing an entry affects every later
    // caller in the process.
    static FlowDialogs table = realFlowDialogs();
    return table;
}

bool stillShown(const QPointer<QWidget>& view) { return view && view->isVisible(); }

void flowToast(const QPointer<QWidget>& where, const QString& text) {
    // Asks only that the widget still exists; unlike stillShown, it doesn't require it to be
    // visible.
    if (where) toast(where, text);
}

QCoro::Task<FlowAnswer> askQuestion(QWidget* context, FlowQuestion question) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(messageLabel(question.message, body));
    // The check row's value lives here; the dialog may be gone when the answer is read.
    auto checked = std::make_shared<bool>(false);
    // Without a label there is no check row, and the answer's checked stays false.
    if (!question.checkLabel.isEmpty()) {
        col->addSpacing(12);
        // The row's callback is passed to its constructor, before there is a pointer to the row,
        // so it finds the row through this holder.
        auto holder = std::make_shared<QPointer<DsCheckRow>>();
        auto* row = new DsCheckRow(question.checkLabel, false, [checked, holder](bool v) {
            *checked = v;
            // The new value is handed back to the row as well as stored for the answer.
            if (*holder) (*holder)->setValue(v);
        }, body);
        *holder = row;
        col->addWidget(row);
    }
    // The buttons exist before their dialog; they reach it through this holder.
    auto dialogHolder = std::make_shared<QPointer<DsDialog>>();
    std::vector<QWidget*> buttons;
    for (const FlowButton& b : question.buttons) {
        // Copied because b refers to an element of the question, while the callback is kept by the
        // button.
        const QString answer = b.answer;
        auto* button = new DsButton(b.label, [dialogHolder, answer] { if (*dialogHolder) (*dialogHolder)->finish(answer); },
                                    {.variant = b.variant, .height = 34});
        button->setObjectName(QStringLiteral("answer-") + answer);
        buttons.push_back(button);
    }
    DsDialog::Options options;
    options.icon = question.icon;
    options.iconColor = question.iconColor;
    options.maxWidth = question.width;
    options.scrollable = question.scrollable;
    auto* dialog = new DsDialog(question.title, body, std::move(buttons), options);
    *dialogHolder = dialog;
    QCoro::Task<QVariant> shown = execDialog(context, dialog);
    const QVariant v = co_await std::move(shown);
    FlowAnswer answer;
    // choice stays empty only on dismissal; a button whose answer is an empty string still sets
    // it.
    if (v.isValid()) answer.choice = v.toString();
    // Filled in on dismissal too, so a caller must look at choice before acting on checked.
    answer.checked = *checked;
    co_return answer;
}

QCoro::Task<std::optional<std::string>> pickCollectionDialog(QWidget* context, QString title,
                                                             std::vector<CollectionChoice> rows) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    auto* listBox = new QVBoxLayout(list);
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(0);
    scroll->setWidget(list);
    // The dialog's surface shows through the list.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    col->addWidget(scroll, 1);

    auto dialogHolder = std::make_shared<QPointer<DsDialog>>();
    const QColor accent = accentOf(context);
    for (size_t i = 0; i < rows.size(); ++i) {
        auto* icon = new QLabel;
        // Drawn for the screen's pixel ratio so that the glyph stays sharp at its fixed size of
        // 17.
        icon->setPixmap(glyphPixmap(VxIcons::folder(), 17, accent, context->devicePixelRatioF()));
        icon->setFixedSize(17, 17);
        DsListRow::Options o;
        o.leading = icon;
        // A row finishes the dialog with its index, stored as qulonglong so that toULongLong below
        // reads it back unchanged.
        o.onTap = [dialogHolder, i] { if (*dialogHolder) (*dialogHolder)->finish(static_cast<qulonglong>(i)); };
        o.padding = QMargins(12, 8, 12, 8);
        if (rows[i].current) {
            auto* note = new DsLabel(tr2(context, "current", "actual"), 11, 400,
                                     [](const QWidget* w) { return Vx::of(w).textMuted; });
            note->setObjectName(QStringLiteral("currentNote"));
            o.trailing = note;
        }
        auto* row = new DsListRow(rows[i].name, o, list);
        row->setObjectName(QStringLiteral("collectionChoice"));
        listBox->addWidget(row);
    }
    // The stretch takes up spare height, which keeps a short list at the top.
    listBox->addStretch(1);
    // Forty pixels a row, within the window's height.
    body->setFixedHeight(dialogH(context, std::max(80, static_cast<int>(rows.size()) * 40 + 8)));
    auto* dialog = new DsDialog(title, body, {}, {.maxWidth = 460});
    *dialogHolder = dialog;
    QCoro::Task<QVariant> shown = execDialog(context, dialog);
    const QVariant v = co_await std::move(shown);
    if (!v.isValid()) co_return std::nullopt;
    const auto i = static_cast<size_t>(v.toULongLong());
    // rows is this coroutine's own copy, so an index refers to the same list that was shown; one
    // outside it counts as a dismissal.
    if (i >= rows.size()) co_return std::nullopt;
    co_return rows[i].id;
}

}  // namespace tolvex
