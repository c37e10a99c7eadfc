#pragma once
// The pieces of the vault pane that stand apart from its rows: the section header, the
// external-sources section and the team password dialog.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tolvex {

class AppState;
struct VaultSource;

// A section header: the title in a small tinted badge, the subtitle cut with an ellipsis, and
// the actions at the end.
QWidget* vaultSectionHeader(const QString& title, const QString& subtitle, const std::vector<QWidget*>& actions,
                            QWidget* parent);
// A wrapping line of text in a colour of the view's tokens (muted by default).
QWidget* vaultNote(const QString& text, QWidget* parent, std::optional<QColor> colour = std::nullopt,
                   double size = 12);

// What a source's row shows: its detail option and the credential variables it still lacks in
// the process environment (absent or empty), in the order its type requires them.
std::string vaultSourceDetail(const VaultSource& source);
std::vector<std::string> vaultSourceMissingVars(const VaultSource& source);

// Fills `box` with the external-sources section: the header with its reload action, the rows or
// the guide that writes a sample file, and the messages of the last reading.
void buildVaultSourcesSection(AppState& state, QWidget* box);

// The messages of the team vault's error codes, for the locked card and the password dialog.
QString teamVaultCodeText(const QWidget* view, const std::string& code);

// The password dialog of the team vault: asks a new password twice (and the current one when
// `asksCurrent`), then calls `accept` with the current and the new password; `accept` answers
// an error text to show, or none to close. Answers true when it closed through `accept`.
using TeamPasswordAccept = std::function<QCoro::Task<std::optional<QString>>(std::string current, std::string fresh)>;
QCoro::Task<bool> showTeamPasswordDialog(QWidget* context, const QString& title, const QString& text, bool asksCurrent,
                                         TeamPasswordAccept accept);

}  // namespace tolvex
