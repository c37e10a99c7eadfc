/*
 * Shows a catalogue of icon slots against a folder of SVG drawings and lets the user fill, empty,
 * build and apply that folder. The chosen template decides the target folder, and the search text
 * and filter decide which slots are listed. Nearly every action changes that state or the files
 * and then calls refresh(), which rebuilds the rows, the count and the button states from scratch.
 * Actions that wait for a picker, a confirmation or a build check afterwards that the body still
 * exists. showIconStudio() finds a valid repository root, reads the catalogue and assembles the
 * dialog, calling attach() once the dialog and its buttons exist.
 */
#include "ui/dialogs/icon_studio.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QPainter>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "platform/native_dialogs.h"
#include "services/storage/app_config.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/icons/vx_icons_user.h"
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

namespace tolvex {

namespace {

// A slot's drawing from the template folder, tinted with one colour. Qt's SVG image reader
// draws it (a plugin loaded the first time one is shown), so the SVG library is not loaded
// with the program.
class StudioSvg : public QWidget {
public:
    StudioSvg(const QString& file, QWidget* parent) : QWidget(parent), file_(file) { setFixedSize(18, 18); }

protected:
    // Works in two stages: the file is read into a cached, untinted image, then a copy is tinted
    // on each paint. A change of text colour therefore needs no new read of the file.
    void paintEvent(QPaintEvent*) override {
        const qreal dpr = devicePixelRatioF();
        const QSize pixels = size() * dpr;
        // The cache is kept in device pixels: 18 by 18 at a ratio of 2 is 36 by 36. Moving to a
        // screen with another ratio changes that size and draws the file again.
        if (drawing_.isNull() || drawing_.size() != pixels) {
            QImageReader reader(file_, "svg");
            reader.setScaledSize(pixels);
            drawing_ = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // An unreadable file leaves the widget blank, and the next paint tries again.
            if (drawing_.isNull()) return;
        }
        // The image data is shared until it is changed, so tinting this copy leaves drawing_ as it
        // was.
        QImage img = drawing_;
        img.setDevicePixelRatio(dpr);
        {
            // The inner block ends this painter before the image is drawn onto the widget.
            QPainter ip(&img);
            // SourceIn keeps the drawing's alpha and replaces its colours, so the fill shows only
            // where the SVG has ink.
            ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
            ip.fillRect(QRectF(QPointF(0, 0), QSizeF(size())), Vx::of(this).text);
        }
        QPainter p(this);
        p.drawImage(QPointF(0, 0), img);
    }

private:
    QString file_;
    QImage drawing_;  // the untinted drawing at the size last shown
};

}  // namespace

// Builds the controls from the initial template and filter, and calls refresh() last because that
// touches most of them. The Apply and Build buttons are still null at that point and arrive with
// attach().
IconStudioBody::IconStudioBody(QString root, std::vector<IconStudioSlot> slots, QWidget* parent)
    : QWidget(parent), root_(std::move(root)), slots_(std::move(slots)) {
    setObjectName(QStringLiteral("iconStudioBody"));
    setAcceptDrops(true);
    const int windowH = parent && parent->window() ? parent->window()->height() : 760;
    // Leaves 140 pixels of the window free, within 200 to 620: a window 700 high gives 560, one
    // 300 high gives 200, and the fallback of 760 gives 620.
    setFixedHeight(std::max(200, std::min(620, windowH - 140)));
    const Vx vx = Vx::of(parent);
    auto t = [parent](const char* en, const char* es) { return tr2(parent, en, es); };
    QPointer<IconStudioBody> self(this);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    std::vector<DsDropdownItem<QString>> templates = {
        {QStringLiteral("sf"), QStringLiteral("SF Symbols (repo)"), std::nullopt},
        {QStringLiteral("material"), QStringLiteral("Material Symbols (repo)"), std::nullopt},
        {QStringLiteral("user"), t("Custom folder…", "Carpeta personalizada…"), std::nullopt}};
    // The dropdown's callback cannot wait for a coroutine, so the choice is spawned to run on its
    // own.
    auto* picker = new DsDropdown<QString>(template_, templates, [self](const QString& id) {
        if (self) spawn(self->chooseTemplate(id), "icon studio template");
    }, 32, false, this);
    templatePicker_ = picker;
    top->addWidget(picker);
    dir_ = new ElidedLine(monoStyle(this, std::nullopt, 11).font, [](const QWidget* w) { return Vx::of(w).textMuted; },
                          Qt::ElideMiddle, this);
    dir_->setObjectName(QStringLiteral("iconStudioDir"));
    top->addWidget(dir_, 1);
    count_ = styledLabel({}, uiFont(12, 600), vx.textMuted, this);
    count_->setObjectName(QStringLiteral("iconStudioCount"));
    top->addWidget(count_);
    col->addLayout(top);

    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(6);
    searchField_ = new QLineEdit(this);
    searchField_->setPlaceholderText(t("Filter by slot, SF or Lucide…", "Filtrar por slot, SF o Lucide…"));
    searchField_->setMinimumHeight(30);
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) { setSearch(text); });
    filterRow->addWidget(searchField_, 1);
    // Clearing the field resets the search through textChanged; setFilter() then resets the filter
    // and moves the segmented control with it.
    clear_ = new DsIconButton(VxIcons::xmark_circle(), [this] {
        searchField_->clear();
        setFilter(QStringLiteral("todos"));
    }, {.tooltip = t("Clear filters", "Limpiar filtros")}, this);
    filterRow->addWidget(clear_);
    col->addLayout(filterRow);
    // The ids are the values kept in filter_ and passed to iconSlotPasses(); the translated texts
    // are only labels.
    auto* segments = new DsSegmented<QString>(
        {{QStringLiteral("todos"), t("All", "Todos"), std::nullopt},
         {QStringLiteral("cubiertos"), t("Covered", "Cubiertos"), std::nullopt},
         {QStringLiteral("pendientes"), t("Pending", "Pendientes"), std::nullopt},
         {QStringLiteral("nota"), t("With note", "Con nota"), std::nullopt}},
        filter_, [self](const QString& f) { if (self) self->setFilter(f); }, 30, this);
    filterPicker_ = segments;
    col->addWidget(segments);

    auto* frame = new DsFramedBox(8, this);
    auto* frameCol = new QVBoxLayout(frame);
    frameCol->setContentsMargins(1, 1, 1, 1);
    auto* scroll = verticalScroll(frame);
    auto* list = new QWidget;
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(8, 4, 8, 4);
    rows_->setSpacing(0);
    scroll->setWidget(list);
    frameCol->addWidget(scroll);
    col->addWidget(frame, 1);
    auto* hint = styledLabel(t("Drop SVG files: matched by slot, SF Symbol or Lucide name",
                              "Arrastra SVGs sueltos: se casan por nombre de slot, de SF Symbol o de Lucide"),
                            uiFont(11), vx.textMuted, this);
    hint->setWordWrap(true);
    col->addWidget(hint);
    outputBox_ = new QPlainTextEdit(this);
    outputBox_->setObjectName(QStringLiteral("iconStudioOutput"));
    outputBox_->setReadOnly(true);
    outputBox_->setFont(monoStyle(this, std::nullopt, 11).font);
    outputBox_->setMaximumHeight(140);
    outputBox_->hide();
    col->addWidget(outputBox_);
    refresh();
}

// Hands over the dialog's buttons after construction. The refresh brings them in line at once, so
// Apply starts hidden when there is nothing to apply.
void IconStudioBody::attach(DsDialog* dialog, DsButton* apply, DsButton* build) {
    dialog_ = dialog;
    apply_ = apply;
    build_ = build;
    refresh();
}

// Apply depends on the text of the last build as well as on the folder. build() empties that text
// when it starts, which withdraws the offer until the new output is in.
bool IconStudioBody::offersApply() const {
    return template_ == QLatin1String("user") && !custom_.isEmpty() && output_.contains(QStringLiteral("slots"));
}

QStringList IconStudioBody::listedSlots() const { return listed_; }

QString IconStudioBody::coverageText() const { return count_->text(); }

// Trimmed, so a search of blanks counts as no search.
void IconStudioBody::setSearch(const QString& text) {
    search_ = text.trimmed();
    refresh();
}

// Also moves the segmented control, because the clear button comes through here without touching
// it. The cast holds because the constructor stores exactly this type in filterPicker_.
void IconStudioBody::setFilter(const QString& filter) {
    filter_ = filter;
    static_cast<DsSegmented<QString>*>(filterPicker_)->setValue(filter);
    refresh();
}

// The id is taken by value so that it survives the wait for the folder picker. State changes only
// once a folder is known: custom_ first, then template_, then the refresh that reads both.
QCoro::Task<void> IconStudioBody::chooseTemplate(QString id) {
    QPointer<IconStudioBody> self(this);
    if (id == QLatin1String("user")) {
        const std::string prompt = tr2(this, "Custom folder…", "Carpeta personalizada…").toStdString();
        const std::optional<std::string> folder = co_await NativeDialogs::pickFolder(prompt);
        if (!self) co_return;
        if (!folder) {
            // Cancelled: the previous template stays, also in the dropdown.
            static_cast<DsDropdown<QString>*>(templatePicker_)->setValue(template_);
            co_return;
        }
        custom_ = QString::fromStdString(*folder);
    }
    template_ = id;
    static_cast<DsDropdown<QString>*>(templatePicker_)->setValue(template_);
    refresh();
}

QCoro::Task<void> IconStudioBody::assign(QString slot) {
    QPointer<IconStudioBody> self(this);
    // Fixed before the picker opens: the drawing goes to the folder shown at that moment, even if
    // the template is switched while waiting.
    const QString dir = targetDir();
    if (dir.isEmpty()) co_return;
    const std::string prompt = QString(tr2(this, "SVG for ", "SVG para ") + slot).toStdString();
    const std::optional<std::string> file = co_await NativeDialogs::pickFile(prompt);
    if (!self || !file) co_return;
    const QString path = QString::fromStdString(*file);
    // The extension is compared without regard to case, so "Close.SVG" is accepted. Other files
    // are ignored without a message.
    if (!path.toLower().endsWith(QStringLiteral(".svg"))) co_return;
    const Status copied = assignIconSvg(dir, slot, path);
    if (!copied) report(QString::fromStdString(copied.error()));
    refresh();
}

QCoro::Task<void> IconStudioBody::remove(QString slot) {
    QPointer<IconStudioBody> self(this);
    // Read once, so the folder named in the question is the one deleted from.
    const QString dir = targetDir();
    if (dir.isEmpty()) co_return;
    // Removing deletes a drawing the user may have no other copy of: ask first.
    const bool sure = co_await confirmDialog(
        this, tr2(this, "Delete the drawing of ", "¿Borrar el dibujo de ") + slot + tr2(this, " from ", " de ") + dir +
                  QStringLiteral("?"),
        tr2(this, "Remove SVG", "Quitar SVG"));
    if (!self || !sure) co_return;
    const Status removed = removeIconSvg(dir, slot);
    if (!removed) report(QString::fromStdString(removed.error()));
    refresh();
}

// Does nothing without a target folder. The list is refreshed before the result is told; two
// matches with a and b left over read "2 assigned · unmatched: a, b", with any errors added after
// that.
void IconStudioBody::drop(const QStringList& paths) {
    const QString dir = targetDir();
    if (dir.isEmpty()) return;
    const IconDropOutcome outcome = dropIconSvgs(dir, slots_, paths);
    refresh();
    QString text = QString::number(outcome.assigned) + tr2(this, " assigned · unmatched: ", " asignados · sin match: ") +
                   outcome.unmatched.join(QStringLiteral(", "));
    if (!outcome.errors.isEmpty()) text += QStringLiteral(" · ") + outcome.errors.join(QStringLiteral(" · "));
    toast(this, text);
}

QCoro::Task<void> IconStudioBody::build() {
    // Refuses a second build while one runs. The flag is set before the first wait, so a second
    // click finds it already set.
    if (building_ || targetDir().isEmpty()) co_return;
    QPointer<IconStudioBody> self(this);
    building_ = true;
    output_.clear();
    refresh();
    // Kept because the user may switch template during the build, and the closing note must match
    // the one that was built.
    const QString templateId = template_;
    const QStringList args = iconBuildArguments(template_, custom_);
    const IconBuildOutcome outcome = co_await runIconBuild(root_, args);
    // A build that ends after the studio closed is dropped.
    if (!self) co_return;
    output_ = outcome.output;
    // The note is for the repository's own templates, whose font needs a new build of the program.
    // A custom folder can be applied directly through applyNow() instead.
    if (outcome.started && outcome.exitCode == 0 && templateId != QLatin1String("user"))
        output_ += tr2(this,
                       "\n\nFont built. Build Tolvex again to choose it under Appearance → Icons.",
                       "\n\nFont generada. Vuelve a compilar Tolvex para elegirla en Apariencia → Iconos.");
    // Reached whether the build succeeded, failed or did not start, so the button leaves its
    // loading state and whatever output there is gets shown.
    building_ = false;
    refresh();
}

// Checks offersApply() itself as well, so calling it without the button obeys the same conditions.
// The folder is copied before the wait, so the stored setting and the active icons come from the
// same place even if custom_ changes meanwhile.
QCoro::Task<void> IconStudioBody::applyNow() {
    if (!offersApply()) co_return;
    QPointer<IconStudioBody> self(this);
    const std::string folder = custom_.toStdString();
    IconTemplatePtr loaded = co_await cargarPlantillaUsuario(folder);
    // A template that cannot be loaded changes nothing and says nothing.
    if (!loaded || !self) co_return;
    AppConfig::setIconTemplate(userTemplateId(folder));
    VxIcons::usar(std::move(loaded));
    toast(this, tr2(this, "Template applied", "Plantilla aplicada"));
}

void IconStudioBody::report(const QString& error) { toast(this, error); }

// Any URL is enough to accept the drag; dropEvent() then keeps only local files.
void IconStudioBody::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void IconStudioBody::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    event->acceptProposedAction();
    drop(paths);
}

// Rebuilds everything visible from the current state, asking anew whether each slot is covered.
// Callers change state or files first and call this afterwards.
void IconStudioBody::refresh() {
    const QString dir = targetDir();
    dir_->setText(dir);
    int covered = 0;
    clearLayout(rows_);
    listed_.clear();
    for (const IconStudioSlot& slot : slots_) {
        const bool isCovered = iconSlotCovered(dir, slot.name);
        // Counted before the filter, so the total describes the whole catalogue: with 40 slots, 25
        // covered and a search that leaves 3, the list has 3 rows and the count says "25 / 40".
        covered += isCovered;
        if (!iconSlotPasses(slot, search_, filter_, isCovered)) continue;
        listed_ << slot.name;
        rows_->addWidget(slotRow(slot, isCovered));
    }
    // Keeps a short list at the top instead of spreading its rows over the height.
    rows_->addStretch(1);
    const int total = static_cast<int>(slots_.size());
    count_->setText(QString::number(covered) + QStringLiteral(" / ") + QString::number(total));
    QPalette pal = count_->palette();
    // An empty catalogue also has covered equal to total, so the second test keeps "0 / 0" from
    // turning green.
    pal.setColor(QPalette::WindowText,
                 covered == total && total > 0 ? QColor::fromRgba(kFixedGreen) : Vx::of(this).textMuted);
    count_->setPalette(pal);
    clear_->setEnabled(!search_.isEmpty() || filter_ != QLatin1String("todos"));
    outputBox_->setVisible(!output_.isEmpty());
    // Setting the text resets the scroll position and selection, so it is set only when it
    // differs.
    if (outputBox_->toPlainText() != output_) outputBox_->setPlainText(output_);
    // Both buttons are null until attach(), and the constructor already refreshes before that.
    if (apply_) apply_->setVisible(offersApply());
    if (build_) build_->setLoading(building_);
    if (build_) build_->setEnabled(!dir.isEmpty());
}

// Builds one row under the list widget, 46 high with a description line and 34 without. The
// coverage is passed in, so the row and the count rest on the same answer.
QWidget* IconStudioBody::slotRow(const IconStudioSlot& slot, bool covered) {
    QWidget* list = rows_->parentWidget();
    const Vx vx = Vx::of(this);
    const bool second = !slot.que.isEmpty() || !slot.donde.isEmpty();
    auto* row = new QWidget(list);
    row->setObjectName(QStringLiteral("iconStudioSlot"));
    row->setFixedHeight(second ? 46 : 34);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    // A slot the icon set does not know gets an empty space of the same width, which keeps the
    // names aligned.
    if (VxIcons::slot(slot.name))
        h->addWidget(glyphLabel(VxIcons::builtinFallback(slot.name), 16, vx.text, row));
    else
        h->addSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* names = new QHBoxLayout;
    names->setSpacing(6);
    names->addWidget(styledLabel(slot.name, monoStyle(this, std::nullopt, 12).font, vx.text, row));
    // The custom folder shows the SF name too; only the Material template shows the Material one.
    const QString other = template_ == QLatin1String("material") ? slot.material : slot.sf;
    names->addWidget(styledLabel(other, uiFont(11.5), vx.textMuted, row), 1);
    if (!slot.px.isEmpty()) names->addWidget(styledLabel(slot.px + QStringLiteral(" px"), uiFont(11), vx.textFaint, row));
    texts->addLayout(names);
    if (second) {
        // With que "Close" and donde "tabs" and "menus" the line reads "Close — tabs · menus".
        QString line = slot.que;
        if (!slot.donde.isEmpty()) line += QStringLiteral(" — ") + slot.donde.join(QStringLiteral(" · "));
        auto* l = styledLabel(line, uiFont(11), vx.textMuted, row);
        // Lets a long description be cut off; otherwise the label would ask for the full width of
        // its text and widen the list.
        l->setMinimumWidth(20);
        texts->addWidget(l);
    }
    QStringList tip;
    if (!slot.que.isEmpty()) tip << slot.que;
    // Adds each place as its own entry, so the tooltip shows one per line.
    tip << slot.donde;
    if (!slot.px.isEmpty()) tip << QStringLiteral("Se pinta a ") + slot.px + QStringLiteral(" px");
    QString sf = QStringLiteral("SF: ") + slot.sf;
    if (!slot.material.isEmpty()) sf += QStringLiteral(" · Material: ") + slot.material;
    tip << sf;
    row->setToolTip(tip.join(QLatin1Char('\n')));
    h->addLayout(texts, 1);
    if (slot.nota) {
        auto* mark = glyphLabel(VxIcons::exclamationmark_triangle_fill(), 14, QColor::fromRgba(kFixedAmber), row);
        mark->setToolTip(*slot.nota);
        h->addWidget(mark);
    }
    QPointer<IconStudioBody> self(this);
    // A copy for the button callbacks. remove() and assign() take the name by value in turn,
    // because the refresh they end with rebuilds the rows, including the button that started them.
    const QString name = slot.name;
    if (covered) {
        // If the file cannot be resolved only the preview is left out; the check mark and the
        // delete button still appear.
        if (const Result<QString> file = iconSlotFile(targetDir(), slot.name)) h->addWidget(new StudioSvg(*file, row));
        h->addWidget(glyphLabel(VxIcons::checkmark(), 14, QColor::fromRgba(kFixedGreen), row));
        h->addWidget(new DsIconButton(VxIcons::trash(), [self, name]() -> QCoro::Task<void> {
            if (self) co_await self->remove(name);
        }, {.tooltip = tr2(this, "Remove SVG", "Quitar SVG")}, row));
    } else {
        h->addWidget(new DsIconButton(VxIcons::add(), [self, name]() -> QCoro::Task<void> {
            if (self) co_await self->assign(name);
        }, {.tooltip = tr2(this, "Assign SVG", "Asignar SVG")}, row));
    }
    return row;
}

// Returns early, without a dialog, when the picker is cancelled, the root is not valid or the
// catalogue cannot be read. The last two are told in a toast.
QCoro::Task<void> showIconStudio(QWidget* context) {
    QPointer<QWidget> view(context);
    QString root = QString::fromStdString(AppConfig::iconStudioRepo());
    if (!iconStudioRepoValid(root)) {
        const QString prompt = tr2(context, "Choose the Tolvex repo root (must contain assets/icons/plantilla.json)",
                                   "Elige la raíz del repo de Tolvex (debe contener assets/icons/plantilla.json)");
        const std::optional<std::string> chosen = co_await NativeDialogs::pickFolder(prompt.toStdString());
        if (!chosen || !view) co_return;
        root = QString::fromStdString(*chosen);
        if (!iconStudioRepoValid(root)) {
            // The picker's prompt already says what the folder must contain, so it serves as the
            // error text too.
            toast(view, prompt);
            co_return;
        }
        // Stored only after passing the check, so a wrong choice does not replace the setting.
        AppConfig::setIconStudioRepo(root.toStdString());
    }
    if (!view) co_return;
    Result<std::vector<IconStudioSlot>> slots = readIconCatalogue(root);
    if (!slots) {
        toast(view, QString::fromStdString(slots.error()));
        co_return;
    }
    auto* body = new IconStudioBody(root, std::move(*slots), view);
    // The body belongs to the dialog's content, and its buttons may be pressed as it goes away, so
    // they reach it through a guarded pointer.
    QPointer<IconStudioBody> guard(body);
    auto holder = std::make_shared<QPointer<DsDialog>>();
    using V = DsButtonVariant;
    auto* apply = new DsButton(tr2(view, "Apply template now", "Aplicar plantilla ahora"),
                               [guard]() -> QCoro::Task<void> {
                                   if (guard) co_await guard->applyNow();
                               }, {.variant = V::secondary});
    apply->setObjectName(QStringLiteral("iconStudioApply"));
    auto* close = new DsButton(tr2(view, "Close", "Cerrar"), [holder] { if (*holder) (*holder)->finish(); },
                               {.variant = V::secondary});
    auto* build = new DsButton(tr2(view, "Build font", "Generar font"), [guard]() -> QCoro::Task<void> {
        if (guard) co_await guard->build();
    }, {.variant = V::primary});
    build->setObjectName(QStringLiteral("iconStudioBuild"));
    auto* dialog = new DsDialog(tr2(view, "Icon studio", "Estudio de iconos"), body, {apply, close, build},
                                DsDialog::Options{.icon = VxIcons::paintbrush(), .maxWidth = 620});
    dialog->setObjectName(QStringLiteral("iconStudioDialog"));
    *holder = dialog;
    // Comes before the dialog is shown, so the buttons already have their right state when they
    // first appear.
    body->attach(dialog, apply, build);
    // The result is ignored: assigning, removing, building and applying take effect as they
    // happen, so closing has nothing to save.
    QCoro::Task<QVariant> shown = execDialog(view, dialog);
    co_await std::move(shown);
}

}  // namespace tolvex
