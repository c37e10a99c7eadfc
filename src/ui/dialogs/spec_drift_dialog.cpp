/*
 * Compares a collection with an OpenAPI file the user picks, shows the differences and adds the
 * chosen missing endpoints to the collection. showSpecDriftDialog() reads the file, computes the
 * drift and waits for the dialog, while SpecDriftBody lists the drift and keeps one flag per
 * missing endpoint. The flags, the checkboxes and drift.missing share one index, so the body hands
 * back positions and the function looks them up in the same drift. The view and the collection may
 * disappear during a wait, so the first is held by a QPointer and the second is found again by its
 * id.
 */
#include "ui/dialogs/spec_drift_dialog.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

#include "platform/native_dialogs.h"
#include "state/app_state.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/tap_surface.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// A missing endpoint's row: a click anywhere toggles its selection.
class DriftMissingRow : public TapSurface {
public:
    // The toggle function must not be empty, because tapped() calls it without a test.
    DriftMissingRow(std::function<void()> toggle, QWidget* parent) : TapSurface(parent), toggle_(std::move(toggle)) {
        setObjectName(QStringLiteral("driftMissingRow"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void tapped() override { toggle_(); }
    void paintEvent(QPaintEvent*) override {
        // Nothing is painted unless the pointer is over the row, so the background behind it shows
        // through.
        if (!hovered()) return;
        QPainter p(this);
        p.fillRect(rect(), Vx::of(this).hover);
    }

private:
    std::function<void()> toggle_;
};

// Sizes the list between its content and a cap. With a cap of 260, content 90 high gives a minimum
// of 90, while content 900 high gives 260 and scrolls. The size hint is read once, so the rows
// must already be in the content. The scroll area takes ownership of the content.
QScrollArea* driftList(QWidget* content, int maxHeight, QWidget* parent) {
    auto* scroll = verticalScroll(parent);
    scroll->setWidget(content);
    scroll->setMaximumHeight(maxHeight);
    scroll->setMinimumHeight(std::min(maxHeight, content->sizeHint().height()));
    return scroll;
}

QLabel* driftSection(const QString& text, QWidget* parent) {
    const TextStyle eyebrow = dsEyebrow(parent);
    auto* label = styledLabel(text.toUpper(), eyebrow.font, eyebrow.color, parent);
    label->setObjectName(QStringLiteral("driftSection"));
    label->setContentsMargins(0, 10, 0, 4);
    return label;
}

// The small minimum width lets a long path shrink and end in an ellipsis instead of forcing the
// row wider. The colour is passed as a function of the widget, not as a fixed value.
ElidedLine* driftMono(const QString& text, bool muted, QWidget* parent) {
    const QFont font = monoStyle(parent, std::nullopt, 12).font;
    auto* line = new ElidedLine(font, [muted](const QWidget* w) { return muted ? Vx::of(w).textMuted : Vx::of(w).text; },
                                Qt::ElideRight, parent);
    line->setText(text);
    line->setFixedHeight(QFontMetrics(font).height() + 2);
    line->setMinimumWidth(40);
    return line;
}

}  // namespace

// Builds all widgets once from the drift and does not keep a reference to it: the rows copy their
// texts and the callbacks hold only indexes. The caller must keep the drift to turn those indexes
// back into endpoints.
SpecDriftBody::SpecDriftBody(const SpecDrift& drift, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("specDriftBody"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    // With 12 endpoints declared and 9 covered this reads "The spec declares 12 endpoints; the
    // collection covers 9."
    summary_ = tr2(this, "The spec declares ", "La spec declara ") + QString::number(drift.total) +
               tr2(this, " endpoints; the collection covers ", " endpoints; la colección cubre ") +
               QString::number(drift.covered) + QStringLiteral(".");
    auto* summary = styledLabel(summary_, uiFont(13), Vx::of(this).text, this);
    summary->setObjectName(QStringLiteral("driftSummary"));
    summary->setWordWrap(true);
    col->addWidget(summary);

    if (drift.clean()) {
        upToDate_ = new QWidget(this);
        upToDate_->setObjectName(QStringLiteral("driftUpToDate"));
        auto* line = new QHBoxLayout(upToDate_);
        line->setContentsMargins(0, 8, 0, 0);
        line->setSpacing(6);
        line->addWidget(glyphLabel(VxIcons::checkmark_seal_fill(), 16, QColor::fromRgba(kFixedGreen), upToDate_));
        line->addWidget(styledLabel(tr2(this, "The collection is up to date with the spec. ✓",
                                        "La colección está al día con la spec. ✓"),
                                    uiFont(13), Vx::of(this).text, upToDate_),
                        1);
        col->addWidget(upToDate_);
    }

    if (!drift.missing.empty()) {
        QWidget* content = nullptr;
        QVBoxLayout* rows = startSection(tr2(this, "Missing from the collection (", "Faltan en la colección ("),
                                         static_cast<int>(drift.missing.size()), content);
        // All missing endpoints start selected, matching the true passed to each checkbox below.
        // The flags are set before the first checkbox exists, so a callback finds its entry.
        // Without missing endpoints the vector stays empty and the count is 0.
        selected_.assign(drift.missing.size(), true);
        for (size_t i = 0; i < drift.missing.size(); ++i) {
            const SpecEndpoint& e = drift.missing[i];
            const int index = static_cast<int>(i);
            // There are two ways to change a flag: a click on the row passes just the index to be
            // toggled, while the checkbox passes its new state. Capturing this is fine because the
            // rows are destroyed with the body.
            auto* row = new DriftMissingRow([this, index] { toggle(index); }, content);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(6, 4, 6, 4);
            line->setSpacing(8);
            auto* check = new DsCheckbox(true, [this, index](bool on) { setSelected(index, on); }, 16, false, row);
            checks_.push_back(check);
            line->addWidget(check);
            auto* badge = new MethodBadge(QString::fromStdString(e.method), 11, row);
            // A fixed badge width makes the paths start at the same column.
            badge->setFixedWidth(52);
            line->addWidget(badge);
            line->addWidget(driftMono(QString::fromStdString(e.path), false, row), 1);
            if (e.folder && !e.folder->empty()) {
                auto* folder = styledLabel(QString::fromStdString(*e.folder), uiFont(11), Vx::of(this).textMuted, row);
                line->addWidget(folder);
            }
            rows->addWidget(row);
        }
        rows->addStretch(1);
        // This comes after the loop because driftList() measures the finished rows. Without a
        // parent the body itself is used to work out the height.
        col->addWidget(driftList(content, dialogH(parent ? parent : this, 260), this));
    }

    if (!drift.extra.empty()) {
        QWidget* content = nullptr;
        QVBoxLayout* rows =
            startSection(tr2(this, "In the collection but not in the spec (", "En la colección pero no en la spec ("),
                         static_cast<int>(drift.extra.size()), content);
        // Extra requests are only listed: they have no checkbox and no part in the selection, so
        // the dialog leaves them in the collection.
        for (const ExtraRequest& r : drift.extra) {
            auto* row = new QWidget(content);
            row->setObjectName(QStringLiteral("driftExtraRow"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(6, 4, 6, 4);
            line->setSpacing(8);
            auto* badge = new MethodBadge(QString::fromStdString(r.method), 11, row);
            badge->setFixedWidth(52);
            line->addWidget(badge);
            std::string text = r.path;
            // The folder joins the path in one line, such as "/users · Admin", so both are
            // shortened together when space runs out.
            if (!r.folder.empty()) text += " · " + r.folder;
            line->addWidget(driftMono(QString::fromStdString(text), true, row), 1);
            rows->addWidget(row);
            ++extraRows_;
        }
        rows->addStretch(1);
        col->addWidget(driftList(content, dialogH(parent ? parent : this, 140), this));
    }
}

// Adds the heading at once but leaves the new content without a parent; the caller fills it and
// must then place it through driftList(). The title arrives with an open bracket, so "Missing from
// the collection (" and 3 end in "(3)". The body's layout must already exist.
QVBoxLayout* SpecDriftBody::startSection(const QString& title, int count, QWidget*& content) {
    const QString label = title + QString::number(count) + QStringLiteral(")");
    sections_ << label.toUpper();
    layout()->addWidget(driftSection(label, this));
    content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    return rows;
}

// An index out of range is ignored. The flag and the checkbox are updated before the signal,
// because its listener reads the new count straight away. The signal is sent even if the value was
// already the same.
void SpecDriftBody::setSelected(int i, bool on) {
    if (i < 0 || i >= static_cast<int>(selected_.size())) return;
    selected_[static_cast<size_t>(i)] = on;
    checks_[static_cast<size_t>(i)]->setValue(on);
    Q_EMIT selectionChanged();
}

int SpecDriftBody::selectedCount() const { return static_cast<int>(std::count(selected_.begin(), selected_.end(), true)); }

// Returns positions in drift.missing in ascending order: flags true, false, true give 0 and 2.
std::vector<int> SpecDriftBody::selection() const {
    std::vector<int> out;
    for (size_t i = 0; i < selected_.size(); ++i)
        if (selected_[i]) out.push_back(static_cast<int>(i));
    return out;
}

// The number is counted on each call, so the button must ask for the label again after a change.
QString SpecDriftBody::createLabel() const {
    return tr2(this, "Create selected (", "Crear seleccionadas (") + QString::number(selectedCount()) +
           QStringLiteral(")");
}

// The id is taken by value because the caller's string may be gone after the first wait. The state
// is held by reference and must outlive the dialog.
QCoro::Task<void> showSpecDriftDialog(QWidget* context, AppState& state, std::string collectionId) {
    QPointer<QWidget> view(context);
    const QString title = QStringLiteral("Drift vs OpenAPI");
    std::optional<std::string> path = co_await NativeDialogs::pickFile(title.toStdString());
    // A cancelled pick, or a view that was closed or hidden meanwhile, ends the flow without a
    // message.
    if (!path || !view || !view->isVisible()) co_return;
    QFile file(QString::fromStdString(*path));
    if (!file.open(QIODevice::ReadOnly)) {
        toast(view, file.errorString());
        co_return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it managed to read even after a failure, so the error is tested
    // separately; a truncated spec could otherwise be compared as if it were whole.
    if (file.error() != QFileDevice::NoError) {
        toast(view, file.errorString());
        co_return;
    }
    file.close();
    // The pointer is used only up to the comparison, with no wait in between, so the collection
    // cannot be swapped out by other work on this thread.
    const Collection* compared = state.collectionById(collectionId);
    if (!compared) co_return;
    std::optional<SpecDrift> drift = computeSpecDrift(*compared, bytes.toStdString());
    if (!drift) {
        if (view)
            toast(view, tr2(view, "The file doesn't look like a valid OpenAPI/Swagger spec (JSON or YAML).",
                            "El archivo no parece una spec OpenAPI/Swagger válida (JSON o YAML)."));
        co_return;
    }

    auto* body = new SpecDriftBody(*drift, view);
    // The buttons are made before the dialog, so they reach it through this shared pointer, filled
    // in below.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    std::vector<QWidget*> actions;
    auto* close = new DsButton(tr2(view, "Close", "Cerrar"), [holder] { if (*holder) (*holder)->finish(); },
                               {.variant = DsButtonVariant::secondary, .height = 34});
    close->setObjectName(QStringLiteral("driftClose"));
    actions.push_back(close);
    // The selection is copied when the dialog finishes: the body goes with it.
    auto chosen = std::make_shared<std::vector<int>>();
    // The create button exists only when something is missing. As all rows start selected, it
    // begins with an action.
    if (!drift->missing.empty()) {
        // With nothing selected the button has no action, which draws it disabled.
        auto createAction = [holder, body, chosen] {
            *chosen = body->selection();
            // The selection is stored before this call, and the word "create" is what tells the
            // waiting code below that the user chose to create.
            if (*holder) (*holder)->finish(QStringLiteral("create"));
        };
        auto* create = new DsButton(body->createLabel(), createAction, {.variant = DsButtonVariant::primary, .height = 34});
        create->setObjectName(QStringLiteral("driftCreate"));
        // Using the button as the context object ends the connection when the button is destroyed,
        // so the captured pointer to it is not used after that.
        QObject::connect(body, &SpecDriftBody::selectionChanged, create, [body, create, createAction] {
            create->setLabel(body->createLabel());
            create->setAction(body->selectedCount() > 0 ? DsAction(createAction) : DsAction());
        });
        actions.push_back(create);
    }
    auto* dialog = new DsDialog(title, body, actions,
                                {.icon = VxIcons::arrow_2_squarepath(), .maxWidth = 560, .scrollable = true});
    dialog->setObjectName(QStringLiteral("specDriftDialog"));
    *holder = dialog;
    const QVariant result = co_await execDialog(view, dialog);
    // Closing in another way gives a different result and leaves the copied selection empty, so
    // nothing is changed.
    if (result.toString() != QStringLiteral("create") || chosen->empty()) co_return;

    // The collection is looked up again because it may have been removed or moved in memory while
    // the dialog was open; the earlier pointer must not be reused.
    Collection* target = state.collectionById(collectionId);
    if (!target) co_return;
    std::vector<SpecEndpoint> endpoints;
    // The drift lives in this coroutine and has not changed since the body was built, so the
    // positions still fit: 0 and 2 pick the first and third missing endpoints.
    for (int i : *chosen) endpoints.push_back(drift->missing[static_cast<size_t>(i)]);
    // Memory changes only once the write went through.
    std::vector<Item> before = target->items;
    // This edits the collection in place, which is why its items are copied first and put back if
    // saving fails. There is no wait between the edit and the save, so other work on this thread
    // does not see the unsaved state.
    const int added = applySpecDrift(*target, endpoints);
    if (Status st = state.saveCollection(*target); !st) {
        target->items = std::move(before);
        if (view) toast(view, QString::fromStdString(st.error()));
        co_return;
    }
    // The toast reports the number returned by applySpecDrift(), not the number of rows selected.
    // If the view has gone, the saved requests remain and only the message is skipped.
    if (view)
        toast(view, QString::number(added) +
                        tr2(view, " request(s) created from the spec", " request(s) creadas desde la spec"));
}

}  // namespace tolvex
