// The Branches and Stash tabs: branch rows with their menu, stash rows with Pop and Drop, and
// the footer action of each.
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "ui/git/git_panel_controller.h"
#include "ui/git/git_panel_parts.h"
#include "ui/git/git_tabs.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

namespace {

// The quotes set a branch name apart from the sentence around it, so a branch called main gives
// "main" in the merge entry.
QString quotedName(const std::string& name) { return QStringLiteral("\"") + QString::fromStdString(name) + QStringLiteral("\""); }

// The menu of a branch that is not the current one; runs the chosen entry's flow.
QCoro::Task<void> openBranchMenu(QPointer<QWidget> anchor, QPointer<GitPanelController> ctl, GitBranch b) {
    // The branch and both pointers come in by value, so this coroutine's frame owns them. It can
    // outlast the row that opened it, because a rebuild may replace that row while the menu is
    // still up.
    if (!anchor || !ctl) co_return;
    const auto t = [&](const char* en, const char* es) { return tr2(anchor, en, es); };
    // Decides two things: the wording of the first entry, and whether rename, push and delete are
    // offered at all. A remote branch gets four entries, a local one seven.
    const bool local = !b.isRemote;
    const QString current = QString::fromStdString(ctl->branch);
    std::vector<DsMenuItem> items;
    // Both wordings share the value "checkout". The branch passed to switchTo carries isRemote, so
    // the dispatch below needs no second case.
    items.push_back(dsMenuItem(local ? t("Switch to this branch", "Cambiar a esta rama")
                                     : t("Create local branch and switch", "Crear rama local y cambiar"),
                               QStringLiteral("checkout"), {.icon = VxIcons::arrow_right_arrow_left()}));
    items.push_back(dsMenuItem(t("Merge into ", "Fusionar en ") + quotedName(ctl->branch), QStringLiteral("merge"),
                               {.icon = VxIcons::arrow_merge()}));
    items.push_back(dsMenuItem(t("Show diff with ", "Ver diff con ") + current, QStringLiteral("diff"),
                               {.icon = VxIcons::ver_diff()}));
    items.push_back(dsMenuItem(t("New branch from here…", "Nueva rama desde aquí…"), QStringLiteral("newFrom"),
                               {.icon = VxIcons::arrow_branch()}));
    if (local) {
        // The busy state is read while the list is built, so these flags describe the moment the
        // menu opens.
        items.push_back(dsMenuItem(t("Rename", "Renombrar"), QStringLiteral("rename"),
                                   {.enabled = !ctl->busy, .icon = VxIcons::pencil()}));
        items.push_back(dsMenuItem(t("Push this branch", "Push de esta rama"), QStringLiteral("push"),
                                   {.enabled = !ctl->busy, .icon = VxIcons::arrow_up_circle()}));
        items.push_back(dsMenuItem(t("Delete…", "Eliminar…"), QStringLiteral("delete"), {.danger = true, .icon = VxIcons::trash()}));
    }
    QCoro::Task<std::optional<QVariant>> opening = showDsMenu(anchor, std::move(items));
    const std::optional<QVariant> chosen = co_await std::move(opening);
    // An empty result means no entry was picked. The controller is tested again because it may
    // have been destroyed during the wait; the anchor is not used past this point and needs no
    // second test.
    if (!chosen || !ctl) co_return;
    const QString v = chosen->toString();
    // The values compared here must match the strings given to the items above, since they are the
    // only link between an entry and its flow. Flows started through spawn are not awaited, so
    // this coroutine ends without their results.
    if (v == QLatin1String("checkout")) spawn(ctl->switchTo(b), "git switch");
    else if (v == QLatin1String("merge")) spawn(ctl->merge(b), "git merge");
    else if (v == QLatin1String("diff")) ctl->openBranchDiff(b);
    else if (v == QLatin1String("newFrom")) spawn(ctl->newBranchFrom(b), "git new branch");
    else if (v == QLatin1String("rename")) spawn(ctl->renameBranch(b), "git rename branch");
    else if (v == QLatin1String("push")) {
        // Push is the one flow awaited here. The button's action returned this coroutine's task,
        // so that task completes only after the push has; the bool it yields is not used.
        QCoro::Task<bool> pushing = ctl->pushBranch(b);
        co_await std::move(pushing);
    } else if (v == QLatin1String("delete")) spawn(ctl->deleteBranch(b), "git delete branch");
}

// One branch: icon, name, info and, for a branch that is not the current one, its menu.
class GitBranchRow : public QWidget {
public:
    // Icon colour, weight, cursor and the trailing widget are settled here from the branch and the
    // busy flag. A row is therefore not updated in place: the tab's rebuild makes a new one.
    GitBranchRow(GitPanelController& c, const GitBranch& b, QWidget* parent) : QWidget(parent), c_(c), b_(b) {
        setObjectName(QStringLiteral("gitBranchRow"));
        setFixedHeight(32);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(0);
        const QColor accent = accentOf(this);
        const Vx vx = Vx::of(this);
        row->addWidget(glyphLabel(VxIcons::arrow_branch(), 13, b.isHead ? accent : vx.textFaint, this));
        row->addSpacing(9);
        // The colour is given as a function of the widget, so the label can look up the theme
        // itself instead of holding one fixed colour.
        auto* name = new DsLabel(QString::fromStdString(b.name), 12, b.isHead ? 600 : 500,
                                 [](const QWidget* w) { return Vx::of(w).text; }, this);
        name->setFont(monoStyle(this, std::nullopt, 12).font);
        name->setObjectName(QStringLiteral("gitBranchName"));
        // Name and info share the free width 2 to 1. When there is no info, an empty stretch of 1
        // takes its place, so names get about the same room in both kinds of row.
        row->addWidget(name, 2);
        const std::string info = GitPanelController::branchInfo(b);
        if (!info.empty()) {
            row->addSpacing(9);
            auto* infoLabel = new DsLabel(QString::fromStdString(info), 10.5, 400, [](const QWidget* w) { return Vx::of(w).textFaint; }, this);
            infoLabel->setObjectName(QStringLiteral("gitBranchInfo"));
            row->addWidget(infoLabel, 1);
        } else {
            row->addStretch(1);
        }
        row->addSpacing(9);
        QWidget* trailing = nullptr;
        if (b.isHead) {
            trailing = glyphLabel(VxIcons::checkmark(), 13, accent, this);
        } else {
            // The button starts with an empty action because the real one needs a pointer to the
            // button as its anchor, which exists only after construction.
            auto* menu = new DsIconButton(VxIcons::ellipsis_vertical(), DsAction(),
                                          {.iconSize = 16, .boxSize = 22, .color = vx.textFaint});
            // As tall as the row itself (32), so its column has no strip above or below the icon
            // where a click would land on the row and switch branches.
            menu->setFixedSize(22, 32);
            menu->setObjectName(QStringLiteral("gitBranchMenu"));
            QPointer<QWidget> anchor = menu;
            QPointer<GitPanelController> ctl = &c;
            const GitBranch copy = b;
            // Captures guarded pointers and a copy of the branch, not the row. The call passes
            // them on by value, so the running menu does not depend on this lambda either.
            menu->setAction([anchor, ctl, copy] { return openBranchMenu(anchor, ctl, copy); });
            trailing = menu;
        }
        // The checkmark and the menu button both go into a 22 wide column, which keeps the right
        // edge aligned between the current branch and the others.
        row->addWidget(dsFixedColumn(trailing, 22, this));
        // The hand cursor appears under the same conditions that the release handler tests, so it
        // shows only where a click would switch.
        if (!b.isHead && !c.busy) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The busy flag is read from the controller at the moment of the click, not taken from
        // when the row was built.
        if (e->button() != Qt::LeftButton || b_.isHead || c_.busy) return;
        spawn(c_.switchTo(b_), "git switch");
    }
    void paintEvent(QPaintEvent*) override {
        // Only the current branch gets a background. Qt paints a parent before its children, so
        // the tint lies under the icon and labels.
        if (!b_.isHead) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Vx::of(this).accentTint);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }

private:
    // A plain reference: the controller has to outlive its rows. The menu action uses a QPointer
    // instead because it can resume much later.
    GitPanelController& c_;
    // An own copy, needed because the remote rows are built from a vector that is local to the
    // tab's rebuild and is gone when it returns.
    GitBranch b_;
};

}  // namespace

// --- GitBranchesTab ---

GitBranchesTab::GitBranchesTab(GitPanelController& controller, QWidget* parent) : GitTabBase(controller, parent) {
    setObjectName(QStringLiteral("gitBranchesTab"));
}

// Builds the tab anew from the controller's state: the old rows go first, then both sections, then
// the footer. Nothing is carried over from the previous rows, so it can run any number of times.
void GitBranchesTab::rebuild() {
    GitPanelController& c = c_;
    resetRows();
    const QColor faint = Vx::of(this).textFaint;
    // The zero counts and the empty callback make this a plain title without section selection. It
    // is added even when there are no local branches, unlike the remote title.
    column()->addWidget(new GitSectionHeader(tr2(this, "Local", "Locales"), faint, 0, 0, {}));
    // Rows are created without a parent; adding them to the column's layout gives them to the
    // scroll area's content widget.
    for (const GitBranch& b : c.localBranches()) column()->addWidget(new GitBranchRow(c, b, nullptr));
    const std::vector<GitBranch> remote = c.remoteOnlyBranches();
    if (!remote.empty()) {
        column()->addWidget(new GitSectionHeader(tr2(this, "Remote branches without a local one", "Remotas sin rama local"),
                                                 faint, 0, 0, {}));
        for (const GitBranch& b : remote) column()->addWidget(new GitBranchRow(c, b, nullptr));
    }
    column()->addStretch(1);
    // The footer's action depends on the busy flag, so the widget is replaced rather than updated.
    // On the first run there is none to discard.
    if (footer_) discardWidget(footer_);
    QPointer<GitPanelController> ctl = &c;
    std::function<void()> action;
    // While busy the function stays empty and the footer is built without anything to run.
    if (!c.busy) action = [ctl] { if (ctl) spawn(ctl->newBranch(), "git new branch"); };
    footer_ = gitFooterAction(VxIcons::add(), tr2(this, "New branch", "Nueva rama"), action, this);
    outer_->addWidget(footer_);
}

// --- GitStashTab ---

GitStashTab::GitStashTab(GitPanelController& controller, QWidget* parent) : GitTabBase(controller, parent) {
    setObjectName(QStringLiteral("gitStashTab"));
}

// Follows the same order as the branches tab: reset, contents, footer. With no stashes a notice
// replaces the list, while the footer stays, since the notice text points to it.
void GitStashTab::rebuild() {
    GitPanelController& c = c_;
    resetRows();
    QPointer<GitPanelController> ctl = &c;
    if (c.stashes.empty()) {
        showNotice(VxIcons::tray(), Vx::of(this).textMuted,
                   tr2(this, "No stashes.\nSet changes aside without committing them with the button below.",
                       "Sin stashes.\nGuarda cambios a un lado sin confirmarlos con el botón de abajo."));
    } else {
        for (const GitStash& s : c.stashes) {
            // Has no parent until it is added to the column at the end of the loop body; its
            // labels and actions are its children from the start.
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("gitStashRow"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(10, 9, 10, 9);
            line->setSpacing(0);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(new DsLabel(QString::fromStdString(s.message), 12.5, 400, [](const QWidget* w) { return Vx::of(w).text; }, row));
            auto* id = new DsLabel(QString::fromStdString(s.id), 10.5, 400, [](const QWidget* w) { return Vx::of(w).textFaint; }, row);
            id->setFont(monoStyle(row, std::nullopt, 10.5).font);
            texts->addWidget(id);
            line->addLayout(texts, 1);
            line->addSpacing(9);
            // The callbacks outlive this pass of the loop and the controller's current stash list,
            // so they hold their own copy rather than a reference to the element.
            const GitStash copy = s;
            std::function<void()> pop;
            std::function<void()> drop;
            // While busy both functions stay empty, so Pop and Drop are still shown but have
            // nothing to run.
            if (!c.busy) {
                pop = [ctl, copy] { if (ctl) spawn(ctl->stashPop(copy), "git stash pop"); };
                drop = [ctl, copy] { if (ctl) spawn(ctl->stashDrop(copy), "git stash drop"); };
            }
            auto* popAction = new GitTextAction(QStringLiteral("Pop"), accentOf(this), pop, row);
            popAction->setObjectName(QStringLiteral("gitStashPop"));
            line->addWidget(popAction);
            line->addSpacing(9);
            auto* dropAction = new GitTextAction(QStringLiteral("Drop"), QColor::fromRgba(kFixedRed), drop, row);
            dropAction->setObjectName(QStringLiteral("gitStashDrop"));
            line->addWidget(dropAction);
            column()->addWidget(row);
        }
        column()->addStretch(1);
    }
    if (footer_) discardWidget(footer_);
    std::function<void()> action;
    // Saving needs something to save, so the action is also left out when the change list is
    // empty. An idle controller with one change gets the action; one with none does not.
    if (!c.busy && !c.changes.empty()) action = [ctl] { if (ctl) spawn(ctl->stashSave(), "git stash save"); };
    footer_ = gitFooterAction(VxIcons::add(), tr2(this, "Save changes to stash", "Guardar cambios en stash"), action, this);
    outer_->addWidget(footer_);
}

}  // namespace tolvex
