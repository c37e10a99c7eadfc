/*
 * Builds the git panel: a progress strip, an error and a conflict banner, and four tab pages that
 * share one controller. A tab click goes to the controller through setTab(), and the controller's
 * changed signal comes back into refresh(), which brings tab bar, page and banners in line with
 * its state and rebuilds only the visible page. Questions and toasts travel the other way, through
 * the dialogs object given to the controller as its port. That port must exist before the
 * controller and outlive it, which fixes the order in both constructor and destructor.
 */
#include "ui/git/git_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/git/git_panel_controller.h"
#include "ui/git/git_panel_parts.h"
#include "ui/git/git_tabs.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/view_carry.h"

namespace tolvex {

namespace {

// The destructor parks under this key and the constructor takes from it, so both must use the same
// key and the same carried type.
constexpr const char* kGitPanelCarryKey = "git-panel";

// Holds plain copies and no pointers, because it outlives the panel and the controller it was
// filled from.
struct GitPanelCarried {
    int tab = 0;
    std::string message;
    bool amend = false;
    std::set<std::string> selectedPaths;
};

// The panel's questions as the design system's dialogs, its feedback as toasts.
class GitPanelDialogs : public GitPanelPort {
public:
    explicit GitPanelDialogs(QWidget* panel) : panel_(panel) {}

    QString tr(const char* en, const char* es) const override { return tr2(panel_, en, es); }
    void toast(const QString& message) override {
        // The qualification is needed: inside the class the member of the same name hides the free
        // function. The same holds for confirmDestructive() below.
        if (panel_) tolvex::toast(panel_, message);
    }
    QCoro::Task<bool> confirm(QString message, QString title, QString confirmLabel) override {
        // A local copy lives in the coroutine's own frame, so the flow need not read panel_
        // through this object once it has been suspended. The strings arrive by value for the same
        // reason.
        QPointer<QWidget> context = panel_;
        // With the panel gone nobody can be asked, and the answer is the one that changes nothing:
        // false here, nullopt for prompt(), cancel for askSwitch().
        if (!context) co_return false;
        co_return co_await confirmDialog(context, message, title, confirmLabel);
    }
    QCoro::Task<bool> confirmDestructive(QString message, QString title, QString confirmLabel, int holdSeconds) override {
        QPointer<QWidget> context = panel_;
        if (!context) co_return false;
        DestructiveOptions options;
        options.confirmLabel = confirmLabel;
        options.holdSeconds = holdSeconds;
        co_return co_await tolvex::confirmDestructive(context, message, title, options);
    }
    QCoro::Task<std::optional<QString>> prompt(QString title, QString hint, QString initial) override {
        QPointer<QWidget> context = panel_;
        // nullopt stands for "no answer" and stays distinct from an empty text.
        if (!context) co_return std::nullopt;
        co_return co_await promptText(context, title, hint, initial);
    }
    QCoro::Task<GitSwitchChoice> askSwitch(QString title, QString message) override;
    QCoro::Task<bool> confirmCommit(const GitCommitConfirm& details) override;

private:
    QPointer<QWidget> panel_;
};

// Puts up three buttons, each finishing the dialog with its own QVariant, and turns that value
// into a choice after the await.
QCoro::Task<GitSwitchChoice> GitPanelDialogs::askSwitch(QString title, QString message) {
    QPointer<QWidget> context = panel_;
    if (!context) co_return GitSwitchChoice::cancel;
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(messageLabel(message, body));
    // The buttons are made before the dialog that receives them, so their handlers share a slot
    // that is filled in afterwards. Each handler owns a reference to the slot, and the QPointer
    // inside turns null with the dialog, so a late click does nothing.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    // This lambda may capture by reference because it runs only while the buttons are built. The
    // click handler inside it runs later and therefore copies the slot and the answer.
    auto button = [&](const char* en, const char* es, DsButtonVariant variant, QVariant answer, const char* name) {
        auto* b = new DsButton(tr2(context, en, es), [holder, answer] { if (*holder) (*holder)->finish(answer); },
                               {.variant = variant, .height = 34});
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    auto* cancel = button("Cancel", "Cancelar", DsButtonVariant::secondary, QVariant(), "cancelButton");
    auto* plain = button("Leave them as is", "Dejarlos como están", DsButtonVariant::secondary, QStringLiteral("plain"),
                         "plainButton");
    auto* stash = button("Bring them to the other branch", "Llevarlos a la otra rama", DsButtonVariant::primary,
                         QStringLiteral("stash"), "stashButton");
    auto* dialog = new DsDialog(title, body, {cancel, plain, stash}, {.maxWidth = 480, .scrollable = true});
    *holder = dialog;
    const QVariant v = co_await execDialog(context, dialog);
    // Cancel finishes with an invalid QVariant, whose text is empty, so it matches neither word
    // and falls through to cancel, as does a dialog closed without an answer.
    if (v.toString() == QLatin1String("stash")) co_return GitSwitchChoice::stash;
    if (v.toString() == QLatin1String("plain")) co_return GitSwitchChoice::plain;
    co_return GitSwitchChoice::cancel;
}

// One file of the commit confirmation: its code and its path, cut at the start.
QWidget* commitFileRow(const GitChange& change, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 3, 10, 3);
    line->setSpacing(8);
    const QColor codeInk = gitCodeColor(change, parent);
    auto* code = new DsLabel(QString(QChar(change.shortCode())), 11, 700, [codeInk](const QWidget*) { return codeInk; }, row);
    code->setFont(monoStyle(parent, std::nullopt, 11).font);
    code->setAlignment(Qt::AlignCenter);
    code->setFixedWidth(16);
    line->addWidget(code);
    auto* path = new QLabel(row);
    path->setFont(monoStyle(parent, std::nullopt, 11.5).font);
    const QString full = QString::fromStdString(change.path);
    // Cutting on the left keeps the file name readable: a long path ends up as
    // "…/git/git_panel.cpp", with the full one in the tooltip. The width is measured with the
    // label's font, so the font has to be set first.
    path->setText(QFontMetrics(path->font()).elidedText(full, Qt::ElideLeft, 400));
    path->setToolTip(full);
    line->addWidget(path, 1);
    return row;
}

// Shows what is about to be committed: summary, optional second line, the files or a note that
// there are none, and the message.
QCoro::Task<bool> GitPanelDialogs::confirmCommit(const GitCommitConfirm& details) {
    QPointer<QWidget> context = panel_;
    if (!context) co_return false;
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("gitCommitConfirm"));
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* summary = messageLabel(details.summary, body);
    summary->setObjectName(QStringLiteral("commitSummary"));
    summary->setFont(uiFont(13));
    col->addWidget(summary);
    if (!details.rest.isEmpty()) {
        col->addSpacing(4);
        QLabel* rest = gitMutedText(details.rest, 11.5, body);
        rest->setObjectName(QStringLiteral("commitRest"));
        col->addWidget(rest);
    }
    col->addSpacing(10);
    auto* box = new DsFramedBox(8, body);
    box->setMaximumHeight(240);
    auto* files = new QVBoxLayout(box);
    if (details.files.empty()) {
        // The note gets padding on all sides here, while file rows bring their own side margins
        // and need only a little space above and below.
        files->setContentsMargins(12, 12, 12, 12);
        auto* none = messageLabel(details.noFiles, box);
        none->setObjectName(QStringLiteral("commitNoFiles"));
        none->setFont(uiFont(12));
        files->addWidget(none);
    } else {
        files->setContentsMargins(0, 4, 0, 4);
        files->setSpacing(0);
        for (const GitChange& c : details.files) files->addWidget(commitFileRow(c, box));
    }
    col->addWidget(box);
    col->addSpacing(10);
    auto* caption = new DsLabel(tr2(context, "Message", "Mensaje"), 11, 400, [](const QWidget* w) { return Vx::of(w).textMuted; }, body);
    col->addWidget(caption);
    col->addSpacing(2);
    auto* message = messageLabel(QString::fromStdString(details.message), body);
    message->setFont(uiFont(12.5, 600));
    col->addWidget(message);
    // Same arrangement as in askSwitch(): the handlers reach the dialog through a slot filled once
    // it exists.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"), [holder] { if (*holder) (*holder)->finish(false); },
                                {.variant = DsButtonVariant::secondary, .height = 34});
    auto* ok = new DsButton(details.title, [holder] { if (*holder) (*holder)->finish(true); },
                            {.variant = DsButtonVariant::primary, .height = 34});
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    DsDialog::Options options;
    options.icon = details.push ? VxIcons::arrow_up_circle() : VxIcons::checkmark_circle();
    options.maxWidth = 520;
    auto* dialog = new DsDialog(details.title, body, {cancel, ok}, options);
    *holder = dialog;
    // details is a reference, so it is read only before this await; afterwards only the answer is
    // used.
    const QVariant v = co_await execDialog(context, dialog);
    // Only the confirm button yields true. Cancel gives false, and a dialog closed without an
    // answer gives an invalid value, which also counts as no.
    co_return v.isValid() && v.toBool();
}

// A banner strip above the tabs: a rounded block in its own fill.
class GitBanner : public QWidget {
public:
    GitBanner(std::function<QColor(const QWidget*)> fill, QWidget* parent) : QWidget(parent), fill_(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The fill is asked for at each paint, so the banner follows the current theme without
        // being rebuilt.
        p.setBrush(fill_(this));
        // The block is inset by 8 at the sides and 4 above and below. The 18 and 10 pixel content
        // margins set in rebuildBanners() therefore leave 10 to its left edge and 6 to its top.
        p.drawRoundedRect(QRectF(rect()).adjusted(8, 4, -8, -4), 6, 6);
    }

private:
    std::function<QColor(const QWidget*)> fill_;
};

// Replaces the alpha instead of scaling it, on a copy, so the caller's colour is untouched.
QColor gitAlpha(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

QLabel* gitBannerText(const QString& text, const QColor& color, int weight, QWidget* parent) {
    auto* label = messageLabel(text, parent);
    label->setFont(uiFont(12, weight));
    // QLabel draws its text with the WindowText role. Changing a copy of the label's own palette
    // keeps its other roles.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

}  // namespace

GitPanel::GitPanel(AppState& state, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("gitPanel"));
    // The controller is handed a reference to the port, so the port is created first.
    port_ = std::make_unique<GitPanelDialogs>(this);
    controller_ = new GitPanelController(state, *port_, this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    progress_ = new DsProgressBar(std::nullopt, 2, this);
    progress_->setObjectName(QStringLiteral("gitProgress"));
    progress_->setFixedHeight(2);
    col->addWidget(progress_);
    // Blank strip as high as the progress bar. refresh() shows one or the other, so the tabs do
    // not jump by 2 pixels when work starts or ends.
    progressSpace_ = new QWidget(this);
    progressSpace_->setFixedHeight(2);
    col->addWidget(progressSpace_);
    errorBanner_ = new GitBanner([](const QWidget* w) { return gitAlpha(errorContainerOf(w), 0.6); }, this);
    errorBanner_->setObjectName(QStringLiteral("gitErrorBanner"));
    // Installs the layout on the banner. rebuildBanners() fetches it with layout() and casts it to
    // QVBoxLayout without a check, so the type must stay the same.
    new QVBoxLayout(errorBanner_);
    col->addWidget(errorBanner_);
    conflictBanner_ = new GitBanner([](const QWidget*) { return gitAlpha(QColor::fromRgba(kFixedAmber), 0.12); }, this);
    conflictBanner_->setObjectName(QStringLiteral("gitConflictBanner"));
    new QVBoxLayout(conflictBanner_);
    col->addWidget(conflictBanner_);

    // The count has to agree with the four labels below, the pages in the stack and the arrays in
    // rebuildTabs().
    tabController_ = new DsTabController(4, this);
    tabs_ = new GitTabBar({tr2(this, "Changes", "Cambios"), tr2(this, "Branches", "Ramas"), tr2(this, "History", "Historial"),
                           QStringLiteral("Stash")},
                          tabController_, this);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(8, 6, 8, 2);
    tabRow->addWidget(tabs_);
    col->addLayout(tabRow);
    stack_ = new QStackedWidget(this);
    changes_ = new GitChangesTab(*controller_, stack_);
    branches_ = new GitBranchesTab(*controller_, stack_);
    history_ = new GitHistoryTab(*controller_, stack_);
    stash_ = new GitStashTab(*controller_, stack_);
    // The position in the stack is the tab index: 0 changes, 1 branches, 2 history, 3 stash. The
    // labels above and the array in rebuildTabs() follow the same order. The casts give the braced
    // list a single element type.
    for (QWidget* w : {static_cast<QWidget*>(changes_), static_cast<QWidget*>(branches_),
                       static_cast<QWidget*>(history_), static_cast<QWidget*>(stash_)})
        stack_->addWidget(w);
    col->addWidget(stack_, 1);

    // Clicks only inform the controller; the page itself is switched in refresh(), when the
    // controller reports the change.
    connect(tabController_, &DsTabController::changed, this, [this](int index) { controller_->setTab(index); });
    connect(controller_, &GitPanelController::changed, this, &GitPanel::refresh);
    // Restored before the first refresh() and before start(), so the first page built already
    // shows the carried tab, message and ticked files.
    if (auto carried = ViewCarry::take<GitPanelCarried>(kGitPanelCarryKey)) {
        controller_->tab = carried->tab;
        controller_->message = carried->message;
        controller_->amend = carried->amend;
        controller_->selectedPaths = carried->selectedPaths;
    }
    refresh();
    controller_->start();
}

// Members such as port_ are destroyed before QWidget's destructor deletes child objects, so
// leaving the controller to Qt's parent ownership would let it live on for a while without its
// port.
GitPanel::~GitPanel() {
    // While the window's views are made again, the message being typed, the ticked files and
    // the open tab go to the panel made in its place.
    if (ViewCarry::active() && controller_) {
        const GitPanelController& c = *controller_;
        ViewCarry::park(kGitPanelCarryKey, std::make_shared<GitPanelCarried>(GitPanelCarried{c.tab, c.message, c.amend, c.selectedPaths}));
    }
    // The controller goes first: its flows stop touching the port the moment it is gone.
    delete controller_;
    // refresh() tests this pointer, so a call during the rest of the teardown returns at once.
    controller_ = nullptr;
}

// Brings the whole panel in line with the controller. It runs on each changed signal and once from
// the constructor.
void GitPanel::refresh() {
    if (!controller_) return;
    GitPanelController& c = *controller_;
    const bool running = c.busy || c.loading;
    progress_->setVisible(running);
    progressSpace_->setVisible(!running);
    // Written only when it differs, so a refresh that began with a tab click does not set the same
    // index again.
    if (tabController_->index() != c.tab) tabController_->setIndex(c.tab);
    stack_->setCurrentIndex(c.tab);
    rebuildBanners();
    // A change can concern all the pages, so all are marked, but only the visible one is rebuilt
    // now. A hidden page catches up in the refresh that brings it to the front.
    for (bool& d : dirty_) d = true;
    rebuildTabs();
}

void GitPanel::rebuildTabs() {
    const int shown = controller_->tab;
    // The range test comes before the array access, so an index outside 0 to 3 rebuilds nothing.
    if (shown < 0 || shown > 3 || !dirty_[shown]) return;
    // Cleared before the rebuild, so a mark set while it runs is not wiped out afterwards.
    dirty_[shown] = false;
    GitTabBase* tabs[4] = {changes_, branches_, history_, stash_};
    tabs[shown]->rebuild();
}

// Empties both banners and fills them again from the controller's state, hiding a banner whose
// optional has no value. Nothing is updated in place, so no old text or button handler carries
// over.
void GitPanel::rebuildBanners() {
    GitPanelController& c = *controller_;
    QPointer<GitPanelController> ctl = controller_;
    clearLayout(errorBanner_->layout());
    errorBanner_->setVisible(c.error.has_value());
    if (c.error) {
        auto* col = static_cast<QVBoxLayout*>(errorBanner_->layout());
        col->setContentsMargins(18, 10, 12, 10);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(glyphLabel(VxIcons::exclamationmark_circle(), 16, errorOf(this), errorBanner_), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        const QColor ink = onErrorContainerOf(this);
        QLabel* text = gitBannerText(QString::fromStdString(*c.error), ink, 400, errorBanner_);
        text->setObjectName(QStringLiteral("gitErrorText"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // At most four lines of a long git message.
        text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 4);
        texts->addWidget(text);
        // The hint sits inside the error branch: without an error it is not shown, even when it is
        // set.
        if (c.hint) {
            QLabel* hint = gitBannerText(QStringLiteral("💡 ") + QString::fromStdString(*c.hint), ink, 600, errorBanner_);
            hint->setObjectName(QStringLiteral("gitErrorHint"));
            texts->addWidget(hint);
        }
        row->addLayout(texts, 1);
        auto* close = new DsIconButton(VxIcons::xmark(), [ctl] { if (ctl) ctl->dismissError(); },
                                       {.tooltip = tr2(this, "Dismiss", "Descartar"), .iconSize = 14, .boxSize = 28});
        close->setObjectName(QStringLiteral("gitErrorDismiss"));
        row->addWidget(close, 0, Qt::AlignTop);
        col->addLayout(row);
    }
    clearLayout(conflictBanner_->layout());
    conflictBanner_->setVisible(c.repoState.has_value());
    if (c.repoState) {
        auto* col = static_cast<QVBoxLayout*>(conflictBanner_->layout());
        col->setContentsMargins(18, 10, 12, 10);
        col->setSpacing(8);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        const QColor amber = QColor::fromRgba(kFixedAmber);
        row->addWidget(glyphLabel(VxIcons::exclamationmark_triangle(), 16, amber, conflictBanner_), 0, Qt::AlignTop);
        QLabel* text = gitBannerText(conflictBannerText(), Vx::of(this).text, 400, conflictBanner_);
        text->setObjectName(QStringLiteral("gitConflictText"));
        row->addWidget(text, 1);
        col->addLayout(row);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        const bool rebase = *c.repoState == "rebase";
        const bool idle = !c.busy;
        // Continue appears only for a rebase with no conflicting files left. A merge, or a rebase
        // with open conflicts, gets just Abort.
        if (rebase && c.conflicts().empty()) {
            // While another operation is running the button gets an empty action, so a click
            // cannot start a second flow on top of it. Abort below does the same.
            auto* go = new DsButton(tr2(this, "Continue", "Continuar"),
                                    idle ? DsAction([ctl] { if (ctl) spawn(ctl->continueRebase(), "git continue"); }) : DsAction(),
                                    {.variant = DsButtonVariant::ghost, .height = 30});
            go->setObjectName(QStringLiteral("gitConflictContinue"));
            buttons->addWidget(go);
        }
        auto* abort = new DsButton(tr2(this, "Abort", "Abortar"),
                                   idle ? DsAction([ctl] { if (ctl) spawn(ctl->abortInProgress(), "git abort"); }) : DsAction(),
                                   {.variant = DsButtonVariant::ghost, .height = 30});
        abort->setObjectName(QStringLiteral("gitConflictAbort"));
        buttons->addWidget(abort);
        col->addLayout(buttons);
    }
}

// Needs a repoState with a value, which its caller has checked. A rebase with 2 conflicts reads
// "There's a rebase in progress with 2 conflicting file(s)." followed by the advice; with none,
// the part about files is left out.
QString GitPanel::conflictBannerText() const {
    const GitPanelController& c = *controller_;
    const int n = static_cast<int>(c.conflicts().size());
    // States other than "rebase" are worded as a merge.
    const QString word = c.repoState == "rebase" ? QStringLiteral("rebase") : QStringLiteral("merge");
    QString text = tr2(this, "There's a ", "Hay un ") + word + tr2(this, " in progress", " en curso");
    if (n > 0)
        text += tr2(this, " with ", " con ") + QString::number(n) +
                tr2(this, " conflicting file(s)", " archivo(s) en conflicto");
    return text + tr2(this, ". Resolve the conflicts and continue, or abort to go back to the previous state.",
                      ". Resuelve los conflictos y continúa, o aborta para volver al estado anterior.");
}

}  // namespace tolvex
