/*
 * Edits two sets of secrets, local and team, as lists of rows and writes each back as a key to
 * value map. A SecretRowView reports typing and clicks to the pane by row id; the pane changes its
 * row, marks the section dirty and restarts that section's own save timer. Saving turns the rows
 * into a map and starts an asynchronous write. A notice from the environment state runs redraw(),
 * which takes in a vault changed elsewhere only while that section has no pending edit. The known
 * copies record what the pane last read or sent, and tell its own writes from those of others.
 */
#include "ui/panes/vault_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "core/text_util.h"
#include "state/app_state.h"
#include "ui/json/mono_style.h"
#include "ui/panes/vault_pane_parts.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/app_logo.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

constexpr int kSecretRowHeight = 34;
constexpr QRgb kVaultNoteAmber = 0xFFF59E0B;

// A table cell that gives up its width to the row rather than growing with its text.
QLineEdit* secretField(const QString& text, const QString& hint, QWidget* parent) {
    // With the Ignored policy the text's length has no say in the layout, so the stretch factors
    // alone share out the row and a long secret cannot widen it.
    QLineEdit* e = plainMonoField(text, hint, parent);
    e->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return e;
}

}  // namespace

// Turns rows into what is stored. Keys are trimmed, rows without a key are skipped, and of two
// rows with the same key the later wins: " a " with 1 followed by "a" with 2 gives a single entry
// a with 2. The rows themselves stay untouched, so a half-filled one remains on screen though it
// is not saved.
std::map<std::string, std::string> secretRowsMap(const std::vector<SecretRow>& rows) {
    std::map<std::string, std::string> out;
    for (const SecretRow& row : rows) {
        std::string key = trimmed(row.key);
        if (key.empty()) continue;
        out[std::move(key)] = row.value;
    }
    return out;
}

// ---- SecretRowView ----

SecretRowView::SecretRowView(VaultPane& pane, VaultPane::Section section, const SecretRow& row, QWidget* parent)
    : QWidget(parent), pane_(pane), section_(section), rowId_(row.id) {
    // The view keeps the row's id rather than a pointer or an index, because the pane's row list
    // can move or shrink while the view exists.
    setObjectName(section == VaultPane::Section::local ? QStringLiteral("localSecretRow")
                                                       : QStringLiteral("teamSecretRow"));
    setFixedHeight(kSecretRowHeight);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(4, 0, 0, 0);
    line->setSpacing(8);
    auto* icon = new QLabel(this);
    const Glyph glyph = section == VaultPane::Section::local ? VxIcons::lock_fill() : VxIcons::lock_shield();
    icon->setPixmap(glyphPixmap(glyph, 13, Vx::of(this).textMuted, devicePixelRatioF()));
    icon->setFixedSize(13, 13);
    line->addWidget(icon);
    key_ = secretField(QString::fromStdString(row.key),
                       tr2(this, "key (used as {{vault:key}})", "clave (se usa como {{vault:clave}})"), this);
    key_->setObjectName(QStringLiteral("secretKey"));
    // Typing goes straight to the pane; filling the field from code does not emit textEdited and
    // so leaves the section clean.
    connect(key_, &QLineEdit::textEdited, this,
            [this](const QString& text) { pane_.setKey(section_, rowId_, text.toStdString()); });
    line->addWidget(key_, 4);
    value_ = secretField(QString::fromStdString(row.value), tr2(this, "secret value", "valor secreto"), this);
    value_->setObjectName(QStringLiteral("secretValue"));
    connect(value_, &QLineEdit::textEdited, this,
            [this](const QString& text) { pane_.setValue(section_, rowId_, text.toStdString()); });
    line->addWidget(value_, 6);
    reveal_ = new DsIconButton(VxIcons::eye(), [this] { pane_.toggleReveal(rowId_); }, {.iconSize = 14, .boxSize = 26});
    reveal_->setObjectName(QStringLiteral("secretReveal"));
    line->addWidget(reveal_);
    remove_ = new DsIconButton(VxIcons::xmark(), [this] { pane_.removeRow(section_, rowId_); },
                               {.iconSize = 13, .boxSize = 26});
    remove_->setObjectName(QStringLiteral("secretRemove"));
    line->addWidget(remove_);
    // Comes last because it needs both the value field and the reveal button. A row rebuilt while
    // its secret is revealed thus comes back revealed.
    followReveal();
}

// Reads the state from the pane, which keeps it by row id, and applies it to the field and the
// button. Hiding changes only how the text is echoed; the field still holds the full value.
void SecretRowView::followReveal() {
    const bool shown = pane_.revealed(rowId_);
    value_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    // The constructor puts a DsIconButton here, which the cast relies on.
    auto* button = static_cast<DsIconButton*>(reveal_);
    button->setIcon(shown ? VxIcons::eye_slash() : VxIcons::eye());
    // The present options are copied and only the tooltip is changed, so the sizes given at
    // construction stay as they are.
    DsIconButton::Options options = button->options();
    options.tooltip = shown ? tr2(this, "Hide", "Ocultar") : tr2(this, "Reveal", "Revelar");
    button->setOptions(options);
}

// ---- VaultPane ----

VaultPane::VaultPane(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), localSaver_(kSaveDelayMs, [this] { saveNow(Section::local); }),
      teamSaver_(kSaveDelayMs, [this] { saveNow(Section::team); }) {
    setObjectName(QStringLiteral("vaultPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(20, 16, 20, 20);
    col->setSpacing(8);
    // Adds an empty named host to the column and hands back its layout, so that a section can
    // later be cleared and refilled without losing its place between the others.
    const auto section = [inner, col](QVBoxLayout*& box, const char* name) {
        auto* host = new QWidget(inner);
        host->setObjectName(QString::fromLatin1(name));
        box = new QVBoxLayout(host);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        col->addWidget(host);
    };
    section(teamHeaderBox_, "vaultTeamHeader");
    section(teamBox_, "vaultTeam");
    col->addSpacing(12);
    col->addWidget(vaultSectionHeader(QStringLiteral("LOCAL"), tr2(this, "Local, never versioned", "Local, nunca versionado"),
                                      {}, inner));
    fileNote_ = vaultNote(tr2(this,
                              "The system keychain is not available: local secrets are kept in vault.json in the "
                              "application's data folder, readable only by you.",
                              "El llavero del sistema no está disponible: los secretos locales se guardan en vault.json "
                              "en la carpeta de datos de la aplicación, legible solo por ti."),
                          inner, QColor::fromRgba(kVaultNoteAmber));
    // Built once and kept; redraw() decides whether it shows, according to where the local vault
    // is stored.
    fileNote_->setObjectName(QStringLiteral("vaultFallbackNote"));
    col->addWidget(fileNote_);
    section(localBox_, "vaultLocal");
    auto* add = new DashedButton(VxIcons::add(), tr2(this, "Add secret", "Agregar secreto"),
                                 [this] { addRow(Section::local); }, inner);
    add->setObjectName(QStringLiteral("vaultLocalAdd"));
    col->addWidget(add);
    col->addSpacing(12);
    section(externalBox_, "vaultExternal");
    col->addStretch(1);
    scroll->setWidget(inner);
    transparentScroll(scroll);
    outer->addWidget(scroll);

    // The local rows are built here explicitly: knownLocal_ already equals the state, so the
    // redraw() that follows sees no difference and would leave them out.
    knownLocal_ = state_.vault();
    for (const auto& [key, value] : knownLocal_) rows_.push_back(SecretRow{nextRowId_++, key, value});
    buildLocalRows();
    redraw();
    // Connected last, when every section that redraw() touches exists.
    connect(&state_.envState(), &Observable::changed, this, [this] { redraw(); });
}

// Both timers are stopped before the pending edits are handed over. The writes receive the state
// and a finished map as parameters, and nothing of the pane, so they can outlive it.
VaultPane::~VaultPane() {
    localSaver_.cancel();
    teamSaver_.cancel();
    // Pending edits are written as the pane goes; the writes finish on their own.
    if (localDirty_) spawn([](AppState* s, std::map<std::string, std::string> map) -> QCoro::Task<void> {
        (void)co_await s->saveVault(std::move(map));
    }(&state_, secretRowsMap(rows_)), "save the local vault");
    if (teamDirty_) {
        const std::map<std::string, std::string> rows = secretRowsMap(teamRows_);
        spawn([](AppState* s, VarMap map) -> QCoro::Task<void> {
            (void)co_await s->saveTeamVault(std::move(map));
        }(&state_, VarMap(rows.begin(), rows.end())), "save the team vault");
    }
}

// Answers a copy of the list; the views in it last only until the section is rebuilt.
std::vector<SecretRowView*> VaultPane::rowViews(Section section) const {
    return section == Section::local ? localViews_ : teamViews_;
}

// Answers null for an id no longer in the section. The pointer goes into the row vector, so it
// must be used before a row is added or removed.
SecretRow* VaultPane::findRow(Section section, int rowId) {
    for (SecretRow& row : rowsOf(section))
        if (row.id == rowId) return &row;
    return nullptr;
}

// Ids come from one counter for both sections and are not reused, which lets revealed_ hold them
// without naming the section. The new row has no key yet, so saves skip it until one is typed.
void VaultPane::addRow(Section section) {
    rowsOf(section).push_back(SecretRow{nextRowId_++, "", ""});
    touch(section, true);
}

// The reveal mark goes with the row. An unknown id removes nothing, yet still marks the section
// dirty and rebuilds it.
void VaultPane::removeRow(Section section, int rowId) {
    std::erase_if(rowsOf(section), [rowId](const SecretRow& row) { return row.id == rowId; });
    revealed_.erase(rowId);
    touch(section, true);
}

// An edit for a row that has gone is ignored. The views are left alone, since the field already
// shows what was typed.
void VaultPane::setKey(Section section, int rowId, const std::string& key) {
    if (SecretRow* row = findRow(section, rowId)) {
        row->key = key;
        touch(section, false);
    }
}

void VaultPane::setValue(Section section, int rowId, const std::string& value) {
    if (SecretRow* row = findRow(section, rowId)) {
        row->value = value;
        touch(section, false);
    }
}

// The erase answers 0 when the row was hidden, and only then is the id inserted. The matching view
// is updated in place, so the fields keep their text and focus, and nothing is marked for saving.
void VaultPane::toggleReveal(int rowId) {
    if (!revealed_.erase(rowId)) revealed_.insert(rowId);
    for (SecretRowView* view : localViews_)
        if (view->rowId() == rowId) view->followReveal();
    for (SecretRowView* view : teamViews_)
        if (view->rowId() == rowId) view->followReveal();
}

// Each section has its own flag and timer, so typing in one does not put off the save of the
// other. A structural change also redraws that section's rows.
void VaultPane::touch(Section section, bool structural) {
    if (section == Section::local) {
        localDirty_ = true;
        if (structural) buildLocalRows();
        localSaver_.poke();
    } else {
        teamDirty_ = true;
        if (structural) buildTeamBody();
        teamSaver_.poke();
    }
}

// The flag is lowered and the map taken before the write starts, so edits made during the write
// mark the section dirty again and get a save of their own.
void VaultPane::saveNow(Section section) {
    if (section == Section::local) {
        if (!localDirty_) return;
        localDirty_ = false;
        // Remembered as the map sent, not as the rows. Once the vault holds this map,
        // followVaults() finds them equal and keeps the rows, including one that has a value but
        // no key yet.
        knownLocal_ = secretRowsMap(rows_);
        spawn([](QPointer<VaultPane> pane, AppState* s, std::map<std::string, std::string> map) -> QCoro::Task<void> {
            // The pane may be gone when the write ends, so it is held by a QPointer and checked
            // before the toast.
            const Status st = co_await s->saveVault(std::move(map));
            if (!st && pane)
                toast(pane, tr2(pane, "Could not store the local vault: ", "No se pudo guardar el vault local: ") +
                                QString::fromStdString(st.error()));
        }(QPointer<VaultPane>(this), &state_, knownLocal_), "save the local vault");
        return;
    }
    if (!teamDirty_) return;
    teamDirty_ = false;
    const std::map<std::string, std::string> rows = secretRowsMap(teamRows_);
    // The team vault takes a VarMap, so the entries are copied over, and the same map serves as
    // the known copy and as the one written.
    knownTeam_ = VarMap(rows.begin(), rows.end());
    spawn([](QPointer<VaultPane> pane, AppState* s, VarMap map) -> QCoro::Task<void> {
        const Status st = co_await s->saveTeamVault(std::move(map));
        if (!st && pane)
            toast(pane, tr2(pane, "Could not write team_vault.json: ", "No se pudo escribir team_vault.json: ") +
                            QString::fromStdString(st.error()));
    }(QPointer<VaultPane>(this), &state_, knownTeam_), "save the team vault");
}

// The order matters: followVaults() may replace the team rows and reset teamShape_, and the
// comparison further down then rebuilds the team section. While the shape stays the same, its
// widgets are left alone, so a notice does not disturb typing.
void VaultPane::redraw() {
    followVaults();
    syncTeamRows();
    if (teamShape() != teamShape_) {
        buildTeamHeader();
        buildTeamBody();
    }
    fileNote_->setVisible(state_.envState().localVaultInFile);
    // Built anew at each redraw, unlike the two sections above, which are rebuilt only on a
    // change.
    buildExternal();
}

bool VaultPane::eventFilter(QObject* watched, QEvent* event) {
    // A click on the remember label toggles its checkbox too.
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("teamRememberLabel"))
        setRemember(!remember_);
    // The event is passed on in either case, so the label still gets its click.
    return QWidget::eventFilter(watched, event);
}

void VaultPane::followVaults() {
    // A vault changed by another view while this pane has nothing pending is shown as it is
    // now, so the pane's next save does not put older secrets back.
    if (!localDirty_ && state_.vault() != knownLocal_) {
        // The reloaded rows get new ids, so none of them starts out revealed, even when its key
        // was revealed before.
        knownLocal_ = state_.vault();
        rows_.clear();
        for (const auto& [key, value] : knownLocal_) rows_.push_back(SecretRow{nextRowId_++, key, value});
        buildLocalRows();
    }
    // Team rows are reloaded here only while the tick is the one this pane knows; redraw() calls
    // syncTeamRows() straight afterwards.
    if (!teamDirty_ && teamTick_ == state_.teamVaultTick() && state_.teamVault() != knownTeam_) {
        knownTeam_ = state_.teamVault();
        teamRows_.clear();
        for (const auto& [key, value] : knownTeam_) teamRows_.push_back(SecretRow{nextRowId_++, key, value});
        // Forces a difference from teamShape(), so that redraw() builds the team section from the
        // new rows.
        teamShape_ = -1;
    }
}

// A rebuild can begin inside a click on a row's own remove button, through removeRow(), so the old
// views must outlast the call that replaces them. The list of views is emptied at once, so
// toggleReveal() no longer reaches them.
void VaultPane::buildLocalRows() {
    clearLayoutLater(localBox_);
    localViews_.clear();
    QWidget* host = localBox_->parentWidget();
    // An empty list shows a note in place of rows, and localViews_ stays empty.
    if (rows_.empty()) {
        auto* empty = vaultNote(tr2(this, "No secrets yet", "Sin secretos todavía"), host);
        empty->setObjectName(QStringLiteral("vaultLocalEmpty"));
        localBox_->addWidget(empty);
        return;
    }
    // The view copies the texts and the id out of the row and keeps no reference to it, so rows_
    // may change afterwards.
    for (const SecretRow& row : rows_) {
        auto* view = new SecretRowView(*this, Section::local, row, host);
        localViews_.push_back(view);
        localBox_->addWidget(view);
    }
}

// The section is drawn by a helper from the state alone; the pane keeps no rows or dirty flag for
// it.
void VaultPane::buildExternal() {
    clearLayoutLater(externalBox_);
    buildVaultSourcesSection(state_, externalBox_->parentWidget());
}

}  // namespace tolvex
