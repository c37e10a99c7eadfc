/*
 * Lints the workspace, narrows the findings by scope, severity and text, and lists them as
 * clickable rows grouped by severity. The findings are cached: workspace and git changes and a
 * manual re-analysis drop the cache, while tab, filter, severity and scope changes draw from what
 * is there. All of these end in rebuild, which settles the scope first, then updates the chip
 * counts and replaces the whole list. Rows act on the app state directly, opening what the finding
 * is about or running its fix.
 */
#include "ui/panes/problems_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "core/clock.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "state/app_state.h"
#include "state/git_state.h"
#include "state/tabs_state.h"
#include "state/workspace_state.h"
#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/searchable_menu.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// Sets the left-to-right order of the chips.
constexpr LintSeverity kProblemSeverities[3] = {LintSeverity::error, LintSeverity::warning, LintSeverity::info};

// The enum value serves directly as an index into arrays of three, and rebuild picks the group
// headings with the same index. The enumerators therefore have to run error 0, warning 1, info 2;
// a fourth severity would need every one of those arrays extended.
int problemSeverityIndex(LintSeverity s) { return static_cast<int>(s); }

// Info leaves the switch for the final return, which also answers for a value outside the enum.
Glyph problemIcon(LintSeverity s) {
    switch (s) {
    case LintSeverity::error: return VxIcons::xmark_octagon_fill();
    case LintSeverity::warning: return VxIcons::exclamationmark_triangle_fill();
    case LintSeverity::info: break;
    }
    return VxIcons::info_circle_fill();
}

QColor problemColor(LintSeverity s, const QWidget* w) {
    switch (s) {
    case LintSeverity::error: return QColor::fromRgba(kFixedRed);
    case LintSeverity::warning: return QColor::fromRgba(kFixedAmber);
    case LintSeverity::info: break;
    }
    return Vx::of(w).textFaint;
}

}  // namespace

// A severity switch with its icon and count: tinted in its colour when on, neutral when off.
class ProblemsChip : public DsPressable {
public:
    ProblemsChip(LintSeverity severity, std::function<void()> tap, QWidget* parent)
        : DsPressable(parent), severity_(severity) {
        setAction(std::move(tap));
        setFixedHeight(24);
    }
    // Hides QWidget::show() for calls through this type: it sets the count and the switch state
    // and doesn't affect visibility. The geometry is updated because the width depends on the
    // number of digits.
    void show(int count, bool on) {
        count_ = count;
        on_ = on;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        // The 34 px are 26 before the number (8 margin, 14 icon, 4 gap) and 8 after it, so a
        // number 14 px wide makes a chip of 48.
        return {QFontMetrics(uiFont(11.5, 600)).horizontalAdvance(QString::number(count_)) + 34, 24};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Vx vx = Vx::of(this);
        const QColor colour = problemColor(severity_, this);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (on_) {
            paintTintedBox(p, box, colour, 0.14, 0.5, 12);
        } else {
            QColor fill = vx.text;
            fill.setAlphaF(hovered() ? 0.07 : 0.0);
            p.setPen(QPen(vx.border, 1));
            p.setBrush(fill);
            p.drawRoundedRect(box, 12, 12);
        }
        paintGlyph(p, QRectF(8, 5, 14, 14), problemIcon(severity_), on_ ? colour : vx.textMuted);
        p.setFont(uiFont(11.5, 600));
        p.setPen(on_ ? vx.text : vx.textMuted);
        p.drawText(QRectF(26, 0, width() - 30, height()), Qt::AlignLeft | Qt::AlignVCenter, QString::number(count_));
    }

private:
    LintSeverity severity_;
    int count_ = 0;
    bool on_ = true;
};

namespace {

// The scope selector: the scope's name in bold and a chevron, at most 140 px wide.
class ProblemsScopeButton : public DsPressable {
public:
    ProblemsScopeButton(std::function<void()> tap, QWidget* parent) : DsPressable(parent) {
        setAction(std::move(tap));
        setObjectName(QStringLiteral("problemsScope"));
        setFixedHeight(24);
        setMaximumWidth(140);
    }
    void setText(const QString& text) {
        text_ = text;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        // Painting gives the text the width minus 26, so adding 30 leaves 4 px to spare. A name
        // wider than 110 px reaches the cap of 140, where 114 px remain for it, and anything
        // longer is elided.
        return {std::min(140, QFontMetrics(uiFont(12, 700)).horizontalAdvance(text_) + 30), 24};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Vx vx = Vx::of(this);
        if (hovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(vx.hover);
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        p.setFont(uiFont(12, 700));
        p.setPen(vx.text);
        drawElided(p, QRectF(6, 0, width() - 26, height()), text_);
        paintGlyph(p, QRectF(width() - 18, 7, 10, 10), VxIcons::chevron_down(), vx.textMuted);
    }

private:
    QString text_;
};

// One related request of a duplicates finding; a click opens it.
class ProblemsRelatedChip : public TapSurface {
public:
    ProblemsRelatedChip(const QString& path, std::function<void()> open, QWidget* parent)
        : TapSurface(parent), path_(path), open_(std::move(open)) {
        setObjectName(QStringLiteral("relatedChip"));
        setToolTip(path);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(20);
    }
    QString path() const { return path_; }
    QSize sizeHint() const override {
        // The 16 px are the 8 px margins on both sides. A path wider than 364 px is cut at the
        // cap, and the tooltip still gives it in full.
        return {std::min(380, QFontMetrics(monoStyle(this, std::nullopt, 11).font).horizontalAdvance(path_) + 16), 20};
    }

protected:
    void tapped() override { open_(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Vx vx = Vx::of(this);
        p.setPen(QPen(vx.border, 1));
        p.setBrush(hovered() ? vx.hover : vx.surfaceHigh);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.setFont(monoStyle(this, std::nullopt, 11).font);
        p.setPen(vx.textMuted);
        drawElided(p, QRectF(8, 0, width() - 16, height()), path_);
    }

private:
    QString path_;
    std::function<void()> open_;
};

}  // namespace

// --- ProblemRow ---

ProblemRow::ProblemRow(AppState& state, const LintIssue& issue, QWidget* parent)
    : TapSurface(parent), state_(state), issue_(issue) {
    setObjectName(QStringLiteral("problemRow"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(8);
    auto* icon = glyphLabel(problemIcon(issue.severity), 14, problemColor(issue.severity, this), this);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* message = new ElidedLine(uiFont(12.5), [](const QWidget* w) { return Vx::of(w).text; }, Qt::ElideRight, this);
    message->setObjectName(QStringLiteral("problemMessage"));
    message->setText(QString::fromStdString(issue.message));
    message->setFixedHeight(QFontMetrics(uiFont(12.5)).height() + 2);
    texts->addWidget(message);
    const QFont mono = monoStyle(this, std::nullopt, 11).font;
    auto* location = new ElidedLine(mono, [](const QWidget* w) { return Vx::of(w).textFaint; }, Qt::ElideRight, this);
    location->setObjectName(QStringLiteral("problemLocation"));
    location->setText(QString::fromStdString(issue.location));
    location->setFixedHeight(QFontMetrics(mono).height() + 2);
    texts->addWidget(location);
    // The chips need a collection to open requests in and at least two related entries. With
    // fewer, the row shows just its message and location.
    if (issue.collection && issue.related.size() >= 2) {
        auto* wrap = new WrapRow(6, this, Qt::AlignLeft);
        for (const auto& [path, item] : issue.related) {
            // The lambda gets plain pointer copies because a click comes long after this loop and
            // its bindings have ended.
            Collection* c = issue.collection;
            Item* target = item;
            AppState* s = &state_;
            auto* chip = new ProblemsRelatedChip(QString::fromStdString(path), [s, c, target] {
                // A related entry without an item still gets a chip, but clicking it does nothing.
                if (target) s->openRequest(*c, *target);
            }, wrap);
            wrap->addWidget(chip);
            related_.push_back(chip);
        }
        texts->addWidget(wrap);
    }
    row->addLayout(texts, 1);
    if (issue.fix) {
        fix_ = new DsButton(QString::fromStdString(issue.fixLabel), [this] { applyFix(); },
                            {.variant = DsButtonVariant::ghost, .height = 24}, this);
        fix_->setObjectName(QStringLiteral("problemFix"));
        row->addWidget(fix_, 0, Qt::AlignVCenter);
    }
}

// The collection is tested before the environment, so a finding that carries both opens on the
// collection side. There, a missing item means the collection itself, and a folder opens in the
// collection's tab since it has no request to show.
void ProblemRow::open() {
    if (issue_.collection) {
        if (!issue_.item) {
            state_.openCollectionTab(*issue_.collection);
        } else if (issue_.item->isFolder()) {
            state_.openCollectionTab(*issue_.collection, issue_.item);
        } else {
            state_.openRequest(*issue_.collection, *issue_.item);
        }
        return;
    }
    if (issue_.env) state_.openEnvTab(*issue_.env);
    // A globals finding has nothing to open.
}

void ProblemRow::applyFix() {
    if (!issue_.fix) return;
    // The save notifies the workspace, which rebuilds the pane and disposes of this row later.
    QPointer<QWidget> context(this);
    const Status st = issue_.fix(state_);
    // Success is silent. A failure is toasted only if this row still exists after the call, since
    // the toast is placed through it.
    if (!st && context) toast(context, QString::fromStdString(st.error()));
}

void ProblemRow::paintEvent(QPaintEvent*) {
    if (!hovered()) return;
    QPainter p(this);
    p.fillRect(rect(), Vx::of(this).hover);
}

// --- ProblemsPane ---

ProblemsPane::ProblemsPane(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("problems-pane"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 6, 8, 0);
    col->setSpacing(6);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    for (LintSeverity s : kProblemSeverities) {
        auto* chip = new ProblemsChip(s, [this, s] { toggleSeverity(s); }, this);
        // The object name keeps what follows the first 13 characters of the severity text, so a
        // change to the start of that text changes these names too.
        chip->setObjectName(QStringLiteral("problemsChip-") + QString::fromStdString(lintSeverityText(s)).mid(13));
        chips_[problemSeverityIndex(s)] = chip;
        bar->addWidget(chip);
    }
    auto* scope = new ProblemsScopeButton([this] { openScopeMenu(); }, this);
    scopeButton_ = scope;
    bar->addWidget(scope);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("problemsFilter"));
    filter_->setFrame(false);
    filter_->setPlaceholderText(tr2(this, "Filter by URL, method, status…", "Filtrar por URL, método, status…"));
    filter_->addAction(glyphIcon(VxIcons::search(), 14, Vx::of(this).textMuted), QLineEdit::LeadingPosition);
    filter_->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; }"));
    // Each keystroke redraws the list from the cached findings, without a new lint run.
    connect(filter_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    bar->addWidget(filter_, 1);
    reanalyze_ = new DsIconButton(VxIcons::arrow_clockwise(), [this] { reanalyze(); },
                                  {.tooltip = tr2(this, "Re-analyze", "Re-analizar"), .iconSize = 14, .boxSize = 24},
                                  this);
    reanalyze_->setObjectName(QStringLiteral("problemsReanalyze"));
    bar->addWidget(reanalyze_);
    spinner_ = new DsSpinner(12, 2, this);
    spinner_->setObjectName(QStringLiteral("problemsSpinner"));
    spinner_->hide();
    bar->addWidget(spinner_);
    col->addLayout(bar);

    scroll_ = verticalScroll(this);
    col->addWidget(scroll_, 1);

    // The cache has to go before the rebuild; in the other order the list would be drawn from
    // findings that describe the workspace before the change.
    connect(&state_.workspaceState(), &Observable::changed, this, [this] {
        dropCache();
        rebuild();
    });
    connect(&state_.gitState(), &Observable::changed, this, [this] {
        dropCache();
        rebuild();
    });
    // Switching tabs can change the active collection, and with it a scope that follows it, but
    // the cached findings are kept.
    connect(&state_.tabsState(), &Observable::changed, this, &ProblemsPane::rebuild);
    // Fills the list for the first time, which also triggers the first lint.
    rebuild();
}

ProblemsPane::~ProblemsPane() = default;

// Lints on the first call after the cache was dropped and hands out the same vector until the next
// drop. The reference, and the pointers scoped() takes into it, are valid only that long. The
// counter goes up per real run, not per call.
const std::vector<LintIssue>& ProblemsPane::findings() {
    if (!cache_) {
        cache_ = lintWorkspace(state_);
        ++lintRuns_;
    }
    return *cache_;
}

void ProblemsPane::dropCache() { cache_.reset(); }

// A scope picked by the user stays while its collection exists; otherwise the scope follows the
// active collection. Say the user picks A and then moves to a tab of B: the scope stays A. If A is
// deleted, the choice is forgotten and the scope becomes B. A chosen "All collections" has no id
// to check and passes through unchanged.
void ProblemsPane::followScope() {
    auto known = [this](const std::string& id) {
        const auto& all = state_.collections();
        return std::any_of(all.begin(), all.end(), [&](const Collection& c) { return c.id == id; });
    };
    if (scope_ && !known(*scope_)) {
        scope_.reset();
        scopeChosen_ = false;
    }
    if (!scopeChosen_) {
        const Collection* active = state_.activeCollection();
        scope_.reset();
        // With no active collection, or one that isn't in the list, the scope stays empty and
        // covers all collections.
        if (active && known(active->id)) scope_ = active->id;
    }
}

// Returns pointers into the cache, so the result must not be kept across dropCache. Findings that
// belong to no collection, such as those about an environment, appear only when no scope is set.
std::vector<const LintIssue*> ProblemsPane::scoped() {
    std::vector<const LintIssue*> out;
    for (const LintIssue& issue : findings())
        if (!scope_ || (issue.collection && issue.collection->id == *scope_)) out.push_back(&issue);
    return out;
}

// The trimmed query is matched as one piece: "get 404" must occur in exactly that form and isn't
// split into words. Message and location are lowered to compare without regard to case, while the
// code is searched as it stands against the lowered query.
bool ProblemsPane::matchesFilter(const LintIssue& issue) const {
    const std::string query = toLowerUnicode(trimmed(filter_->text().toStdString()));
    if (query.empty()) return true;
    return toLowerUnicode(issue.message).find(query) != std::string::npos ||
           toLowerUnicode(issue.location).find(query) != std::string::npos ||
           issue.code.find(query) != std::string::npos;
}

// Counts within the scope but ignores the severity switches and the text filter, as the numbers on
// the chips do. The const_cast is needed because reading the findings may fill the cache.
int ProblemsPane::chipCount(LintSeverity severity) const {
    auto* self = const_cast<ProblemsPane*>(this);
    int n = 0;
    for (const LintIssue* issue : self->scoped())
        if (issue->severity == severity) ++n;
    return n;
}

bool ProblemsPane::severityOn(LintSeverity severity) const { return on_[problemSeverityIndex(severity)]; }

void ProblemsPane::toggleSeverity(LintSeverity severity) {
    on_[problemSeverityIndex(severity)] = !on_[problemSeverityIndex(severity)];
    rebuild();
}

QString ProblemsPane::scopeLabel() const {
    if (scope_)
        for (const Collection& c : state_.collections())
            if (c.id == *scope_) return QString::fromStdString(c.name);
    return tr2(this, "All collections", "Todas las colecciones");
}

// The flag must be set before the rebuild, or followScope would replace the new scope with the
// active collection. An empty id is a choice too: it pins the pane to all collections.
void ProblemsPane::chooseScope(const std::string& collectionId) {
    scopeChosen_ = true;
    scope_ = collectionId.empty() ? std::nullopt : std::optional<std::string>(collectionId);
    rebuild();
}

void ProblemsPane::openScopeMenu() {
    std::vector<MenuOption<std::string>> options;
    const QString all = tr2(this, "All collections", "Todas las colecciones");
    // The empty string stands for all collections, which keeps that choice distinct from a closed
    // menu, where no value comes back at all.
    options.push_back({std::string(), all, {}, {}, !scope_});
    for (const Collection& c : state_.collections())
        options.push_back({c.id, QString::fromStdString(c.name), {}, {}, scope_ && *scope_ == c.id});
    QPointer<ProblemsPane> self(this);
    // The lambda captures nothing and takes everything as parameters, because those are copied
    // into the coroutine frame while captures would end with the temporary lambda. The pane may be
    // gone when the menu answers, hence the guarded pointer. A collection deleted in the meantime
    // is handled by the rebuild, where followScope discards an unknown id.
    spawn([](QPointer<ProblemsPane> pane, std::vector<MenuOption<std::string>> opts, QString hint) -> QCoro::Task<void> {
        const std::optional<std::string> chosen =
            co_await showSearchableMenu(pane->scopeButton_, std::move(opts), hint);
        if (pane && chosen) pane->chooseScope(*chosen);
    }(self, std::move(options), all), "problems scope menu");
}

// Nothing is analysed yet: this only shows the spinner in place of the button and starts a timer,
// and the old list stays up until finishReanalyze. Further calls during the wait are ignored.
void ProblemsPane::reanalyze() {
    if (analyzing_) return;
    analyzing_ = true;
    reanalyze_->hide();
    spinner_->show();
    // The timer dies with the pane, so a pane that went away shows nothing.
    reanalyzeTimer_ = Clock::instance().singleShot(kReanalyzeMs, [this] { finishReanalyze(); });
}

void ProblemsPane::finishReanalyze() {
    analyzing_ = false;
    spinner_->hide();
    reanalyze_->show();
    // The rebuild lints afresh because the cache is empty, and the totals below then read that
    // same result, so both come from one run.
    dropCache();
    rebuild();
    int errors = 0;
    int warnings = 0;
    const std::vector<LintIssue>& all = findings();
    // The totals cover the whole workspace, whatever the scope and filter show. Info findings
    // count only towards the first number: 5 findings with 2 errors and 1 warning are announced as
    // 5, 2 and 1, leaving 2 infos unnamed.
    for (const LintIssue& issue : all) {
        if (issue.severity == LintSeverity::error) ++errors;
        if (issue.severity == LintSeverity::warning) ++warnings;
    }
    const QString text = tr2(this, "Analysis: ", "Análisis: ") + QString::number(static_cast<int>(all.size())) +
                         tr2(this, " problem(s) — ", " problema(s) — ") + QString::number(errors) +
                         tr2(this, " error(s), ", " error(es), ") + QString::number(warnings) +
                         tr2(this, " warning(s)", " aviso(s)");
    toast(this, text);
}

void ProblemsPane::rebuild() {
    // Comes first because the label, the counts and the list all depend on the scope settled here.
    followScope();
    static_cast<ProblemsScopeButton*>(scopeButton_)->setText(scopeLabel());
    const std::vector<const LintIssue*> inScope = scoped();
    int counts[3] = {0, 0, 0};
    // Counted before switches and text filter apply, so a chip that is off still tells how many
    // findings it hides.
    for (const LintIssue* issue : inScope) ++counts[problemSeverityIndex(issue->severity)];
    for (LintSeverity s : kProblemSeverities) chips_[problemSeverityIndex(s)]->show(counts[problemSeverityIndex(s)], severityOn(s));

    // Findings are appended in the order the lint gave them, so that order holds within each
    // severity.
    std::vector<const LintIssue*> groups[3];
    for (const LintIssue* issue : inScope)
        if (severityOn(issue->severity) && matchesFilter(*issue)) groups[problemSeverityIndex(issue->severity)].push_back(issue);

    // The old content goes later: a fix button that caused this rebuild is still on the stack.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    // These describe the list on screen, and the row pointers belong to the content just taken
    // out, so they are reset before the new list is built.
    rows_.clear();
    headers_.clear();
    emptyText_.clear();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("problemsList"));
    content->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 2, 0, 6);
    list->setSpacing(0);
    const bool any = std::any_of(std::begin(groups), std::end(groups), [](const auto& g) { return !g.empty(); });
    if (!any) {
        // The first text is kept for a workspace without findings. When scope, switches or text
        // hide the existing ones, the second appears, even if the filter field is empty.
        emptyText_ = findings().empty()
                         ? tr2(this, "No problems: the workspace is clean.", "Sin problemas: el workspace está limpio.")
                         : tr2(this, "Nothing matches the filter", "Nada coincide con el filtro");
        auto* line = new QHBoxLayout;
        line->addStretch(1);
        line->addWidget(glyphLabel(VxIcons::checkmark_seal_fill(), 16, QColor::fromRgba(kFixedGreen), content));
        auto* label = styledLabel(emptyText_, uiFont(12.5), Vx::of(this).textMuted, content);
        label->setObjectName(QStringLiteral("problemsEmpty"));
        line->addWidget(label);
        line->addStretch(1);
        list->addStretch(1);
        list->addLayout(line);
        list->addStretch(1);
    } else {
        // Indexed by severity, then by language. The count and the closing bracket are added
        // below, so three errors read "ERRORS (3)".
        const char* names[3][2] = {{"ERRORS (", "ERRORES ("}, {"WARNINGS (", "AVISOS ("}, {"INFO (", "INFO ("}};
        for (int g = 0; g < 3; ++g) {
            if (groups[g].empty()) continue;
            const QString header =
                tr2(this, names[g][0], names[g][1]) + QString::number(static_cast<int>(groups[g].size())) + ")";
            headers_ << header;
            const TextStyle eyebrow = dsEyebrow(this);
            auto* h = styledLabel(header, eyebrow.font, eyebrow.color, content);
            h->setContentsMargins(10, 8, 10, 3);
            list->addWidget(h);
            for (const LintIssue* issue : groups[g]) {
                auto* row = new ProblemRow(state_, *issue, content);
                rows_.push_back(row);
                list->addWidget(row);
            }
        }
        // Takes up the spare height, so a short list stays at the top instead of spreading over
        // the pane.
        list->addStretch(1);
    }
    // Done last because Qt wants the layout in place before the widget is handed over; from here
    // on the scroll area owns it.
    scroll_->setWidget(content);
}

}  // namespace tolvex
