/*
 * Edits the settings of a collection, or of one folder in it, directly in the records held by
 * AppState. An edit changes the record first and then calls touch(), which marks the pane dirty
 * and arranges a delayed save of the whole collection. The auth editor is given a pointer into
 * those records, so the pane remembers which ones it was built from and followWorkspace() rebuilds
 * the widgets once a lookup by id gives others. The auth provider row finds its collection by id
 * for each operation and reports changes through a callback that ends in touch().
 */
#include "ui/panes/collection_settings_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "state/app_state.h"
#include "state/work_tab.h"
#include "ui/dialogs/spec_drift_dialog.h"
#include "ui/panes/doc_pane.h"
#include "ui/panes/variables_hub_parts.h"
#include "ui/request/auth_editor.h"
#include "ui/shell/shell_services.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/kv_editor.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/searchable_menu.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

namespace {

// Least height of the auth page; in a lower pane the page scrolls instead of squeezing the editor.
constexpr int kSettingsAuthMinHeight = 260;

// Walks the tree depth first, so entries come out in tree order. Folders add no entry of their
// own, only their name to the path: "Login" inside "Users" becomes "Users / Login".
void collectProviderEntries(const std::vector<Item>& items, const std::string& prefix,
                            std::vector<AuthProviderEntry>& out) {
    for (const Item& item : items) {
        // Top-level items have no prefix, and the test avoids a label that starts with a slash.
        const std::string label = prefix.empty() ? item.name : prefix + " / " + item.name;
        if (item.isFolder()) {
            collectProviderEntries(item.items, label, out);
            continue;
        }
        // An item without a request, or with an empty method, is listed as GET.
        const std::string method = item.request && !item.request->method.empty() ? item.request->method : "GET";
        out.push_back({item.id, method, label});
    }
}

}  // namespace

std::vector<AuthProviderEntry> authProviderRequests(const Collection& collection) {
    std::vector<AuthProviderEntry> out;
    collectProviderEntries(collection.items, {}, out);
    return out;
}

// ---- auth provider row ----

AuthProviderRow::AuthProviderRow(AppState& state, std::string collectionId, std::function<void()> onChanged,
                                 QWidget* parent)
    : QWidget(parent), state_(state), collectionId_(std::move(collectionId)), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("authProviderRow"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    const Vx vx = Vx::of(this);
    col->addWidget(hubText(tr2(this, "AUTH PROVIDER", "PROVEEDOR DE AUTENTICACIÓN"), vx.textMuted, 11, this, 700));
    auto* explain = hubText(tr2(this,
                                "When a request in this collection gets a 401, this login request runs (its scripts "
                                "refresh the token) and the original is retried once, automatically.",
                                "Si una request de esta colección recibe 401, se ejecuta esta request de login (sus "
                                "scripts renuevan el token) y se reintenta una vez, automáticamente."),
                            vx.textMuted, 12, this);
    explain->setWordWrap(true);
    col->addWidget(explain);
    // Holds the part that redraw() replaces; the heading and the explanation above it are built
    // once.
    line_ = new QWidget(this);
    col->addWidget(line_);
    redraw();
}

// Gives nothing when no provider is set, and also when the stored id matches no request in the
// collection. The row then shows "None" although the id remains in the record.
std::optional<AuthProviderEntry> AuthProviderRow::current() const {
    const Collection* c = state_.collectionById(collectionId_);
    if (!c || !c->authProvider) return std::nullopt;
    for (const AuthProviderEntry& e : authProviderRequests(*c))
        if (e.itemId == *c->authProvider) return e;
    return std::nullopt;
}

QString AuthProviderRow::shownText() const { return text_ ? text_->text() : QString(); }

// An empty value removes the provider. The record is written before redraw(), which reads it back
// through current(), and before the callback, so that a save started from there includes the new
// choice.
void AuthProviderRow::setProvider(std::optional<std::string> itemId) {
    Collection* c = state_.collectionById(collectionId_);
    if (!c) return;
    c->authProvider = std::move(itemId);
    redraw();
    if (onChanged_) onChanged_();
}

void AuthProviderRow::redraw() {
    // A widget accepts a new layout only once the old one is gone. Deleting a layout leaves its
    // widgets in place, hence the loop that follows.
    delete line_->layout();
    for (QWidget* w : line_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
    // This button is made only when a provider is found, so the pointer is reset here; text_ and
    // choose_ get new values on each pass.
    clear_ = nullptr;
    auto* h = new QHBoxLayout(line_);
    h->setContentsMargins(0, 4, 0, 0);
    h->setSpacing(8);
    const auto found = current();
    if (found) {
        h->addWidget(new MethodBadge(QString::fromStdString(found->method), 11, line_));
        text_ = hubText(QString::fromStdString(found->label), Vx::of(this).text, 12.5, line_, 700);
    } else {
        text_ = hubText(tr2(this, "None", "Ninguno"), Vx::of(this).textMuted, 12.5, line_);
    }
    text_->setObjectName(QStringLiteral("authProviderText"));
    h->addWidget(text_, 1);
    if (found) {
        clear_ = new DsButton(tr2(this, "Clear", "Quitar"), [this] { setProvider(std::nullopt); },
                              {.variant = DsButtonVariant::ghost, .height = 28}, line_);
        clear_->setObjectName(QStringLiteral("authProviderClear"));
        h->addWidget(clear_);
    }
    QPointer<AuthProviderRow> self(this);
    choose_ = new DsButton(tr2(this, "Choose…", "Elegir…"), [self]() -> QCoro::Task<void> {
        // Both branches must yield a task, so a row that no longer exists answers with one that
        // finishes at once.
        return self ? self->choose() : []() -> QCoro::Task<void> { co_return; }();
    }, {.variant = DsButtonVariant::secondary, .height = 28}, line_);
    choose_->setObjectName(QStringLiteral("authProviderChoose"));
    const Collection* c = state_.collectionById(collectionId_);
    // Without a collection, or with no requests in it, there is nothing to choose from.
    choose_->setEnabled(c && !authProviderRequests(*c).empty());
    h->addWidget(choose_);
}

// The coroutine is suspended while the menu is open, and the row may be destroyed in that time.
// self tells whether it still exists afterwards.
QCoro::Task<void> AuthProviderRow::choose() {
    QPointer<AuthProviderRow> self(this);
    const Collection* c = state_.collectionById(collectionId_);
    if (!c) co_return;
    std::vector<MenuOption<std::string>> options;
    // Entries read like "POST · Users / Login", and the current provider is the one marked. c is
    // used only before the wait, since the collection may be replaced while the menu is open.
    for (const AuthProviderEntry& e : authProviderRequests(*c))
        options.push_back({e.itemId, QString::fromStdString(e.method + " · " + e.label), {}, {},
                           c->authProvider == e.itemId});
    const QString hint = tr2(this, "Choose…", "Elegir…");
    // The hint is a named local, so it lives in the coroutine's frame for as long as the menu is
    // awaited.
    QCoro::Task<std::optional<std::string>> menu = showSearchableMenu(choose_, std::move(options), hint);
    const std::optional<std::string> chosen = co_await std::move(menu);
    // Closing the menu without a choice gives no value and leaves the provider as it was.
    // setProvider() looks the collection up again.
    if (self && chosen) self->setProvider(*chosen);
}

// ---- pane ----

CollectionSettingsPane::CollectionSettingsPane(AppState& state, std::shared_ptr<CollectionTab> tab, QWidget* parent)
    : QWidget(parent), state_(state), tab_(std::move(tab)), saver_(kSaveDelayMs, [this] { save(); }) {
    setObjectName(QStringLiteral("collectionSettingsPane"));
    // Made once and handed to each DocPane that build() creates, so it outlives rebuilds of the
    // widgets.
    docTab_ = std::make_shared<DocTab>(state_, tab_->collectionId, tab_->folderId);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 18, 10);
    col->setSpacing(10);
    // Needs the layout created just above, because build() fetches it through layout() and casts
    // it.
    build();
    connect(&state_.workspaceState(), &Observable::changed, this, [this] { followWorkspace(); });
}

// Compares addresses, not contents: while both records are the ones used in build(), the widgets
// stay and only the variable count is refreshed.
void CollectionSettingsPane::followWorkspace() {
    if (collection() == builtCollection_ && folder() == builtFolder_) {
        countVariables();  // the Variables panel may have added or removed one
        return;
    }
    // The old records are gone with their edits; nothing is left to write.
    saver_.cancel();
    dirty_ = false;
    // Read before the controller is deleted, so the user returns to the same tab after the
    // rebuild.
    const int index = tabs_ ? tabs_->index() : 0;
    clearLayout(layout());
    // The controller isn't part of the layout, so clearing the layout doesn't remove it.
    delete tabs_;
    // build() returns early when the collection or folder is gone and then sets none of these.
    // Null pointers let the checks elsewhere notice that.
    tabs_ = nullptr;
    pills_ = nullptr;
    stack_ = nullptr;
    compare_ = nullptr;
    vars_ = nullptr;
    auth_ = nullptr;
    provider_ = nullptr;
    preRequest_ = tests_ = nullptr;
    doc_ = nullptr;
    // build() appends its labels, so without this a collection pane would have ten after one
    // rebuild instead of five.
    labels_.clear();
    build();
    // There is no controller when build() showed only the message that the collection is gone.
    if (tabs_ && index < tabs_->length()) tabs_->setIndex(index);
}

// Writes an edit whose delayed save hasn't run yet, which would otherwise be lost. An error is
// shown on the window because this pane is about to disappear.
CollectionSettingsPane::~CollectionSettingsPane() {
    saver_.cancel();
    if (!dirty_) return;
    dirty_ = false;
    if (Collection* c = collection()) {
        if (Status st = state_.saveCollection(*c); !st) hubToastError(QPointer<QWidget>(window()), st.error());
    }
}

// Depends on the tab's id alone, so it stays true after the folder is deleted. Check folder() to
// learn whether the folder still exists.
bool CollectionSettingsPane::forFolder() const { return tab_->folderId.has_value(); }

Collection* CollectionSettingsPane::collection() const { return state_.collectionById(tab_->collectionId); }

// Null for a collection pane as well as for a missing folder; the address may change when the
// workspace does, so look it up again instead of keeping it.
Item* CollectionSettingsPane::folder() const {
    Collection* c = collection();
    if (!c || !tab_->folderId) return nullptr;
    return c->findItem(*tab_->folderId);
}

QString CollectionSettingsPane::title() const {
    if (forFolder()) {
        const Item* f = folder();
        return tr2(this, "Folder · ", "Carpeta · ") + QString::fromStdString(f ? f->name : std::string());
    }
    const Collection* c = collection();
    return tr2(this, "Collection · ", "Colección · ") + QString::fromStdString(c ? c->name : std::string());
}

// Label 0 is Variables only in a collection pane. In a folder pane it is Auth, which the first
// check protects from being overwritten.
void CollectionSettingsPane::countVariables() {
    const Collection* c = collection();
    if (forFolder() || !c || !pills_ || labels_.isEmpty()) return;
    labels_[0] = QStringLiteral("Variables (%1)").arg(static_cast<int>(c->variables.size()));
    pills_->setLabel(0, labels_[0]);
}

// Call this after the record has been changed. The tab is promoted only on the first edit since
// the last successful save, so that test must come before dirty_ is set.
void CollectionSettingsPane::touch() {
    countVariables();
    if (!dirty_) state_.promoteActiveTab();
    dirty_ = true;
    saver_.poke();
}

// A folder pane also saves the entire collection, since the folder is stored inside it.
void CollectionSettingsPane::save() {
    saver_.cancel();
    if (!dirty_) return;
    Collection* c = collection();
    if (!c) return;
    dirty_ = false;
    if (Status st = state_.saveCollection(*c); !st) {
        // A failed save leaves the pane dirty, so the next edit, a later save() or the destructor
        // tries again.
        dirty_ = true;
        hubToastError(QPointer<QWidget>(this), st.error());
    }
}

void CollectionSettingsPane::build() {
    auto* col = static_cast<QVBoxLayout*>(layout());
    Collection* c = collection();
    // Stored before the early return, even when null, so that followWorkspace() doesn't rebuild
    // the same message on each change while the records are still missing.
    builtCollection_ = c;
    builtFolder_ = folder();
    if (!c || (forFolder() && !folder())) {
        col->addWidget(hubText(tr2(this, "This collection is no longer in the workspace.",
                                   "Esta colección ya no está en el workspace."),
                               Vx::of(this).textMuted, 13, this));
        col->addStretch(1);
        return;
    }
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(glyphLabel(forFolder() ? VxIcons::folder() : VxIcons::coleccion(), 16, accentOf(this), this));
    auto* titleLabel = hubText(title(), Vx::of(this).text, 15, this, 700);
    titleLabel->setObjectName(QStringLiteral("settingsTitle"));
    titleLabel->setMinimumWidth(0);
    // Ignores the width of the text, so a long name can't force the pane wider; the stretch gives
    // the title the space left beside the button.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(titleLabel, 1);
    if (!forFolder()) {
        compare_ = new DsButton(tr2(this, "Compare with spec…", "Comparar con spec…"),
                                [this] {
                                    // Looks the collection up at the click, since the pointer from
                                    // build() may be out of date by then.
                                    if (Collection* c = collection())
                                        spawn(showSpecDriftDialog(this, state_, c->id), "spec drift dialog");
                                },
                                {.variant = DsButtonVariant::ghost, .icon = VxIcons::arrow_2_squarepath(), .height = 30},
                                this);
        compare_->setObjectName(QStringLiteral("compareWithSpec"));
        header->addWidget(compare_);
    }
    col->addLayout(header);

    // Labels and stack pages must be added in the same order, because the tab index is passed
    // straight to the stack. Docs is index 4 for a collection and 3 for a folder, which has no
    // Variables.
    if (!forFolder())
        labels_ << QStringLiteral("Variables (%1)").arg(static_cast<int>(c->variables.size()));
    labels_ << QStringLiteral("Auth") << QStringLiteral("Pre-request") << QStringLiteral("Tests")
            << QStringLiteral("Docs");
    tabs_ = new DsTabController(static_cast<int>(labels_.size()), this);
    pills_ = new DsTabs(labels_, tabs_, true, this);
    col->addWidget(pills_);
    // Has to exist before the page builders run, as they use it as the parent of their pages.
    stack_ = new QStackedWidget(this);
    if (!forFolder()) stack_->addWidget(buildVariables());
    stack_->addWidget(buildAuth());
    preRequest_ = buildScript(true);
    stack_->addWidget(preRequest_);
    tests_ = buildScript(false);
    stack_->addWidget(tests_);
    doc_ = new DocPane(docTab_, stack_);
    stack_->addWidget(doc_);
    col->addWidget(stack_, 1);
    connect(tabs_, &DsTabController::changed, stack_, &QStackedWidget::setCurrentIndex);
}

QWidget* CollectionSettingsPane::buildVariables() {
    auto* page = new QWidget(stack_);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(10);
    auto* note = hubText(tr2(this,
                             "Available as {{variable}} across the whole collection. If the environment defines the same "
                             "key, the environment wins. Variables marked Secret stay on your machine: they go to the team "
                             "repo blank.",
                             "Disponibles como {{variable}} en toda la colección. Si el ambiente define la misma clave, "
                             "gana el ambiente. Las marcadas como Secreto se quedan en tu máquina: al repo del equipo van "
                             "vacías."),
                         Vx::of(this).textMuted, 12, page);
    note->setWordWrap(true);
    col->addWidget(note);
    KvEditor::Options o;
    o.secretColumn = true;
    o.warnCredentials = true;
    // touch() copies nothing back, so the editor has to work on the collection's own variables for
    // an edit to be saved.
    vars_ = new KvEditor(collection()->variables, [this] { touch(); }, o, page);
    col->addWidget(vars_);
    col->addStretch(1);
    return page;
}

QWidget* CollectionSettingsPane::buildAuth() {
    auto* scroll = new QScrollArea(stack_);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the inner widget fill the viewport, down to its minimum height; below that the page
    // scrolls.
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    inner->setMinimumHeight(kSettingsAuthMinHeight);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(12);
    AuthEditor::Inputs in;
    in.collectionId = tab_->collectionId;
    in.onChange = [this] { touch(); };
    // folder() is null in a collection pane, which selects the collection's auth instead. The
    // pointer is good only while the record stays at its address, a change that followWorkspace()
    // watches for.
    if (Item* f = folder()) {
        in.auth = &f->auth;
        in.inheritText = tr2(this, "Uses the collection's authentication.", "Usa la autenticación de la colección.");
    } else {
        in.auth = &collection()->auth;
        in.inheritText = tr2(this, "The collection is the last level: inheriting here is the same as \"No auth\".",
                             "La colección es el último nivel: heredar aquí equivale a \"Sin auth\".");
    }
    auth_ = new AuthEditor(std::move(in), inner);
    col->addWidget(auth_);
    // The provider is a field of the collection, so folders get no row for it.
    if (!forFolder()) {
        col->addWidget(hubDivider(inner));
        provider_ = new AuthProviderRow(state_, tab_->collectionId, [this] { touch(); }, inner);
        col->addWidget(provider_);
    }
    col->addStretch(1);
    scroll->setWidget(inner);
    transparentScroll(scroll);
    return scroll;
}

// Serves both script pages: pre selects the script run before a request, otherwise the one run
// after it. build() has already made sure that the records exist.
CodePane* CollectionSettingsPane::buildScript(bool pre) {
    Collection* c = collection();
    Item* f = folder();
    // Pointers to members pick the field once, so the text shown at first and the later writes use
    // the same one for folders and collections alike.
    std::string Item::*folderField = pre ? &Item::preRequest : &Item::test;
    std::string Collection::*collectionField = pre ? &Collection::preRequest : &Collection::test;
    CodePaneInputs in;
    in.text = QString::fromStdString(f ? f->*folderField : c->*collectionField);
    in.language = "javascript";
    in.lineNumbers = true;
    if (f) {
        in.hint = pre ? tr2(this, "// Runs before every request in this folder",
                            "// Se ejecuta antes de cada request de esta carpeta")
                      : tr2(this, "// Runs after every request in this folder",
                            "// Se ejecuta después de cada request de esta carpeta");
    } else {
        in.hint = pre ? tr2(this, "// Runs BEFORE every request in the collection",
                            "// Se ejecuta ANTES de cada request de la colección") +
                            QStringLiteral("\n// vx.environment.set(\"token\", \"…\")")
                      : tr2(this, "// Runs AFTER every request in the collection",
                            "// Se ejecuta DESPUÉS de cada request de la colección") +
                            QStringLiteral("\n// vx.test(\"status 200\", () => vx.expect(vx.response.code).to.eql(200))");
    }
    // The callback keeps a guarded pointer to the pane and finds the record by id at each edit, so
    // it holds no address that a workspace change could make stale.
    QPointer<CollectionSettingsPane> self(this);
    in.onTextChange = [self, folderField, collectionField](const QString& text) {
        if (!self) return;
        if (Item* folderItem = self->folder()) folderItem->*folderField = text.toStdString();
        else if (Collection* coll = self->collection()) coll->*collectionField = text.toStdString();
        else return;
        // Follows the write, so the save covers the new text.
        self->touch();
    };
    // Captures the state and a copy of the id instead of the pane, so suggestions don't depend on
    // the pane's lifetime, only on AppState outliving the editor. Folder scripts get suggestions
    // for the collection that contains them.
    AppState* state = &state_;
    const std::string collectionId = tab_->collectionId;
    in.suggest = [state, collectionId](const std::string& query) {
        return state->varSuggestions(state->collectionById(collectionId), query);
    };
    return new CodePane(std::move(in), stack_);
}

}  // namespace tolvex
