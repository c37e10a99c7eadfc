#pragma once
// The Problems dock panel: the workspace linter's findings grouped by severity, narrowed by
// severity chips, a collection scope (following the active tab until the user picks one) and a
// text filter; a row opens what its finding concerns and runs its one-click fix. The findings of
// the whole workspace are cached and dropped when the workspace or git state changes.
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/lint/workspace_lint.h"
#include "ui/widgets/tap_surface.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tolvex {

class AppState;
class DsButton;
class DsIconButton;
class DsSpinner;
class ProblemsChip;
class TimerHandle;

// One finding: severity icon, message, location, related-request chips and the fix button.
class ProblemRow : public TapSurface {
    Q_OBJECT
public:
    ProblemRow(AppState& state, const LintIssue& issue, QWidget* parent = nullptr);
    const LintIssue& issue() const { return issue_; }
    // Opens the request, folder, collection or environment the finding is about.
    void open();
    void applyFix();
    DsButton* fixButton() const { return fix_; }
    // The related-request chips of a duplicates finding, in order.
    const std::vector<QWidget*>& relatedChips() const { return related_; }

protected:
    void tapped() override { open(); }
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    LintIssue issue_;
    DsButton* fix_ = nullptr;
    std::vector<QWidget*> related_;
};

class ProblemsPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReanalyzeMs = 350;

    explicit ProblemsPane(AppState& state, QWidget* parent = nullptr);
    ~ProblemsPane() override;

    // The cached findings of the whole workspace, computed when there are none.
    const std::vector<LintIssue>& findings();
    // How many times the linter ran for this pane.
    int lintRuns() const { return lintRuns_; }
    // The collection id the list is narrowed to (after following the active tab), or none.
    std::optional<std::string> scope() const { return scope_; }
    bool scopeChosen() const { return scopeChosen_; }
    QString scopeLabel() const;
    // What the scope menu does with a choice: the empty id means all collections.
    void chooseScope(const std::string& collectionId);
    // The chip's number: scoped findings of that severity, whatever the switches and filter say.
    int chipCount(LintSeverity severity) const;
    bool severityOn(LintSeverity severity) const;
    void toggleSeverity(LintSeverity severity);
    QLineEdit* filterField() const { return filter_; }
    QWidget* scopeButton() const { return scopeButton_; }
    // The rows and section headers on screen, in order.
    const std::vector<ProblemRow*>& rows() const { return rows_; }
    QStringList sectionHeaders() const { return headers_; }
    // The empty-list text, or empty when there are rows.
    QString emptyText() const { return emptyText_; }

    // Re-analyze: a spinner for a moment, then a fresh analysis and a toast with its counts.
    void reanalyze();
    bool analyzing() const { return analyzing_; }
    DsIconButton* reanalyzeButton() const { return reanalyze_; }

private:
    void dropCache();
    void rebuild();
    void followScope();
    std::vector<const LintIssue*> scoped();
    bool matchesFilter(const LintIssue& issue) const;
    void finishReanalyze();
    void openScopeMenu();

    AppState& state_;
    std::optional<std::vector<LintIssue>> cache_;
    int lintRuns_ = 0;
    bool on_[3] = {true, true, true};
    std::optional<std::string> scope_;
    bool scopeChosen_ = false;
    bool analyzing_ = false;
    std::unique_ptr<TimerHandle> reanalyzeTimer_;

    ProblemsChip* chips_[3] = {nullptr, nullptr, nullptr};
    QWidget* scopeButton_ = nullptr;
    QLineEdit* filter_ = nullptr;
    DsIconButton* reanalyze_ = nullptr;
    DsSpinner* spinner_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::vector<ProblemRow*> rows_;
    QStringList headers_;
    QString emptyText_;
};

}  // namespace tolvex
