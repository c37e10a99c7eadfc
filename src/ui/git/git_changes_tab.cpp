// The tab base and the Changes tab: the change list in sections, the selection bar and the
// commit box.
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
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
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

// --- GitTabBase ---

GitTabBase::GitTabBase(GitPanelController& controller, QWidget* parent) : QWidget(parent), c_(controller) {
    // The outer layout holds the scroll area at index 0, and derived tabs append their fixed parts
    // below it. The rows go into column_, inside the scrolled content.
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    // The content follows the viewport's width. With the horizontal bar switched off, rows have to
    // fit the panel instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(8, 8, 8, 8);
    column_->setSpacing(0);
    scroll->setWidget(content);
    transparentScroll(scroll);
    scroll_ = scroll;
    // The stretch gives the list all spare height, so a footer or commit box below keeps its
    // natural size.
    outer_->addWidget(scroll_, 1);
}

// Has to run at the start of a rebuild, before rows are added or a notice is shown. It returns the
// tab to an empty, visible list whichever of the two was there before.
void GitTabBase::resetRows() {
    clearLayout(column_);
    if (notice_) {
        discardWidget(notice_);
        // Cleared so that the next reset does not discard the same widget twice.
        notice_ = nullptr;
    }
    scroll_->show();
}

// Puts a centred icon and text where the list was. It overwrites notice_ without looking at it, so
// it relies on resetRows having removed the previous notice.
void GitTabBase::showNotice(const Glyph& icon, const QColor& color, const QString& text) {
    // A hidden widget takes no space in a layout, so the notice, added with the same stretch,
    // fills the area the list had.
    scroll_->hide();
    notice_ = new QWidget(this);
    notice_->setObjectName(QStringLiteral("gitNotice"));
    auto* col = new QVBoxLayout(notice_);
    // This stretch and the equal one at the end centre the icon and text vertically.
    col->addStretch(1);
    col->addWidget(glyphLabel(icon, 32, color, notice_), 0, Qt::AlignHCenter);
    col->addSpacing(8);
    QLabel* label = gitMutedText(text, 12.5, notice_);
    label->setObjectName(QStringLiteral("gitNoticeText"));
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label);
    col->addStretch(1);
    // Index 1 is directly after the hidden scroll area and so above whatever the tab has appended,
    // such as the selection bar and commit box. Appending would put the notice below them.
    outer_->insertWidget(1, notice_, 1);
}

namespace {

// The file menu of one change: show its diff, stash it alone, or discard it.
QCoro::Task<void> openChangeMenu(QPointer<QWidget> anchor, QPointer<GitPanelController> ctl, GitChange change) {
    // The change is taken by value because the row that opened the menu may be replaced while the
    // menu is up.
    if (!anchor || !ctl) co_return;
    const bool idle = !ctl->busy;
    std::vector<DsMenuItem> items = {
        dsMenuItem(tr2(anchor, "Show diff", "Ver diferencias"), QStringLiteral("diff"), {.icon = VxIcons::ver_diff()}),
        dsMenuItem(tr2(anchor, "Stash this file", "Guardar archivo en stash"), QStringLiteral("shelve"),
                   {.enabled = idle, .icon = VxIcons::shelve()}),
        dsMenuItem(tr2(anchor, "Discard changes", "Descartar cambios"), QStringLiteral("discard"),
                   {.danger = true, .enabled = idle, .icon = VxIcons::arrow_uturn_left()}),
    };
    // Marks this file's menu as open, which keeps the row's menu button visible after the pointer
    // leaves the row for the menu. It is stored in the controller by path, so a row rebuilt in the
    // meantime finds it too.
    ctl->openMenuPath = change.path;
    QCoro::Task<std::optional<QVariant>> opening = showDsMenu(anchor, std::move(items));
    const std::optional<QVariant> chosen = co_await std::move(opening);
    if (!ctl) co_return;
    // Cleared before looking at the choice, so that closing the menu without picking anything also
    // releases the button. The signal then tells listeners that the state has changed.
    ctl->openMenuPath.reset();
    Q_EMIT ctl->changed();
    if (!chosen) co_return;
    const QString value = chosen->toString();
    // Showing the diff is a direct call, while stashing and discarding are tasks started through
    // spawn and not awaited here.
    if (value == QLatin1String("diff")) ctl->selectChange(change);
    else if (value == QLatin1String("shelve")) spawn(ctl->shelveOne(change), "git stash one file");
    else if (value == QLatin1String("discard")) spawn(ctl->discardOne(change), "git discard one file");
}

// The resolve menu of a conflicted change: keep the local side or take the team's.
QCoro::Task<void> openResolveMenu(QPointer<QWidget> anchor, QPointer<GitPanelController> ctl, GitChange change) {
    if (!anchor || !ctl) co_return;
    std::vector<DsMenuItem> items = {
        dsMenuItem(tr2(anchor, "Keep MY version", "Quedarme con MI versión"), QStringLiteral("mine")),
        dsMenuItem(tr2(anchor, "Use the TEAM's version", "Usar la versión DEL EQUIPO"), QStringLiteral("team")),
    };
    QCoro::Task<std::optional<QVariant>> opening = showDsMenu(anchor, std::move(items));
    const std::optional<QVariant> chosen = co_await std::move(opening);
    // Leaving here without a choice is essential: the next line takes any value other than "mine"
    // as the team's side, so a closed menu must not reach it.
    if (!chosen || !ctl) co_return;
    // True keeps the local side, false takes the team's.
    spawn(ctl->resolve(change, chosen->toString() == QLatin1String("mine")), "git resolve");
}

// One change: its box (on hover, or on every row once something is selected), its code, its
// path, and its file menu or, for a conflict, its resolve button; a tap opens its diff.
class GitChangeRow : public QWidget {
public:
    // Builds the row for one state of the change and the busy flag. Afterwards only the visibility
    // of the box and the menu button changes, through syncControls.
    GitChangeRow(GitPanelController& c, const GitChange& change, QWidget* parent) : QWidget(parent), c_(c), change_(change) {
        setObjectName(QStringLiteral("gitChangeRow"));
        setFixedHeight(28);
        setCursor(Qt::PointingHandCursor);
        setToolTip(c.changeTooltip(change));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 4, 0);
        row->setSpacing(0);
        QPointer<GitPanelController> ctl = &c;
        const std::string path = change.path;
        std::function<void(bool)> onTick;
        // While busy the callback stays empty, so a tick has no way to alter the selection.
        // Otherwise it reports the path alone, which is the key the controller selects by.
        if (!c.busy) onTick = [ctl, path](bool on) { if (ctl) ctl->setPathSelected(path, on); };
        box_ = new DsCheckbox(c.selectedPaths.count(path) > 0, onTick, 14);
        box_->setObjectName(QStringLiteral("gitChangeBox"));
        // The box has a 22 wide column of its own, so the code and path do not shift sideways when
        // the box appears on hover.
        row->addWidget(dsFixedColumn(box_, 22, this));
        const QColor ink = gitCodeColor(change, this);
        // The ink is computed once from the change and captured by value, so the colour function
        // does not refer back to the constructor's locals.
        auto* code = new DsLabel(QString(QChar(change.shortCode())), 10, 700, [ink](const QWidget*) { return ink; }, this);
        code->setFont(monoStyle(this, std::nullopt, 10).font);
        code->setAlignment(Qt::AlignCenter);
        code->setFixedWidth(16);
        row->addWidget(code);
        row->addSpacing(9);
        auto* label = new DsLabel(QString::fromStdString(path), 12.5, 400, [](const QWidget* w) { return onSurfaceVariantOf(w); }, this);
        row->addWidget(label, 1);
        // A conflicted file gets the resolve button in place of the file menu, so stash and
        // discard are not offered from its row. That button is not stored in menu_ and therefore
        // stays visible without hover.
        if (change.conflicted()) {
            row->addSpacing(9);
            auto* resolve = new DsIconButton(VxIcons::arrow_merge(), DsAction(),
                                             {.tooltip = tr2(this, "Resolve conflict", "Resolver conflicto"),
                                              .iconSize = 16, .boxSize = 22},
                                             this);
            resolve->setObjectName(QStringLiteral("gitResolveButton"));
            QPointer<QWidget> anchor = resolve;
            const GitChange copy = change;
            resolve->setAction([anchor, ctl, copy] { return openResolveMenu(anchor, ctl, copy); });
            row->addWidget(resolve);
        } else {
            auto* menu = new DsIconButton(VxIcons::ellipsis_vertical(), DsAction(),
                                          {.tooltip = tr2(this, "File actions", "Acciones del archivo"), .iconSize = 15,
                                           .boxSize = 22, .color = onSurfaceVariantOf(this)},
                                          this);
            menu->setObjectName(QStringLiteral("gitFileMenuButton"));
            QPointer<QWidget> anchor = menu;
            const GitChange copy = change;
            menu->setAction([anchor, ctl, copy] { return openChangeMenu(anchor, ctl, copy); });
            menu_ = menu;
            row->addWidget(dsFixedColumn(menu, 24, this));
        }
        // Comes last because it needs box_ and menu_. A row created under a resting pointer takes
        // its hover state from the controller here, without waiting for an enter event.
        syncControls();
    }
    DsCheckbox* box() const { return box_; }
    QWidget* menuButton() const { return menu_; }
    const GitChange& change() const { return change_; }
    // Compares an optional with a path; an empty optional equals no path, so nothing counts as
    // hovered then.
    bool hovered() const { return c_.hoveredPath == change_.path; }

    // Which controls show: the box on hover or while anything is selected, the menu button on
    // hover or while its menu is open.
    void syncControls() {
        const bool over = hovered();
        // With nothing ticked, only the hovered row shows its box. Once one path is ticked, each
        // row shows its box when it next syncs, which makes picking further files easier.
        box_->setVisible(over || !c_.selectedPaths.empty());
        // Null for a conflicted row, which has no file menu.
        if (menu_) menu_->setVisible(over || c_.openMenuPath == change_.path);
    }

protected:
    void enterEvent(QEnterEvent*) override {
        // The hover is kept in the controller rather than in the row, so it survives the row being
        // replaced by a rebuild.
        c_.hoveredPath = change_.path;
        syncControls();
    }
    void leaveEvent(QEvent*) override {
        // Clears the hover only if it still names this row, so a path stored by another row in the
        // meantime is kept.
        if (c_.hoveredPath == change_.path) c_.hoveredPath.reset();
        syncControls();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Qt sends the release to the widget that was pressed even if the pointer has moved away.
        // The rect test lets the user cancel by dragging off: a release at y = 40 on this 28 high
        // row does nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) c_.selectChange(change_);
    }
    void paintEvent(QPaintEvent*) override {
        // The match is by path, so the highlight stays on the right row after the change objects
        // have been replaced by new ones.
        if (!c_.selectedChange || c_.selectedChange->path != change_.path) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Vx::of(this).accentTint);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    GitPanelController& c_;
    // A copy, because the rows are built from lists that may be temporary in the tab's rebuild.
    GitChange change_;
    DsCheckbox* box_ = nullptr;
    QWidget* menu_ = nullptr;
};

// A block with a top hairline and a fill (the selection bar, the commit box).
class GitBox : public QWidget {
public:
    GitBox(bool filled, QWidget* parent) : QWidget(parent), filled_(filled) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Vx vx = Vx::of(this);
        // The fill comes first, as it covers the whole rect and would otherwise hide the hairline
        // in the top pixel row.
        if (filled_) p.fillRect(rect(), vx.hover);
        p.fillRect(QRect(0, 0, width(), 1), vx.border);
    }

private:
    bool filled_;
};

// The amend toggle: a tap anywhere on the row flips it.
class GitAmendRow : public QWidget {
public:
    GitAmendRow(GitPanelController& c, QWidget* parent) : QWidget(parent), c_(c) {
        setObjectName(QStringLiteral("gitAmendRow"));
        setFixedHeight(18);
        setCursor(Qt::PointingHandCursor);
    }
    void tap() {
        // Flips nothing while an operation runs. The row keeps no state of its own; the flag lives
        // in the controller.
        if (!c_.busy) c_.toggleAmend();
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) tap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Vx vx = Vx::of(this);
        // Reads the amend flag at paint time, so a repaint is enough to show a change. The 16 high
        // glyph at y = 1 leaves one pixel above and below in the 18 high row, and the text at x =
        // 22 leaves a gap of 6.
        paintGlyph(p, QRectF(0, 1, 16, 16), c_.amend ? VxIcons::checkmark_square_fill() : VxIcons::square(),
                   c_.amend ? accentOf(this) : vx.textFaint);
        p.setFont(uiFont(12));
        p.setPen(vx.textMuted);
        p.drawText(QRectF(22, 0, width() - 22, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tr2(this, "Amend last commit", "Enmendar último commit"));
    }

private:
    GitPanelController& c_;
};

// The menu beside the commit button: a plain commit, or discarding every change.
QCoro::Task<void> openCommitMenu(QPointer<QWidget> anchor, QPointer<GitPanelController> ctl) {
    if (!anchor || !ctl) co_return;
    // Both entries need an idle controller and at least one change, so they share one flag, taken
    // when the menu opens.
    const bool can = !ctl->busy && !ctl->changes.empty();
    std::vector<DsMenuItem> items = {
        dsMenuItem(QStringLiteral("Commit"), QStringLiteral("commit"), {.enabled = can}),
        dsMenuDivider(),
        dsMenuItem(tr2(anchor, "Discard all changes", "Descartar todos los cambios"), QStringLiteral("discard"),
                   {.danger = true, .enabled = can}),
    };
    QCoro::Task<std::optional<QVariant>> opening = showDsMenu(anchor, std::move(items));
    const std::optional<QVariant> chosen = co_await std::move(opening);
    if (!chosen || !ctl) co_return;
    // Passes false, where the main button passes primaryPushes(): this entry commits without
    // pushing even when the button would do both.
    if (chosen->toString() == QLatin1String("commit")) spawn(ctl->commit(false), "git commit");
    else if (chosen->toString() == QLatin1String("discard")) spawn(ctl->discardAll(), "git discard all");
}

}  // namespace

// --- GitChangesTab ---

GitChangesTab::GitChangesTab(GitPanelController& controller, QWidget* parent) : GitTabBase(controller, parent) {
    // The selection bar and commit box are created once here and only updated by rebuild. That
    // keeps the message field, with its focus and cursor, alive while the rows above are replaced.
    setObjectName(QStringLiteral("gitChangesTab"));
    selectionBar_ = new GitBox(true, this);
    selectionBar_->setObjectName(QStringLiteral("gitSelectionBar"));
    // Passing the widget installs the layout on it, so no pointer is kept. Rebuild empties this
    // layout but never replaces it, and relies on its being a QVBoxLayout.
    new QVBoxLayout(selectionBar_);
    outer_->addWidget(selectionBar_);

    auto* box = new GitBox(false, this);
    box->setObjectName(QStringLiteral("gitCommitBox"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(0);
    amendRow_ = new GitAmendRow(controller, box);
    col->addWidget(amendRow_);
    col->addSpacing(8);
    field_ = new QLineEdit(box);
    field_->setObjectName(QStringLiteral("gitCommitMessage"));
    field_->setFont(uiFont(12.5));
    field_->setPlaceholderText(tr2(this, "Commit message…", "Mensaje del commit…"));
    col->addWidget(field_);
    col->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QPointer<GitPanelController> ctl = &controller;
    // The label is empty until the first rebuild sets it. Whether to push is asked at the click,
    // so the answer fits the state at that time.
    commit_ = new DsButton(QString(), [ctl] { if (ctl) spawn(ctl->commit(ctl->primaryPushes()), "git commit"); },
                           {.variant = DsButtonVariant::primary, .fullWidth = true, .height = 32});
    commit_->setObjectName(QStringLiteral("gitCommitButton"));
    row->addWidget(commit_, 1);
    // A 36 by 32 outlined box around the menu's button.
    auto* frame = new DsFramedBox(8, box);
    frame->setFixedSize(36, 32);
    auto* inFrame = new QHBoxLayout(frame);
    // One pixel on each side keeps the outline clear: 32 - 2 leaves a height of 30, exactly the
    // button's box size.
    inFrame->setContentsMargins(1, 1, 1, 1);
    auto* kebab = new DsIconButton(VxIcons::ellipsis(), DsAction(),
                                   {.iconSize = 16, .boxSize = 30, .color = Vx::of(this).textMuted}, frame);
    kebab->setObjectName(QStringLiteral("gitCommitMenu"));
    inFrame->addWidget(kebab, 0, Qt::AlignCenter);
    // The menu is anchored to the outlined frame, not to the smaller button inside it.
    QPointer<QWidget> anchor = frame;
    kebab->setAction([anchor, ctl] { return openCommitMenu(anchor, ctl); });
    kebab_ = kebab;
    row->addWidget(frame);
    col->addLayout(row);
    outer_->addWidget(box);

    // textEdited fires for the user's typing but not for setText, so the places that copy the
    // controller's message into the field do not echo it back.
    connect(field_, &QLineEdit::textEdited, this, [ctl](const QString& text) { if (ctl) ctl->setMessage(text.toStdString()); });
    // Return commits without pushing, like the menu's Commit entry and unlike the main button when
    // that one pushes.
    connect(field_, &QLineEdit::returnPressed, this, [ctl] { if (ctl) spawn(ctl->commit(false), "git commit"); });
    // Overwrites the field even while it has focus, which rebuild avoids. The controller uses this
    // signal when its message must replace what is typed.
    connect(&controller, &GitPanelController::messageReset, this, [this] {
        field_->setText(QString::fromStdString(c_.message));
        field_->setCursorPosition(field_->text().size());
    });
}

// Replaces the rows or shows the notice, refills the selection bar, then updates the commit box in
// place. The first two are thrown away each time, the commit box is not.
void GitChangesTab::rebuild() {
    GitPanelController& c = c_;
    resetRows();
    // While the list is still loading, an empty one is not reported as clean; the other branch
    // then shows a "Changes (0)" title until the data arrives.
    if (c.changes.empty() && !c.loading) {
        showNotice(VxIcons::checkmark_circle(), QColor::fromRgba(kFixedGreen), tr2(this, "No local changes", "Sin cambios locales"));
    } else {
        QPointer<GitPanelController> ctl = &c;
        // Used only within this call, so it may capture by reference. What it hands to the header
        // must not, as that outlives the call.
        auto section = [&](const std::vector<GitChange>& list, const QString& title, std::optional<QColor> color) {
            int selected = 0;
            // Counts the ticked files of this section alone. With five files of which two are
            // ticked, the title ends in "(5)" and the header receives 5 and 2.
            for (const GitChange& ch : list) selected += c.selectedPaths.count(ch.path) ? 1 : 0;
            std::function<void(bool)> toggle;
            // Holds its own copy of the list, so ticking the header affects exactly the files
            // shown under it.
            if (!c.busy) toggle = [ctl, list](bool on) { if (ctl) ctl->setSectionSelected(list, on); };
            column()->addWidget(new GitSectionHeader(title + QStringLiteral(" (") + QString::number(list.size()) + QStringLiteral(")"),
                                                     color, static_cast<int>(list.size()), selected, toggle));
            for (const GitChange& ch : list) column()->addWidget(new GitChangeRow(c, ch, nullptr));
        };
        const std::vector<GitChange> conflicts = c.conflicts();
        if (!conflicts.empty())
            section(conflicts, tr2(this, "Conflicts", "Conflictos"), QColor::fromRgba(kFixedAmber));
        // Added without an emptiness test, unlike the conflicts, so this title also appears when
        // conflicts are all there is.
        section(c.otherChanges(), tr2(this, "Changes", "Cambios"), std::nullopt);
        column()->addStretch(1);
    }

    // The selection bar.
    clearLayout(selectionBar_->layout());
    selectionBar_->setVisible(!c.selectedPaths.empty());
    if (!c.selectedPaths.empty()) {
        // The cast holds because the constructor gave the bar a QVBoxLayout.
        auto* col = static_cast<QVBoxLayout*>(selectionBar_->layout());
        col->setContentsMargins(10, 8, 10, 10);
        col->setSpacing(0);
        auto* top = new QHBoxLayout;
        auto* count = new DsLabel(c.selectionCountText(), 12, 600, [](const QWidget* w) { return Vx::of(w).text; });
        count->setObjectName(QStringLiteral("gitSelectionCount"));
        top->addWidget(count, 1);
        top->addSpacing(6);
        QPointer<GitPanelController> ctl = &c;
        // While busy this button and Discard get an empty action: they stay in place, so the bar
        // keeps its layout, but have nothing to run.
        auto* clear = new DsButton(tr2(this, "Clear selection", "Quitar marcas"),
                                   c.busy ? DsAction() : DsAction([ctl] { if (ctl) ctl->clearSelection(); }),
                                   {.variant = DsButtonVariant::ghost, .height = 26});
        clear->setObjectName(QStringLiteral("gitClearSelection"));
        top->addWidget(clear);
        col->addLayout(top);
        col->addSpacing(8);
        auto* discard = new DsButton(tr2(this, "Discard", "Descartar"),
                                     c.busy ? DsAction() : DsAction([ctl] { if (ctl) spawn(ctl->discardSelection(), "git discard"); }),
                                     {.variant = DsButtonVariant::danger, .fullWidth = true, .height = 30});
        discard->setObjectName(QStringLiteral("gitDiscardSelection"));
        col->addWidget(discard);
        col->addSpacing(6);
        // The hint follows hasRemote, since pushing is mentioned only when there is a remote to
        // push to.
        col->addWidget(gitMutedText(c.hasRemote ? tr2(this, "The button below commits and pushes only these.",
                                                      "El botón de abajo commitea y sube solo estos.")
                                                : tr2(this, "The button below commits only these.",
                                                      "El botón de abajo commitea solo estos."),
                                    11, selectionBar_));
    }

    // The commit box.
    amendRow_->setVisible(!c.log.empty());
    // The checkbox is painted from the controller's flag, so a changed flag shows only after a
    // repaint.
    amendRow_->update();
    field_->setEnabled(!c.busy);
    // Skipped when the texts agree, because setText would move the cursor for nothing, and while
    // the field has focus, so a rebuild cannot disturb someone typing. A forced replacement comes
    // through messageReset instead.
    if (field_->text().toStdString() != c.message && !field_->hasFocus()) field_->setText(QString::fromStdString(c.message));
    commit_->setLabel(c.commitLabel());
    QPointer<GitPanelController> ctl = &c;
    // Set on every rebuild because availability changes with the state: an empty action when
    // committing is not possible, otherwise the same action the constructor gave.
    commit_->setAction(c.commitEnabled() ? DsAction([ctl] { if (ctl) spawn(ctl->commit(ctl->primaryPushes()), "git commit"); })
                                         : DsAction());
    commit_->setLoading(c.busy);
}

}  // namespace tolvex
