#pragma once
// The questions that the workspace, tab and send flows ask, behind one process-wide table so a
// test can answer them without a dialog on screen. Each entry has a working default that shows
// the design-system dialog; a dismissed dialog answers nothing (cancel).
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ui/dialogs/common_dialogs.h"
#include "ui/icons/vx_icons.h"
#include "ui/widgets/ds_button.h"

namespace tolvex {

struct FlowButton {
    QString label;
    QString answer;
    DsButtonVariant variant = DsButtonVariant::secondary;
};

// A question with a message and buttons (left to right); with `checkLabel`, a check row under
// the message, unticked when the dialog opens.
struct FlowQuestion {
    QString title;
    QString message;
    std::vector<FlowButton> buttons;
    int width = 460;
    std::optional<Glyph> icon;
    std::optional<QColor> iconColor;
    QString checkLabel;
    // A message that may be long (a list of names) scrolls inside the dialog.
    bool scrollable = false;
};

struct FlowAnswer {
    std::optional<QString> choice;  // the pressed button's answer; none when dismissed
    bool checked = false;           // the check row when the dialog closed
};

// One row of the collection picker.
struct CollectionChoice {
    std::string id;
    QString name;
    bool current = false;
};

struct FlowDialogs {
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString title, QString hint, QString initial)>
        prompt;
    std::function<QCoro::Task<FlowAnswer>(QWidget* context, FlowQuestion question)> ask;
    // The chosen collection's id; none when dismissed.
    std::function<QCoro::Task<std::optional<std::string>>(QWidget* context, QString title,
                                                          std::vector<CollectionChoice> rows)>
        pickCollection;
    std::function<QCoro::Task<bool>(QWidget* context, QString message, QString title, DestructiveOptions options)>
        confirmDestructive;
};

// The table the flows use; starts with the real dialogs.
FlowDialogs& flowDialogs();
// The real dialogs, to put back after a test.
FlowDialogs realFlowDialogs();

// Whether the view that started a flow is still on screen.
bool stillShown(const QPointer<QWidget>& view);
// A toast in the window of `where`; nothing when that is gone.
void flowToast(const QPointer<QWidget>& where, const QString& text);

// The real question dialog (public for tests that look at it).
QCoro::Task<FlowAnswer> askQuestion(QWidget* context, FlowQuestion question);
// The real "Which collection?" picker: one row per collection, the current one marked; no
// buttons of its own.
QCoro::Task<std::optional<std::string>> pickCollectionDialog(QWidget* context, QString title,
                                                             std::vector<CollectionChoice> rows);

}  // namespace tolvex
