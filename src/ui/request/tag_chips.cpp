/*
 * Lays out tags as chips in a wrapping row and edits the list behind them. The row keeps no list
 * of its own: it asks `tags_` for it at each use, changes it in place, redraws the chips with
 * `refresh()` and reports through `onChanged_`. The add button and the field share the row's end,
 * and `adding_` decides which of them is visible. Enter commits and stays in the field; losing
 * focus commits and goes back to the button.
 */
#include "ui/request/tag_chips.h"

#include <cmath>

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/text_util.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/row_views.h"

namespace tolvex {

namespace {

constexpr int kGap = 6;
constexpr int kFieldWidth = 150;
constexpr int kTagChipHeight = 22;
constexpr double kTagChipFont = 11;

// One tag: its text in the monospace style and a small remove button, on a framed pill.
class TagChip : public QWidget {
public:
    TagChip(const QString& tag, std::function<void()> onRemove, QWidget* parent) : QWidget(parent), tag_(tag) {
        setObjectName(QStringLiteral("tagChip"));
        setFixedHeight(kTagChipHeight);
        remove_ = new DsIconButton(VxIcons::xmark(), std::move(onRemove),
                                   DsIconButton::Options{.iconSize = 10, .boxSize = 16}, this);
        remove_->setObjectName(QStringLiteral("tagRemove"));
    }
    const QString& tag() const { return tag_; }
    DsIconButton* removeButton() const { return remove_; }
    // Leaves 2 px more than the text needs: an advance of 40.3 gives 41 + 30 = 71, and painting
    // takes off 28, which leaves 43 for the text. Keep the two sums in step, or tags are elided
    // even at full width.
    QSize sizeHint() const override {
        const QFontMetricsF fm(monoStyle(this, std::nullopt, kTagChipFont).font);
        return {static_cast<int>(std::ceil(fm.horizontalAdvance(tag_))) + 2 + 8 + 16 + 4, kTagChipHeight};
    }

protected:
    void resizeEvent(QResizeEvent*) override { remove_->move(width() - 16 - 3, (height() - 16) / 2); }
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(vx.border, 1));
        p.setBrush(vx.hover);
        // The half-pixel inset centres the 1 px pen on whole pixels and keeps the border inside
        // the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setFont(monoStyle(this, std::nullopt, kTagChipFont).font);
        p.setPen(vx.textMuted);
        drawElided(p, QRectF(8, 0, width() - 8 - 16 - 4, height()), tag_);
    }

private:
    QString tag_;
    DsIconButton* remove_;
};

}  // namespace

// "qa, smoke,,qa" on an empty list appends "qa" and "smoke" and returns 2: the third piece is
// empty and the last repeats one appended in the same call.
int commitTags(std::vector<std::string>& tags, const std::string& text) {
    int added = 0;
    size_t from = 0;
    // `<=` lets through the empty piece after a trailing comma: with "qa," `from` becomes 3, the
    // size, where `substr` is still valid.
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        const std::string piece =
            trimmed(std::string_view(text).substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (!piece.empty() && std::find(tags.begin(), tags.end(), piece) == tags.end()) {
            tags.push_back(piece);
            ++added;
        }
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return added;
}

TagChipsRow::TagChipsRow(TagList tags, std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent), tags_(std::move(tags)), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("tagChips"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    row_ = new WrapRow(kGap, this, Qt::AlignLeft);
    col->addWidget(row_);
    add_ = new DsButton(tr2(this, "tag", "etiqueta"), [this] { startAdding(); },
                        {.variant = DsButtonVariant::ghost, .icon = VxIcons::plus(), .height = 30}, this);
    add_->setObjectName(QStringLiteral("tagAdd"));
    add_->setToolTip(tr2(this,
                         "Request tags: the CLI filters with --tags (requires all) and --exclude-tags (one is enough "
                         "to skip)",
                         "Etiquetas de la request: el CLI filtra con --tags (las pide todas) y --exclude-tags (con una "
                         "descarta)"));
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("tagField"));
    field_->setFixedWidth(kFieldWidth);
    field_->setFont(monoStyle(this, std::nullopt, 12).font);
    field_->setPlaceholderText(QStringLiteral("qa, smoke…"));
    field_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 3px 6px; }")
                              .arg(outlineOf(this).name()));
    row_->addWidget(add_);
    row_->addWidget(field_);
    field_->hide();
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        commit();
        field_->setFocus(Qt::OtherFocusReason);
    });
    refresh();
}

QStringList TagChipsRow::chipTexts() const {
    QStringList out;
    for (QWidget* c : chips_) out << static_cast<TagChip*>(c)->tag();
    return out;
}

void TagChipsRow::refresh() {
    for (QWidget* c : chips_) {
        row_->removeWidget(c);
        discardWidget(c);
    }
    chips_.clear();
    if (std::vector<std::string>* tags = tags_ ? tags_() : nullptr) {
        for (const std::string& t : *tags) {
            // The tag is captured by value, as the list may change before the button is clicked.
            auto* chip = new TagChip(QString::fromStdString(t), [this, t] { removeTag(t); }, row_);
            // Inserting at the number of chips made so far keeps the list's order and puts the
            // chips before the add button and the field.
            row_->insertWidget(static_cast<int>(chips_.size()), chip);
            chips_.push_back(chip);
        }
    }
    add_->setVisible(!adding_);
    field_->setVisible(adding_);
    row_->relayout();
}

void TagChipsRow::startAdding() {
    adding_ = true;
    refresh();
    field_->setFocus(Qt::OtherFocusReason);
}

// The field is cleared even if nothing is added, so repeated or blank input vanishes without a
// call to `onChanged_`.
void TagChipsRow::commit() {
    const std::string text = field_->text().toStdString();
    field_->clear();
    std::vector<std::string>* tags = tags_ ? tags_() : nullptr;
    if (!tags || commitTags(*tags, text) == 0) return;
    refresh();
    if (onChanged_) onChanged_();
}

void TagChipsRow::leaveAdding() {
    // Focus can be lost more than once before a queued call runs; the later calls stop here.
    if (!adding_) return;
    commit();
    adding_ = false;
    // Needed even after `commit()`, which redraws only when it added a tag and does so with
    // `adding_` still true.
    refresh();
}

// Finds the tag by its text, not its position, so a chip drawn before the list changed cannot
// remove a different tag.
void TagChipsRow::removeTag(const std::string& tag) {
    std::vector<std::string>* tags = tags_ ? tags_() : nullptr;
    if (!tags) return;
    const auto found = std::find(tags->begin(), tags->end(), tag);
    if (found == tags->end()) return;
    tags->erase(found);
    // The chip whose button ran this goes away once the click is over.
    QTimer::singleShot(0, this, [this] { refresh(); });
    if (onChanged_) onChanged_();
}

bool TagChipsRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::FocusOut && adding_) {
        // Leaving the field keeps what was typed as tags.
        QTimer::singleShot(0, this, [this] { leaveAdding(); });
    }
    // The event is only watched here; the field still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

}  // namespace tolvex
