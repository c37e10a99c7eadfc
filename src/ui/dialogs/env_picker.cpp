/*
 * Lets the user search the environments and pick the active one, or go on to edit them.
 * showEnvironmentPicker builds the body and its dialog, links the two, fills the list and waits
 * for the dialog to close. envPickerRows decides which rows a query keeps, and EnvPickerBody::fill
 * turns that answer into widgets. The choice isn't returned through the dialog's result: the row
 * and button callbacks act on the shared AppState themselves and then, or just before, finish the
 * dialog.
 */
#include "ui/dialogs/env_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/filtered_list.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

namespace {

// The dialog's body: the search field over the list, which it redraws on every change.
class EnvPickerBody : public FilteredListBody {
public:
    EnvPickerBody(AppState& state, QWidget* parent)
        : FilteredListBody(tr2(parent, "Search environment…", "Buscar ambiente…"), 14,
                           QStringLiteral("envPickerSearch"), parent),
          state_(state) {}
    // Must be set before a row can be tapped, because the row callbacks call finish on it without
    // a null check. It can't be a constructor argument, since the dialog is built around the
    // finished body.
    DsDialog* dialog = nullptr;

    void fill() override {
        clearRows();
        QWidget* host = rowHost();
        const QString none = tr2(this, "No environment", "Sin ambiente");
        std::vector<std::string> names;
        // names runs parallel to state_.environments(), so an index returned by envPickerRows is
        // valid for both.
        for (const Environment& env : state_.environments()) names.push_back(env.name);
        const EnvPickerList rows = envPickerRows(names, filter()->text(), none);
        const Environment* selected = state_.selectedEnv();
        // The callbacks hold a guarded pointer, so a tap that arrives after the body is destroyed
        // does nothing.
        QPointer<EnvPickerBody> self(this);
        if (rows.showsNone) addEnvRow(host, none, selected == nullptr, {}, [self] {
            if (!self) return;
            self->state_.selectEnvironment(nullptr);
            self->dialog->finish(true);
        });
        for (size_t i : rows.indexes) {
            // The row keeps the id and not a pointer or index, as the environments may change
            // while the picker is open.
            const std::string id = state_.environments()[i].id;
            addEnvRow(host, QString::fromStdString(names[i]), selected && selected->id == id, id, [self, id] {
                if (!self) return;
                // The environment is looked up again at the tap; if its id no longer exists, the
                // selection stays as it was and the dialog still closes.
                if (const Environment* env = self->state_.findEnvironment(id)) self->state_.selectEnvironment(env);
                self->dialog->finish(true);
            });
        }
        // An empty query keeps the "No environment" row, so this message can only appear for a
        // query that matches neither that row nor a name.
        if (!rows.showsNone && rows.indexes.empty()) addNoMatches(QStringLiteral("envPickerEmpty"), 0);
        endRows();
    }

private:
    // Builds one row: a layers icon in the accent colour when current, then the label, then an
    // optional pencil and check mark. An empty id stands for the "No environment" row, which has
    // nothing to edit and so gets no pencil.
    void addEnvRow(QWidget* host, const QString& label, bool current, const std::string& id, std::function<void()> onTap) {
        const QColor iconColour = current ? accentOf(this) : Vx::of(this).textMuted;
        auto* trailing = new QWidget;
        auto* tl = new QHBoxLayout(trailing);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->setSpacing(4);
        if (!id.empty()) {
            QPointer<EnvPickerBody> self(this);
            auto* edit = new DsIconButton(VxIcons::pencil(),
                                          [self, id] {
                                              if (!self) return;
                                              // The state is taken out of the body first, so that
                                              // nothing after finish needs the body to be alive.
                                              AppState& state = self->state_;
                                              self->dialog->finish(true);
                                              if (const Environment* env = state.findEnvironment(id)) state.openEnvTab(*env);
                                          },
                                          {.tooltip = tr2(this, "View and edit variables", "Ver y editar variables"),
                                           .iconSize = 13,
                                           .boxSize = 24});
            edit->setObjectName(QStringLiteral("envPickerEdit"));
            tl->addWidget(edit);
        }
        if (current) tl->addWidget(glyphLabel(VxIcons::checkmark(), 14, accentOf(this), trailing));
        auto* row = new DsListRow(label, {.leading = glyphLabel(VxIcons::layers_alt(), 14, iconColour, nullptr),
                                          .trailing = trailing,
                                          .selected = current,
                                          .onTap = std::move(onTap)},
                                  host);
        row->setObjectName(id.empty() ? QStringLiteral("envPickerNone") : QStringLiteral("envPickerRow"));
        row->setAccessibleName(label);
        addRow(row);
    }

    AppState& state_;
};

}  // namespace

EnvPickerList envPickerRows(const std::vector<std::string>& names, const QString& query, const QString& noneLabel) {
    const QString q = query.trimmed().toLower();
    EnvPickerList out;
    // With the label "Sin ambiente", the names "Dev" and "Ambar" and the query " AMB ", q is
    // "amb": the label contains it, so showsNone is true, and indexes holds just 1.
    out.showsNone = q.isEmpty() || noneLabel.toLower().contains(q);
    for (size_t i = 0; i < names.size(); ++i)
        if (q.isEmpty() || QString::fromStdString(names[i]).toLower().contains(q)) out.indexes.push_back(i);
    return out;
}

QCoro::Task<void> showEnvironmentPicker(QWidget* context) {
    AppState* state = context ? AppScope::maybeRead(context) : nullptr;
    // Without a context or an AppState around it, the picker ends at once and shows nothing.
    if (!state) co_return;
    auto* body = new EnvPickerBody(*state, nullptr);
    // The 120 pixels are taken off what dialogH allows, so a result of 460 leaves 340 for the
    // body.
    body->setFixedHeight(dialogH(context, 460) - 120);
    auto* manage = new DsButton(tr2(context, "Manage environments…", "Gestionar ambientes…"), nullptr,
                                {.variant = DsButtonVariant::ghost, .icon = VxIcons::slider_horizontal_3(), .height = 30});
    manage->setObjectName(QStringLiteral("envPickerManage"));
    auto* close = new DsButton(tr2(context, "Close", "Cerrar"), nullptr, {.variant = DsButtonVariant::secondary});
    auto* dialog = new DsDialog(tr2(context, "Select environment", "Seleccionar ambiente"), body, {manage, close},
                                DsDialog::Options{.icon = VxIcons::layers_alt(), .maxWidth = 440});
    dialog->setObjectName(QStringLiteral("envPickerDialog"));
    body->dialog = dialog;
    QPointer<DsDialog> guard(dialog);
    // The buttons were made with no action because their actions need the dialog, which in turn
    // takes the buttons in its constructor.
    close->setAction([guard] {
        if (guard) guard->finish();
    });
    manage->setAction([guard, state] {
        // The picker is finished before the panel opens.
        if (guard) guard->finish(true);
        state->abrirPanel(Panel::variables);
    });
    body->fill();
    QLineEdit* search = body->filter();
    // Focus is set from the event loop, once the dialog has been started below; with search as the
    // timer's context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, search, [search] { search->setFocus(Qt::OtherFocusReason); });
    co_await execDialog(context, dialog);
}

}  // namespace tolvex
