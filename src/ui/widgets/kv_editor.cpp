/*
 * Keeps a column of row widgets in step with a list of items that the caller owns. A row holds an
 * index instead of a copy, so its edits go straight into that list through `item()`. After an edit
 * the controls that depend on the item are refreshed, then `KvEditor::changed()` takes a snapshot
 * of the list and calls the owner. `sync()` compares the list with that snapshot and rebuilds the
 * rows when something else has altered it. Choosing a file and editing a description run as
 * coroutines that hold the row weakly, since it may be gone when they resume.
 */
#include "ui/widgets/kv_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/secrets_detect.h"
#include "core/spawn.h"
#include "platform/native_dialogs.h"
#include "ui/json/mono_style.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/kv_rows.h"
#include "ui/widgets/kv_suggest_field.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// The header and the rows both build their fixed columns from these widths, which keeps a label
// above its fields. A column that is added, moved or dropped has to change in both places.
constexpr int kEnableSlot = 34;
constexpr int kSecretSlot = 60;
constexpr int kDeleteSlot = 40;
constexpr int kFieldGap = 8;
constexpr int kHeaderHeight = 30;
constexpr int kRowPadding = 4;
constexpr int kFileButtonHeight = 34;
constexpr QRgb kAmber = 0xFFF59E0B;

// Columns that share the width by their stretch factor alone.
void shareWidth(QWidget* w) { w->setSizePolicy(QSizePolicy::Ignored, w->sizePolicy().verticalPolicy()); }

// The header label of a column: upper case, 10.5 px, weight 600, spaced, in the outline colour.
QWidget* headerLabel(const QString& text, QWidget* parent) {
    return new DsLabel(text.toUpper(), 10.5, 600, [](const QWidget* w) { return outlineOf(w); }, parent);
}

// A one-line field whose characters are masked (the value of a secret row).
QLineEdit* maskedField(const QString& text, const QString& hint, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    e->setEchoMode(QLineEdit::Password);
    e->setPlaceholderText(hint);
    e->setFrame(false);
    e->setFont(monoStyle(parent, std::nullopt, 12).font);
    e->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0px; }"));
    return e;
}

// Waits for the file dialog without keeping the row alive. The row may be removed or rebuilt
// meanwhile, so the pointer is tested again after `co_await`. When no path comes back the item
// keeps its old `src` and the owner is not called.
QCoro::Task<void> pickFileFor(QPointer<KvRow> row) {
    if (!row) co_return;
    const std::optional<std::string> path =
        co_await NativeDialogs::pickFile(tr2(row, "Choose file", "Elegir archivo").toStdString());
    if (!row || !path) co_return;
    row->item().src = *path;
    row->applied();
}

QCoro::Task<void> describeRow(QPointer<KvRow> row) {
    if (!row) co_return;
    // This reference is used just up to the wait. Afterwards the item is looked up again through
    // the row, because the list may have been reallocated or the row's index may have moved.
    const KeyValue& item = row->item();
    const QString key = QString::fromStdString(item.key);
    const QString title = key.isEmpty() ? tr2(row, "Description", "Descripción")
                                        : tr2(row, "Description for ", "Descripción de ") + QStringLiteral("\"") + key +
                                              QStringLiteral("\"");
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    auto* field = new QPlainTextEdit(QString::fromStdString(item.description), body);
    field->setObjectName(QStringLiteral("descriptionField"));
    field->setFont(uiFont(13));
    field->setPlaceholderText(tr2(row, "What's this field for?", "¿Para qué sirve este campo?"));
    field->setFixedHeight(QFontMetrics(field->font()).lineSpacing() * 3 + 16);
    col->addWidget(field);
    // The buttons must exist before the dialog that takes them, so their handlers capture this
    // variable by reference and read it on the click, once it has been set. It lives in the
    // coroutine's frame, which is kept across the `co_await` below.
    DsDialog* dialog = nullptr;
    auto* cancel = new DsButton(tr2(row, "Cancel", "Cancelar"), [&dialog] { dialog->finish(); },
                                {.variant = DsButtonVariant::secondary});
    auto* save = new DsButton(tr2(row, "Save", "Guardar"), [&dialog, field] { dialog->finish(field->toPlainText()); });
    save->setObjectName(QStringLiteral("descriptionSave"));
    dialog = new DsDialog(title, body, {cancel, save}, DsDialog::Options{.maxWidth = 440});
    dialog->setObjectName(QStringLiteral("descriptionDialog"));
    // The focus request waits for the event loop, by which time `execDialog` has been called. With
    // `field` as the context object the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    const QVariant result = co_await execDialog(row, dialog);
    // An invalid result means that nothing was saved. Saving an emptied field gives a valid, empty
    // string, so it clears the description instead of counting as a cancel.
    if (!row || !result.isValid()) co_return;
    row->item().description = result.toString().trimmed().toStdString();
    row->applied();
}

}  // namespace

// ---- CredentialWarnButton ----

CredentialWarnButton::CredentialWarnButton(std::function<void()> markSecret, QWidget* parent)
    : QWidget(parent), markSecret_(std::move(markSecret)) {
    setObjectName(QStringLiteral("credentialMark"));
    setFixedSize(kSlot, kSlot);
}

// A row that is already secret never gets the mark, which is why the mark goes away once its click
// has made the row secret.
bool CredentialWarnButton::applies(const std::string& key, const std::string& value, bool secret) {
    return !secret && looksLikeCredentialValue(key, value);
}

// Runs on each edit of the key or value, so it returns early while the answer stays the same.
// Cursor, tooltip and repaint are touched just when the mark appears or goes.
void CredentialWarnButton::follow(const std::string& key, const std::string& value, bool secret) {
    const bool show = applies(key, value, secret);
    if (show == shown_) return;
    shown_ = show;
    setCursor(show ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(show ? tr2(this,
                          "Looks like a plaintext credential: it would land in the team repo. Click to mark it as "
                          "Secret (the value stays on your machine).",
                          "Parece una credencial en claro: viajaría al repo del equipo. Clic para marcarla como "
                          "Secreto (el valor se queda en tu máquina).")
                    : QString());
    update();
}

// The widget keeps its place and still receives clicks while nothing is painted, so the click has
// to test `shown_` itself.
void CredentialWarnButton::click() {
    if (shown_ && markSecret_) markSecret_();
}

void CredentialWarnButton::paintEvent(QPaintEvent*) {
    if (!shown_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph is centred: in a slot of 26 a glyph of 15 starts at 5.5 on both axes.
    const double s = 15;
    paintGlyph(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), VxIcons::exclamationmark_triangle_fill(),
               QColor::fromRgba(kAmber));
}

// Acts on release, and just when the pointer is still inside, so a press can be called off by
// dragging away.
void CredentialWarnButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) click();
}

// ---- KvEditor ----

KvEditor::KvEditor(std::vector<KeyValue>& items, std::function<void()> onChanged, Options options, QWidget* parent)
    : QWidget(parent), items_(items), onChanged_(std::move(onChanged)), options_(std::move(options)) {
    setObjectName(QStringLiteral("kvEditor"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Form mode has no header, as its rows carry a type switch and a description button in place
    // of the description field.
    if (!options_.formMode) {
        header_ = new QWidget(this);
        header_->setObjectName(QStringLiteral("kvHeader"));
        header_->setFixedHeight(kHeaderHeight);
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(dsFixedColumn(nullptr, kEnableSlot, header_));
        // The text columns have the same stretch as in a row and split what the fixed parts leave.
        // At 700 px with both optional columns, 34 + 8 + 8 + 26 + 60 + 40 = 176 px are fixed and
        // each text column gets about 174 px.
        const auto column = [&](const QString& text) {
            QWidget* l = headerLabel(text, header_);
            shareWidth(l);
            row->addWidget(l, 3);
        };
        column(tr2(this, "Key", "Clave"));
        row->addSpacing(kFieldGap);
        column(tr2(this, "Value", "Valor"));
        row->addSpacing(kFieldGap);
        column(tr2(this, "Description", "Descripción"));
        if (options_.warnCredentials) row->addWidget(dsFixedColumn(nullptr, CredentialWarnButton::kSlot, header_));
        if (options_.secretColumn)
            row->addWidget(dsFixedColumn(headerLabel(tr2(this, "Secret", "Secreto"), header_), kSecretSlot, header_));
        row->addWidget(dsFixedColumn(nullptr, kDeleteSlot, header_));
        col->addWidget(header_);
    }
    auto* rowsHost = new QWidget(this);
    auto* rowsBox = new QVBoxLayout(rowsHost);
    rowsBox->setContentsMargins(0, 0, 0, 0);
    rowsBox->setSpacing(0);
    // `rows_` needs its layout before the `rebuild()` at the end of the constructor can append to
    // it.
    rows_ = RowViews<KvRow>(rowsBox);
    col->addWidget(rowsHost);
    col->addSpacing(4);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    auto* add = new DsButton(tr2(this, "Add", "Agregar"), [this] { addRow(); },
                             {.variant = DsButtonVariant::ghost, .icon = VxIcons::add(), .height = 30}, this);
    add->setObjectName(QStringLiteral("kvAdd"));
    auto* paste = new DsButton(tr2(this, "Paste in bulk", "Pegar en bloque"), [this] { pasteBulk(); },
                               {.variant = DsButtonVariant::ghost, .icon = VxIcons::paste(), .height = 30}, this);
    paste->setObjectName(QStringLiteral("kvPaste"));
    buttons->addWidget(add);
    buttons->addWidget(paste);
    buttons->addStretch(1);
    col->addLayout(buttons);
    rebuild();
}

// Drops the row widgets and makes a new one per item, so focus and caret position inside a row are
// lost. The editor's own edits avoid this and touch single rows.
void KvEditor::rebuild() {
    rows_.clear();
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) appendRowView(i);
    shownItems_ = items_;
}

void KvEditor::appendRowView(int index) { rows_.append(new KvRow(*this, index, this)); }

// Can also be called after the editor's own edits: `changed()` has updated the snapshot by then,
// the lists compare equal and the field being typed in is kept.
void KvEditor::sync() {
    if (items_ != shownItems_) rebuild();
}

void KvEditor::changed() {
    // The snapshot comes before the callback, so an owner that calls `sync()` from inside it finds
    // no difference and does not destroy the row whose edit is still being handled.
    shownItems_ = items_;
    if (onChanged_) onChanged_();
}

void KvEditor::addRow() {
    // The item goes in before its view, because the row's constructor reads it through `item()`,
    // where `at()` throws for an index past the end.
    items_.push_back(KeyValue{});
    appendRowView(static_cast<int>(items_.size()) - 1);
    changed();
}

void KvEditor::removeRow(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    // Erasing shifts the later items down by one: after removing index 1, the item that was at 2
    // is at 1. The view has to go at the same index so that the rows behind it match their items
    // again.
    items_.erase(items_.begin() + index);
    rows_.remove(index);
    changed();
}

int KvEditor::pasteText(const QString& text) {
    std::vector<KeyValue> rows = parseBulkRows(text);
    // Text made of blank and comment lines alone adds nothing, and the owner is not told of a
    // change.
    if (rows.empty()) return 0;
    for (KeyValue& r : rows) {
        items_.push_back(std::move(r));
        appendRowView(static_cast<int>(items_.size()) - 1);
    }
    // The owner is called once for the whole paste, however many rows it added.
    changed();
    // The elements were moved from, but the vector keeps its length, so this is still the number
    // of rows added.
    return static_cast<int>(rows.size());
}

void KvEditor::pasteBulk() {
    const QString text = QApplication::clipboard()->text();
    if (text.trimmed().isEmpty()) return;
    const int n = pasteText(text);
    if (n > 0) toast(this, QString::number(n) + tr2(this, " row(s) pasted", " fila(s) pegadas"));
}

// ---- KvRow ----

KvRow::KvRow(KvEditor& editor, int index, QWidget* parent) : QWidget(parent), editor_(editor), index_(index) {
    setObjectName(QStringLiteral("kvRow"));
    const KvEditor::Options& o = editor_.options_;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, kRowPadding, 0, kRowPadding);
    row->setSpacing(0);
    auto* box = new DsCheckbox(!item().disabled, [this](bool on) { setEnabledRow(on); }, 16);
    enable_ = box;
    row->addWidget(dsFixedColumn(box, kEnableSlot, this));

    const Vx vx = Vx::of(this);
    // The item is written first, since the mark and the owner both read it from the list. Editing
    // the key can change the mark too, because the credential check takes key and value together.
    const auto onKey = [this](const QString& t) {
        item().key = t.toStdString();
        followMark();
        editor_.changed();
    };
    if (o.keySuggestions.isEmpty()) {
        auto* f = new VarTextField(VarTextField::Inputs{.text = QString::fromStdString(item().key),
                                                        .onTextChange = onKey,
                                                        .hint = tr2(this, "Key", "Clave")},
                                   this);
        f->edit()->setMonoFont(12);
        f->edit()->setTextColour(vx.blue);
        key_ = f;
    } else {
        const QStringList names = o.keySuggestions;
        key_ = new SuggestField(SuggestField::Inputs{.text = QString::fromStdString(item().key),
                                                     .hint = tr2(this, "Key", "Clave"),
                                                     .suggestions =
                                                         [names](const QString& typed) {
                                                             return keySuggestionsFor(names, typed);
                                                         },
                                                     .onChanged = onKey,
                                                     .colour = vx.blue},
                                this);
    }
    key_->setObjectName(QStringLiteral("kvKey"));
    shareWidth(key_);
    // In form mode key and value share the free width 4 to 6, so of 500 px they get 200 and 300.
    row->addWidget(key_, o.formMode ? 4 : 3);
    row->addSpacing(kFieldGap);

    // The value sits in a slot of its own so that `buildValue()` can swap the field for another
    // kind without disturbing the order of the row's columns.
    valueSlot_ = new QWidget(this);
    auto* valueBox = new QHBoxLayout(valueSlot_);
    valueBox->setContentsMargins(0, 0, 0, 0);
    shareWidth(valueSlot_);
    row->addWidget(valueSlot_, o.formMode ? 6 : 3);

    if (!o.formMode) {
        row->addSpacing(kFieldGap);
        auto* d = new VarTextField(VarTextField::Inputs{.text = QString::fromStdString(item().description),
                                                        .onTextChange =
                                                            [this](const QString& t) {
                                                                item().description = t.toStdString();
                                                                editor_.changed();
                                                            },
                                                        .hint = tr2(this, "Description", "Descripción")},
                                   this);
        d->edit()->setFont(uiFont(12));
        d->edit()->setFixedHeight(d->edit()->sizeHint().height());
        d->edit()->setTextColour(outlineOf(this));
        d->setObjectName(QStringLiteral("kvDescription"));
        description_ = d;
        shareWidth(description_);
        row->addWidget(description_, 3);
    } else {
        typeSwitch_ = new DsIconButton(VxIcons::textformat(), [this] { toggleType(); }, this);
        typeSwitch_->setObjectName(QStringLiteral("kvTypeSwitch"));
        describe_ = new DsIconButton(VxIcons::text_bubble(), [this] { editDescription(); }, this);
        describe_->setObjectName(QStringLiteral("kvDescribe"));
        row->addSpacing(4);
        row->addWidget(typeSwitch_, 0, Qt::AlignVCenter);
        row->addWidget(describe_, 0, Qt::AlignVCenter);
    }
    if (o.warnCredentials) {
        mark_ = new CredentialWarnButton([this] { markSecret(); });
        row->addWidget(dsFixedColumn(mark_, CredentialWarnButton::kSlot, this));
    }
    if (o.secretColumn) {
        auto* s = new DsCheckbox(item().secret(), [this](bool on) { setSecret(on); }, 16);
        s->setObjectName(QStringLiteral("kvSecret"));
        secret_ = s;
        row->addWidget(dsFixedColumn(s, kSecretSlot, this));
    }
    delete_ = new DsIconButton(VxIcons::xmark(), [this] { remove(); }, this);
    delete_->setObjectName(QStringLiteral("kvDelete"));
    row->addWidget(dsFixedColumn(delete_, kDeleteSlot, this));

    buildValue();
    refreshControls();
}

// Looks the item up anew on each call. The reference points into the vector, so it must not be
// kept across anything that adds or removes items.
KeyValue& KvRow::item() const { return editor_.items_.at(static_cast<size_t>(index_)); }

// Replaces the content of the value slot with the kind of field the item needs now, so it has to
// run again when the type or the secret flag changes. `value_` is set anew each time, and a
// pointer taken earlier from `valueField()` is then out of date.
void KvRow::buildValue() {
    auto* box = static_cast<QHBoxLayout*>(valueSlot_->layout());
    clearLayout(box);
    const KvEditor::Options& o = editor_.options_;
    const KeyValue& it = item();
    const QString hint = tr2(this, "Value", "Valor");
    const auto onValue = [this](const QString& t) {
        item().value = t.toStdString();
        followMark();
        editor_.changed();
    };
    // The order of the tests matters. In form mode a file row gets the button even if it is
    // secret; outside form mode the type "file" has no effect here and the value is edited as
    // text.
    if (o.formMode && it.type == "file") {
        const QString src = QString::fromStdString(it.src.value_or(std::string()));
        // The task can still be waiting when the row is destroyed, so it gets a guarded pointer
        // instead of `this`.
        QPointer<KvRow> self(this);
        value_ = new DsButton(src.isEmpty() ? tr2(this, "Choose file…", "Elegir archivo…") : fileNameOfPath(src),
                              [self]() -> QCoro::Task<void> { return pickFileFor(self); },
                              {.variant = DsButtonVariant::secondary, .icon = VxIcons::paperclip(),
                               .height = kFileButtonHeight},
                              valueSlot_);
    } else if (it.secret()) {
        // A secret row gets the masked field even when the editor has value suggestions, so none
        // are offered for it.
        auto* e = maskedField(QString::fromStdString(it.value), hint, valueSlot_);
        // `textEdited` fires for the user's typing and not for `setText`, so filling the field
        // from code reports no change.
        connect(e, &QLineEdit::textEdited, this, onValue);
        value_ = e;
    } else if (o.valueSuggestions.empty()) {
        auto* f = new VarTextField(
            VarTextField::Inputs{.text = QString::fromStdString(it.value), .onTextChange = onValue, .hint = hint},
            valueSlot_);
        f->edit()->setMonoFont(12);
        value_ = f;
    } else {
        const std::map<QString, QStringList> byKey = o.valueSuggestions;
        value_ = new SuggestField(SuggestField::Inputs{.text = QString::fromStdString(it.value),
                                                       .hint = hint,
                                                       .suggestions =
                                                           [this, byKey](const QString& typed) {
                                                               // The key is read when suggestions are asked for,
                                                               // not when the field is built. If it was changed
                                                               // from "Accept" to "Content-Type" since then, the
                                                               // list comes from "content-type".
                                                               return valueSuggestionsFor(
                                                                   byKey, QString::fromStdString(item().key), typed);
                                                           },
                                                       .onChanged = onValue},
                                  valueSlot_);
    }
    value_->setObjectName(QStringLiteral("kvValue"));
    // The file button keeps its own width at the start of the column; fields take all of it.
    if (qobject_cast<DsButton*>(value_)) box->addWidget(value_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    else box->addWidget(value_);
}

// Brings the check boxes, icons, tooltips and mark in line with the item. It leaves the text
// fields alone, so it does not disturb one that is being typed in.
void KvRow::refreshControls() {
    const KeyValue& it = item();
    static_cast<DsCheckbox*>(enable_)->setValue(!it.disabled);
    if (secret_) static_cast<DsCheckbox*>(secret_)->setValue(it.secret());
    if (typeSwitch_) {
        const bool file = it.type == "file";
        typeSwitch_->setIcon(file ? VxIcons::paperclip() : VxIcons::textformat());
        // The current options are read, altered and set again, so the settings not named here
        // survive.
        DsIconButton::Options opts = typeSwitch_->options();
        opts.tooltip = file ? tr2(this, "File", "Archivo") : tr2(this, "Text", "Texto");
        typeSwitch_->setOptions(opts);
    }
    if (describe_) {
        const bool has = !it.description.empty();
        describe_->setIcon(has ? VxIcons::text_bubble_fill() : VxIcons::text_bubble());
        DsIconButton::Options opts = describe_->options();
        opts.tooltip = has ? QString::fromStdString(it.description) : tr2(this, "Add description", "Agregar descripción");
        opts.active = has;
        describe_->setOptions(opts);
    }
    followMark();
}

void KvRow::followMark() {
    if (mark_) mark_->follow(item().key, item().value, item().secret());
}

void KvRow::setEnabledRow(bool enabled) {
    // The check box shows the opposite of what is stored: ticked means `disabled` is false.
    item().disabled = !enabled;
    applied();
}

void KvRow::applied() {
    // The file button is relabelled in place, not rebuilt, because `pickFileFor` can call this
    // from the task that the button itself started. With another kind of field the cast gives null
    // and its text stays as it is.
    if (DsButton* file = qobject_cast<DsButton*>(value_)) {
        const QString src = QString::fromStdString(item().src.value_or(std::string()));
        file->setLabel(src.isEmpty() ? tr2(this, "Choose file…", "Elegir archivo…") : fileNameOfPath(src));
    }
    refreshControls();
    editor_.changed();
}

void KvRow::toggleType() {
    // Just the type changes. `value` and `src` are both kept, so switching to a file and back
    // shows the typed text again. A type other than "file" is treated as text and becomes "file".
    item().type = item().type == "file" ? "text" : "file";
    buildValue();
    refreshControls();
    editor_.changed();
}

void KvRow::setSecret(bool secret) {
    // The flag must be set before `buildValue()`, which chooses between the masked and the plain
    // field by it. `refreshControls()` then updates the check box, which matters when the change
    // came from the mark, and hides the mark of a secret row.
    item().setSecret(secret);
    buildValue();
    refreshControls();
    editor_.changed();
}

void KvRow::markSecret() { setSecret(true); }

// Starts the same coroutine as the file button, for callers that do not go through that button.
void KvRow::chooseFile() { spawn(pickFileFor(QPointer<KvRow>(this)), "choose file"); }

void KvRow::editDescription() { spawn(describeRow(QPointer<KvRow>(this)), "row description"); }

void KvRow::remove() { editor_.removeRow(index_); }

void KvRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor rule = outlineVariantOf(this);
    rule.setAlphaF(rule.alphaF() * 0.5);
    // The rule is half a logical pixel high at the bottom edge, which is one device pixel at a
    // scale of 2.
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), rule);
}

}  // namespace tolvex
