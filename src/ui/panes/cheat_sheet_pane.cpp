/*
 * Builds the cheat sheet from one table of cards, which sheetCardSpecs() makes afresh for the
 * current key map and language. cheatSheetCards() hands out the table's texts, while build() turns
 * the table into widgets and keeps the same texts in cards_ for keyTextFor() to search. The pane
 * runs build() once when constructed and again on each key map change, replacing what is inside
 * the scroll area while the scroll area itself stays.
 */
#include "ui/panes/cheat_sheet_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/keymap.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

namespace {

// Fixed, so that build() can work out a card's height from its wrapped text before the card is
// placed.
constexpr int kSheetCardWidth = 330;
constexpr int kSheetGap = 14;

// Pairs a card with its icon, which keeps the public CheatSheetCard to plain texts.
struct SheetCardSpec {
    Glyph icon;
    CheatSheetCard card;
};

// A rounded card framed in the outline colour at 60 %.
class SheetCard : public QWidget {
public:
    explicit SheetCard(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("cheatSheetCard")); }
    // The card's fixed size: the wrapping row places children by their hints.
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor line = outlineOf(this);
        line.setAlphaF(0.6);
        p.setPen(QPen(line, 1));
        p.setBrush(Qt::NoBrush);
        // A 1 px pen is centred on its path, so the half-pixel inset keeps the stroke inside the
        // widget and on whole pixels. At width 330 the path runs from 0.5 to 329.5 and the stroke
        // fills 0 to 330.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The key cap: monospaced 11 with tabular figures on the highest surface, radius 4.
class SheetKeyCap : public QLabel {
public:
    SheetKeyCap(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setObjectName(QStringLiteral("cheatSheetKey"));
        // Left to detect the format, QLabel could read a key text as markup; this shows the
        // characters as they are.
        setTextFormat(Qt::PlainText);
        // Monospaced: its figures are already of one width.
        QFont f = monoStyle(parent, std::nullopt, 11).font;
        setFont(f);
        // These margins are the padding of the cap: they enlarge the label's size hint, and
        // paintEvent fills the whole rectangle behind the text.
        setContentsMargins(7, 2, 7, 2);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // Draws the cap first and lets QLabel put the text over it. The inner block ends the painter
    // before QLabel opens its own, as a widget can have just one active painter at a time.
    void paintEvent(QPaintEvent* e) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const Vx vx = Vx::of(this);
            QColor line = outlineOf(this);
            line.setAlphaF(0.5);
            p.setPen(QPen(line, 1));
            p.setBrush(vx.surfaceHighest);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
        QLabel::paintEvent(e);
    }
};

// Order here is display order, and each row is key text first, description second. Chords read
// through k follow the key map; those written as literals stay the same whatever the user edits.
// The id "comment" appears in two cards, so one edit changes both rows.
std::vector<SheetCardSpec> sheetCardSpecs(const QWidget* w) {
    auto t = [w](const char* en, const char* es) { return tr2(w, en, es); };
    auto k = [](const char* id) { return kmHint(id); };
    const QString dot = QStringLiteral(" · ");
    std::vector<SheetCardSpec> out;
    // Where dot joins two chords, each half has its own source: the palette row follows the key
    // map before the dot and shows a fixed Ctrl+P after it.
    out.push_back({VxIcons::square_grid_2x2(),
                   {QStringLiteral("General"),
                    {{k("commandPalette") + dot + QStringLiteral("Ctrl+P"), t("Command palette", "Paleta de comandos")},
                     {k("newRequest"), t("New request", "Nueva request")},
                     {k("newCollection"), t("New collection", "Nueva colección")},
                     {k("importCollection"), t("Import collection (.json)", "Importar colección (.json)")},
                     {k("envPicker"), t("Select environment", "Seleccionar ambiente")},
                     {k("toggleSidebar") + dot + QStringLiteral("Ctrl+\\"),
                      t("Show/hide sidebar", "Mostrar/ocultar sidebar")},
                     {k("toggleResponse"), t("Response below ↔ right", "Respuesta abajo ↔ derecha")},
                     {QStringLiteral("Ctrl++ · Ctrl+− · Ctrl+0"), t("UI zoom", "Zoom de la interfaz")},
                     {QStringLiteral("Ctrl+`"), t("Global console", "Consola global")},
                     {QStringLiteral("Ctrl+Shift+`"), t("Terminal (in the repo)", "Terminal (en el repo)")},
                     {QStringLiteral("Alt+→ · Alt+←"),
                      t("Expand/collapse entire tree", "Expandir/contraer todo el árbol")},
                     {k("appearance"), t("Appearance", "Apariencia")},
                     {k("comment"), t("This cheat sheet", "Esta hoja de comandos")}}}});
    // The key column isn't limited to chords. It also holds gestures, which are translated, and
    // text to type such as the double brace, which is not.
    out.push_back({VxIcons::paperplane(),
                   {QStringLiteral("Request"),
                    {{k("send"), t("Send", "Enviar")},
                     {k("sendDownload"), t("Send and download the response", "Enviar y descargar la respuesta")},
                     {k("save"), t("Save", "Guardar")},
                     {k("saveAs"), t("Save as… (named copy)", "Guardar como… (copia con nombre)")},
                     {k("focusUrl"), t("Focus the URL", "Enfocar la URL")},
                     {k("duplicateItem"), t("Duplicate request", "Duplicar request")},
                     {k("runner"), t("Runner for the active collection", "Runner de la colección activa")},
                     {k("copyCurl"), t("Copy cURL", "Copiar cURL")},
                     {t("Paste cURL", "Pegar cURL"),
                      t("Imports when pasted into the URL field", "Importa al pegarlo en la URL")},
                     {QStringLiteral("{{"), t("Autocompletes variables (vault: for the vault)",
                                              "Autocompleta variables (vault: para el vault)")}}}});
    // The gesture rows translate both columns, so the key text keyTextFor() returns for them
    // depends on the language too.
    out.push_back({VxIcons::square_on_square(),
                   {t("Tabs", "Pestañas"),
                    {{k("tabSwitcher") + dot + QStringLiteral("Ctrl+Shift+A"),
                      t("View/search open tabs", "Ver/buscar pestañas abiertas")},
                     {k("closeTab"), t("Close tab", "Cerrar pestaña")},
                     {k("forceClose"), t("Force close (discards changes)", "Forzar cierre (descarta cambios)")},
                     {k("reopenTab"), t("Reopen the last closed", "Reabrir la última cerrada")},
                     {k("closeAllTabs"), t("Close all (keeps pinned)", "Cerrar todas (respeta fijadas)")},
                     {QStringLiteral("Ctrl+1…8"), t("Go to tab N", "Ir a la pestaña N")},
                     {QStringLiteral("Ctrl+9"), t("Go to the last tab", "Ir a la última pestaña")},
                     {k("nextTab") + dot + k("prevTab"), t("Next / previous", "Siguiente / anterior")},
                     {QStringLiteral("Ctrl+Tab"), t("Next (⇧ = previous)", "Siguiente (⇧ = anterior)")},
                     {t("Double-click a tab", "Doble clic en pestaña"), t("Rename", "Renombrar")},
                     {t("Right-click in the tree", "Clic derecho en el árbol"),
                      t("Rename, move, export…", "Renombrar, mover, exportar…")},
                     {t("Drag", "Arrastrar"), t("Reorder tabs", "Reordenar pestañas")},
                     {t("Right-click", "Clic derecho"),
                      t("Pin · close others / to the right", "Fijar · cerrar otras / a la derecha")},
                     {t("Click a folder 📄", "Clic en carpeta 📄"),
                      t("Opens its docs in a tab", "Abre su documentación en pestaña")}}}});
    out.push_back({VxIcons::chevron_left_slash_chevron_right(),
                   {t("Editor (body & scripts)", "Editor (body y scripts)"),
                    {{k("comment"), t("Comment / uncomment", "Comentar / descomentar")},
                     {k("duplicateLines"), t("Duplicate line(s)", "Duplicar línea(s)")},
                     {k("deleteLines"), t("Delete line(s)", "Eliminar línea(s)")},
                     {k("moveLineUp") + dot + k("moveLineDown"), t("Move line(s)", "Mover línea(s)")},
                     {k("format"), t("Format document", "Formatear documento")},
                     {k("indent") + dot + k("outdent"), t("Indent / outdent", "Indentar / desindentar")}}}});
    // The path in the key column is a sample of what to type, not a chord.
    out.push_back({VxIcons::search(),
                   {t("Search & response", "Búsqueda y respuesta"),
                    {{QStringLiteral("Ctrl+F"), t("Search the tree", "Buscar en el árbol")},
                     {t("Ctrl+F in the response", "Ctrl+F en la respuesta"), t("Search the body", "Buscar en el body")},
                     {QStringLiteral("data.items[0].id"),
                      t("Filter by path in the JSON body", "Filtro por ruta en el body JSON")},
                     {t("Ctrl+Click in the JSON", "Ctrl+Click en el JSON"),
                      t("Copy that key's value", "Copiar el valor de esa llave")}}}});
    return out;
}

}  // namespace

// Looks the chord up at the time of the call. The returned text doesn't follow later edits, which
// is why the pane has to rebuild.
QString kmHint(std::string_view commandId) { return QString::fromStdString(Keymap::chordFor(commandId).label()); }

std::vector<CheatSheetCard> cheatSheetCards(const QWidget* context) {
    std::vector<CheatSheetCard> out;
    // The loop keeps the temporary table alive until it ends, so the cards can be moved out of it;
    // the icons are dropped with the table.
    for (SheetCardSpec& spec : sheetCardSpecs(context)) out.push_back(std::move(spec.card));
    return out;
}

CheatSheetPane::CheatSheetPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cheatSheetPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = verticalScroll(this);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content_ = new QVBoxLayout(content);
    content_->setContentsMargins(20, 20, 20, 20);
    content_->setSpacing(kSheetGap);
    // Comes after the layout is installed, as QScrollArea requires, and gives the scroll area
    // ownership of the content widget.
    scroll->setWidget(content);
    // An edited chord shows at once.
    connect(&Keymap::tickNotifier(), &Observable::changed, this, [this] { build(); });
    build();
}

// Needs the exact description in the language of the last build, and takes the first match in card
// order. In English, "Go to the last tab" gives "Ctrl+9".
QString CheatSheetPane::keyTextFor(const QString& description) const {
    for (const CheatSheetCard& card : cards_)
        for (const auto& [key, text] : card.rows)
            if (text == description) return key;
    return {};
}

void CheatSheetPane::build() {
    ++rebuilds_;
    // Each build appends to the same layout, so the former header, cards and closing stretch have
    // to go first or the sheet would appear twice.
    clearLayout(content_);
    // The widget inside the scroll area, used as parent so that the new labels belong to the
    // scrolled content and not to the pane.
    QWidget* host = content_->parentWidget();
    const Vx vx = Vx::of(this);
    const QColor accent = accentOf(this);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(glyphLabel(VxIcons::keyboard(), 20, accent, host));
    header->addWidget(styledLabel(tr2(this, "Cheat sheet", "Hoja de comandos"), uiFont(16, 700), vx.text, host));
    header->addStretch(1);
    content_->addLayout(header);

    auto* cards = new WrapRow(kSheetGap, host, Qt::AlignLeft | Qt::AlignTop);
    cards->setObjectName(QStringLiteral("cheatSheetCards"));
    std::vector<SheetCardSpec> specs = sheetCardSpecs(this);
    cards_.clear();
    for (SheetCardSpec& spec : specs) {
        auto* card = new SheetCard(cards);
        // Has to match the width used in the height calculation below, or wrapped text would be
        // cut off or leave a blank strip.
        card->setFixedWidth(kSheetCardWidth);
        auto* col = new QVBoxLayout(card);
        col->setContentsMargins(14, 14, 14, 14);
        col->setSpacing(6);
        auto* title = new QHBoxLayout;
        title->setSpacing(6);
        title->addWidget(glyphLabel(spec.icon, 16, accent, card));
        title->addWidget(styledLabel(spec.card.title, uiFont(13, 700), vx.text, card));
        title->addStretch(1);
        col->addLayout(title);
        col->addSpacing(4);
        for (const auto& [key, description] : spec.card.rows) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            row->addWidget(new SheetKeyCap(key, card), 0, Qt::AlignTop);
            auto* text = styledLabel(description, uiFont(12), vx.textMuted, card);
            text->setWordWrap(true);
            // The stretch gives the description what the cap leaves. With a cap 60 wide that is
            // 330 - 28 - 60 - 10 = 232 px, and longer text wraps.
            row->addWidget(text, 1);
            col->addLayout(row);
        }
        // Wrapped labels have a height only for a given width, so the layout is asked for its
        // height at the card's width, margins included. The plain size hint serves when nothing in
        // the card depends on width.
        QLayout* layout = card->layout();
        card->setFixedHeight(layout->hasHeightForWidth() ? layout->totalHeightForWidth(kSheetCardWidth)
                                                         : layout->totalSizeHint().height());
        cards->addWidget(card);
        // Moved only after the widgets have taken their texts; spec.card must not be read past
        // this line.
        cards_.push_back(std::move(spec.card));
    }
    content_->addWidget(cards);
    // Takes up spare height, so the cards stay at the top of a tall pane.
    content_->addStretch(1);
}

}  // namespace tolvex
