/*
 * Shows the documentation of a collection or folder as rendered Markdown, as a plain text editor,
 * or as an empty page with a button to write some. The pane keeps one flag, editing_, and one
 * lasting widget, the edit field. Its actions change the flag or the field's text and then call
 * rebuild, which makes the header and body afresh from the application state. Theme and tab
 * changes run the same rebuild, so text being typed must live in the edit field and not in
 * anything rebuild makes. Stored text changes through save alone, and a failed save leaves the
 * editor open.
 */
#include "ui/panes/doc_pane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "state/work_tab.h"
#include "ui/app_scope.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/markdown_view.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// A colour for style sheets, keeping its alpha (the border tokens are translucent).
QString cssColor(const QColor& c) {
    // A red with alpha 51 of 255 gives "rgba(255,0,0,0.2)", where QColor::name() would drop the
    // alpha.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The colour is fixed in the style sheet when the line is made, so a theme change shows through
// the rebuild that makes a new line.
QWidget* hairline(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color:%1;border:none").arg(cssColor(Vx::of(parent).border)));
    return line;
}

}  // namespace

DocPane::DocPane(std::shared_ptr<DocTab> tab, QWidget* parent) : QWidget(parent), tab_(std::move(tab)) {
    setObjectName(QStringLiteral("docPane"));
    setAutoFillBackground(true);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Needs column_, which rebuild empties and fills, so the layout is set up first.
    rebuild();
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, [this] { rebuild(); });
    if (tab_) connect(tab_.get(), &Observable::changed, this, [this] { rebuild(); });
}

DocPane::~DocPane() = default;

// Gives an empty text alike when there is no state, no tab or no documentation; callers can't tell
// these cases apart.
QString DocPane::storedText() const {
    AppState* state = AppScope::maybeRead(this);
    if (!state || !tab_) return {};
    return QString::fromStdString(state->documentation(tab_->collectionId, tab_->folderId).value_or(std::string()));
}

// Loads the stored text just when the field is created; later calls return the field with whatever
// it holds. It stays hidden and outside the layout until rebuild places it.
QPlainTextEdit* DocPane::ensureEditor() {
    if (!ctrl_) {
        ctrl_ = new QPlainTextEdit(this);
        ctrl_->setObjectName(QStringLiteral("docEditor"));
        ctrl_->setPlainText(storedText());
        ctrl_->hide();
    }
    return ctrl_;
}

// Callers run ensureEditor first, because rebuild in edit mode and the focus call both use ctrl_
// unchecked. Focus comes last, since rebuild hides and reparents the field.
void DocPane::startEditing() {
    editing_ = true;
    rebuild();
    ctrl_->setFocus(Qt::OtherFocusReason);
}

void DocPane::edit() {
    // Whatever an earlier edit left in the field gives way to the stored text.
    ensureEditor()->setPlainText(storedText());
    startEditing();
}

// Unlike edit, this opens an existing field with the text it already holds.
void DocPane::writeDocumentation() {
    ensureEditor();
    startEditing();
}

// Puts the stored text back in the field as well, so the abandoned draft doesn't reappear on a
// later opening.
void DocPane::cancel() {
    ensureEditor()->setPlainText(storedText());
    editing_ = false;
    rebuild();
}

void DocPane::save() {
    AppState* state = AppScope::maybeRead(this);
    if (!state || !tab_) return;
    const std::string text = ensureEditor()->toPlainText().toStdString();  // as typed, not trimmed
    if (Status st = state->setDocumentation(tab_->collectionId, tab_->folderId, text); !st) {
        // The editor stays open with the text, so nothing typed is lost.
        toast(this, tr2(this, "Couldn't save the documentation: ", "No se pudo guardar la documentación: ") +
                        QString::fromStdString(st.error()));
        return;
    }
    editing_ = false;
    rebuild();
    toast(this, tr2(this, "Documentation saved", "Documentación guardada"));
}

void DocPane::rebuild() {
    const Vx vx = Vx::of(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, vx.surface);
    setPalette(pal);

    // The edit field survives rebuilds; everything else is made afresh.
    if (ctrl_) {
        // In edit mode the field is a child of the old body. It has to move back to the pane
        // before that body is deleted below, or it would be deleted with it and ctrl_ would
        // dangle.
        ctrl_->setParent(this);
        ctrl_->hide();
    }
    // takeAt hands over the layout item, which is deleted here; spacers have no widget, hence the
    // check.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Cancel, Save and Edit reach this code from their own click handlers, so the old
            // buttons are hidden now and destroyed later, once the handler has returned.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }

    AppState* state = AppScope::maybeRead(this);
    // The name stays empty when the collection isn't found. A missing folder also gives an empty
    // name, not that of its collection.
    QString name;
    if (state && tab_) {
        if (const Collection* c = state->collectionById(tab_->collectionId)) {
            name = QString::fromStdString(c->name);
            if (tab_->folderId) {
                const Item* f = c->findFolder(*tab_->folderId);
                name = f ? QString::fromStdString(f->name) : QString();
            }
        }
    }
    const bool folder = tab_ && tab_->folderId.has_value();

    header_ = new QWidget(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(20, 12, 12, 0);
    row->setSpacing(8);
    row->addWidget(glyphLabel(VxIcons::doc_text(), 16, vx.textMuted, header_));
    auto* title = new DsLabel(folder ? tr2(this, "Folder · ", "Carpeta · ") + name
                                     : tr2(this, "Collection · ", "Colección · ") + name,
                              14, 600, [](const QWidget* w) { return Vx::of(w).text; }, header_);
    title->setObjectName(QStringLiteral("docTitle"));
    row->addWidget(title, 1);
    if (editing_) {
        auto* cancelButton = new DsButton(tr2(this, "Cancel", "Cancelar"), [this] { cancel(); },
                                          {.variant = DsButtonVariant::secondary, .height = 34}, header_);
        cancelButton->setObjectName(QStringLiteral("docCancel"));
        auto* saveButton = new DsButton(tr2(this, "Save", "Guardar"), [this] { save(); },
                                        {.variant = DsButtonVariant::primary, .icon = VxIcons::checkmark(), .height = 34},
                                        header_);
        saveButton->setObjectName(QStringLiteral("docSave"));
        row->addWidget(cancelButton);
        // The row's spacing of 8 still counts between the buttons, so a spacer of 4 - 8 = -4
        // brings the gap to 4.
        row->addSpacing(4 - row->spacing());
        row->addWidget(saveButton);
    } else {
        auto* editButton = new DsButton(tr2(this, "Edit", "Editar"), [this] { edit(); },
                                        {.variant = DsButtonVariant::ghost, .icon = VxIcons::pencil(), .height = 30},
                                        header_);
        editButton->setObjectName(QStringLiteral("docEdit"));
        row->addWidget(editButton);
    }
    column_->addWidget(header_);
    column_->addSpacing(8);
    column_->addWidget(hairline(this));

    if (editing_) {
        body_ = new QWidget(this);
        auto* box = new QVBoxLayout(body_);
        box->setContentsMargins(12, 12, 12, 12);
        const MonoStyle mono = monoStyle(this, std::nullopt, 13);
        // The body now owns the field, until the next rebuild takes it back.
        ctrl_->setParent(body_);
        ctrl_->setFont(mono.font);
        ctrl_->setPlaceholderText(tr2(this, "# Title\n\nSupports **markdown**: lists, `code`, links…",
                                      "# Título\n\nSoporta **markdown**: listas, `código`, enlaces…"));
        ctrl_->setStyleSheet(QStringLiteral("QPlainTextEdit{border:1px solid %1;border-radius:8px;padding:6px}")
                                 .arg(outlineOf(this).name()));
        box->addWidget(ctrl_);
        // The field was hidden at the start of the rebuild and reparenting keeps it so, hence the
        // explicit show.
        ctrl_->show();
    } else if (const QString text = storedText().trimmed(); !text.isEmpty()) {
        // The trimmed text decides, so documentation of blanks alone, such as two spaces and a
        // newline, gets the empty page below.
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("docScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* holder = new QWidget(scroll);
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(20, 16, 20, 24);
        auto* view = new MarkdownView(text, holder);
        view->setObjectName(QStringLiteral("docMarkdown"));
        box->addWidget(view);
        box->addStretch(1);
        scroll->setWidget(holder);
        // The pane's surface shows through the scrolling page.
        scroll->viewport()->setAutoFillBackground(false);
        // QScrollArea::setWidget switches this fill on, so it can be switched off only after that
        // call.
        holder->setAutoFillBackground(false);
        body_ = scroll;
    } else {
        body_ = new QWidget(this);
        body_->setObjectName(QStringLiteral("docEmpty"));
        auto* box = new QVBoxLayout(body_);
        box->addStretch(1);
        QColor faint = vx.textMuted;
        faint.setAlphaF(0.5);
        box->addWidget(glyphLabel(VxIcons::doc_text(), 40, faint, body_), 0, Qt::AlignHCenter);
        box->addSpacing(10);
        auto* empty = new QLabel(tr2(this, "No documentation yet", "Sin documentación todavía"), body_);
        empty->setObjectName(QStringLiteral("docEmptyText"));
        empty->setFont(uiFont(13));
        empty->setStyleSheet(QStringLiteral("color:%1").arg(vx.textMuted.name()));
        box->addWidget(empty, 0, Qt::AlignHCenter);
        box->addSpacing(12);
        auto* write = new DsButton(tr2(this, "Write documentation", "Escribir documentación"), [this] { writeDocumentation(); },
                                   {.variant = DsButtonVariant::secondary, .icon = VxIcons::pencil()}, body_);
        write->setObjectName(QStringLiteral("docWrite"));
        box->addWidget(write, 0, Qt::AlignHCenter);
        box->addStretch(1);
    }
    // The stretch gives the body all height the header leaves.
    column_->addWidget(body_, 1);
}

}  // namespace tolvex
