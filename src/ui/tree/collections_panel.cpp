/*
 * Builds the panel as two sibling widgets in one layout, a working area and an empty state, and
 * keeps exactly one of them visible. The constructor creates both once. After that a change signal
 * from the workspace state runs `sync`, which swaps their visibility and rebuilds nothing. Buttons
 * do no work themselves: they start coroutine flows, and the empty state's buttons take theirs
 * from the enclosing `Shell`, found by walking up the parent chain at the time of the click.
 */
#include "ui/tree/collections_panel.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>


#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/dialogs/tab_flows.h"
#include "ui/shell/shell.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/tree/collection_tree.h"
#include "ui/tree/tree_search_field.h"
#include "ui/widgets/app_logo.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

// The window's services for the empty state's three buttons; none outside a shell.
const ShellServices* shellServicesOf(QWidget* w) {
    // The walk starts at `w` itself and ends at the top-level widget. The result points into the
    // shell, so it is used at once and not stored.
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* shell = qobject_cast<Shell*>(p)) return &shell->services();
    return nullptr;
}

// The stretch added before the icon and the one after the last button share the spare height,
// which keeps the group centred vertically.
QWidget* makeEmptyState(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("collectionsEmpty"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    col->addStretch(1);
    auto* icon = new QLabel(box);
    icon->setPixmap(glyphPixmap(VxIcons::tray(), 48, Vx::of(parent).textFaint, box->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* text = new QLabel(tr2(parent, "No workspace open", "No hay workspace abierto"), box);
    text->setObjectName(QStringLiteral("collectionsEmptyText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(uiFont(13));
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, Vx::of(parent).textMuted);
    text->setPalette(pal);
    col->addWidget(text);
    // The buttons stay busy until their flow has ended.
    auto call = [box](auto member) {
        // The shell is looked up on each click, not when the button is built, because the panel
        // may not be inside a shell yet at that point. `member` selects which service to run.
        // Without a shell an empty `Flow` is passed on, so `runShellFlow` has to accept one.
        return [box, member]() -> QCoro::Task<void> {
            using Flow = std::function<QCoro::Task<void>(QWidget*)>;
            const ShellServices* s = shellServicesOf(box);
            return runShellFlow(s ? Flow(s->*member) : Flow(), QPointer<QWidget>(box));
        };
    };
    auto* connect = new DsButton(tr2(parent, "Connect repository", "Conectar repositorio"),
                                 call(&ShellServices::connectRepository),
                                 {.variant = DsButtonVariant::primary, .icon = VxIcons::cloud(), .height = 34});
    connect->setObjectName(QStringLiteral("collectionsConnect"));
    col->addWidget(connect, 0, Qt::AlignHCenter);
    col->addWidget(new DsButton(tr2(parent, "Start local (no remote)", "Empezar local (sin remoto)"),
                                call(&ShellServices::startLocal),
                                {.variant = DsButtonVariant::ghost, .icon = VxIcons::plus(), .height = 30}),
                   0, Qt::AlignHCenter);
    col->addWidget(new DsButton(tr2(parent, "Import Postman backup", "Importar respaldo de Postman"),
                                call(&ShellServices::importBackup), {.variant = DsButtonVariant::ghost, .height = 30}),
                   0, Qt::AlignHCenter);
    col->addStretch(1);
    return box;
}

}  // namespace

CollectionsPanel::CollectionsPanel(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("collectionsPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    content_ = new QWidget(this);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    search_ = new TreeSearchField(state_, content_);
    col->addWidget(search_);
    tree_ = new CollectionTree(state_, content_);
    col->addWidget(tree_, 1);
    col->addWidget(new DsDivider(content_));
    // This callback returns nothing, so the flow's task goes to `spawn` instead of being returned
    // as the empty state's buttons do.
    auto* add = new DashedButton(VxIcons::add(), tr2(this, "New request", "Nueva request"),
                                 [this] { spawn(newRequestFlow(this), "new request"); }, content_);
    add->setObjectName(QStringLiteral("collectionsNewRequest"));
    auto* addBox = new QVBoxLayout;
    addBox->setContentsMargins(8, 8, 8, 8);
    addBox->addWidget(add);
    col->addLayout(addBox);
    // Both children get stretch 1, but a hidden widget takes no room in a Qt layout, so the
    // visible one fills the panel.
    outer->addWidget(content_, 1);

    empty_ = makeEmptyState(this);
    outer->addWidget(empty_, 1);

    // `sync` reads both `content_` and `empty_`, so they must exist before this point. The direct
    // call after the connection sets the first state, since no signal has arrived yet.
    connect(&state_.workspaceState(), &Observable::changed, this, &CollectionsPanel::sync);
    sync();
}

void CollectionsPanel::sync() {
    const bool open = state_.workspaceState().workspace().has_value();
    content_->setVisible(open);
    empty_->setVisible(!open);
}

void CollectionsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Vx::of(this).surfaceLow);
}

}  // namespace tolvex
