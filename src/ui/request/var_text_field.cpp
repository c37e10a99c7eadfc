/*
 * Builds one of two editors inside a bare layout: a plain password line when the input is
 * obscured, otherwise the variable-aware editor with completion and hover cards. Both report edits
 * through the same callback. Everything that needs a scope asks for the collection at the moment
 * of use, except the colouring function, which is bound anew each time the field is shown.
 */
#include "ui/request/var_text_field.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/json/mono_style.h"
#include "ui/request/var_completion_list.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_value_card.h"

namespace tolvex {

VarTextField::VarTextField(Inputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    if (in_.obscure) {
        masked_ = new QLineEdit(in_.text, this);
        masked_->setEchoMode(QLineEdit::Password);
        masked_->setPlaceholderText(in_.hint);
        masked_->setFrame(false);
        masked_->setStyleSheet(QStringLiteral(
            "QLineEdit { border: none; background: transparent; padding: 0px; }"));
        col->addWidget(masked_);
        connect(masked_, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (in_.onTextChange) in_.onTextChange(text);
        });
        // From here on `edit_` and `completion_` stay null for an obscured field, so exactly one
        // of the two editors exists and the other methods choose by testing for it.
        return;
    }
    edit_ = new VarLineEdit(this);
    edit_->setText(in_.text);
    edit_->setPlaceholder(in_.hint);
    col->addWidget(edit_);
    connect(edit_, &VarLineEdit::textEdited, this, [this](const QString& text, bool) {
        if (in_.onTextChange) in_.onTextChange(text);
    });
    completion_ = new VarCompletionList(
        edit_,
        [this](const std::string& q) -> std::vector<VarSuggestion> {
            AppState* state = AppScope::maybeRead(this);
            if (!state) return {};
            const std::string id = scopeCollection();
            // Without a collection the suggestions are still asked for, with a null scope.
            return state->varSuggestions(id.empty() ? nullptr : state->collectionById(id), q);
        },
        [this](const QString& text) {
            if (in_.onTextChange) in_.onTextChange(text);
        });
    edit_->onHoverReference = [this](const std::string& name, const QRect& anchor) {
        const std::string id = scopeCollection();
        // A card needs a collection to look the name up in, so with none nothing opens.
        if (!id.empty()) VarValueCard::show(anchor, id, this, name);
    };
    edit_->onHoverLeft = [] { VarValueCard::scheduleHide(); };
}

QString VarTextField::text() const { return masked_ ? masked_->text() : edit_->text(); }

void VarTextField::setMonoFont(double size) {
    if (edit_) edit_->setMonoFont(size);
    else masked_->setFont(monoStyle(this, std::nullopt, size).font);
}

std::string VarTextField::scopeCollection() const {
    // A given collection wins over the active one. Otherwise the result can differ between calls
    // as the active collection changes, and it is empty when there is no state or no active
    // collection.
    if (!in_.collectionId.empty()) return in_.collectionId;
    AppState* state = AppScope::maybeRead(this);
    if (!state) return {};
    try {
        if (const Collection* c = state->activeCollection()) return c->id;
    } catch (const std::exception&) {
        // No active collection can be told yet: references are judged without a scope.
    }
    return {};
}

void VarTextField::bindState() {
    if (!edit_) return;
    AppState* state = AppScope::maybeRead(this);
    const std::string id = scopeCollection();
    if (!state || id.empty()) {
        // Clears an earlier binding, so colours from a former scope do not linger.
        edit_->setStateFn(nullptr);
        return;
    }
    // Captures the id and not the collection pointer, and looks it up on each call; a collection
    // that no longer exists yields "ok". The id stays fixed until the next show binds again.
    edit_->setStateFn([state, id](const std::string& name) {
        const Collection* c = state->collectionById(id);
        return c ? state->varState(*c, name) : std::string("ok");
    });
}

void VarTextField::showEvent(QShowEvent* event) {
    // Binding waits for the show because the state and the active collection may not be available
    // during construction.
    QWidget::showEvent(event);
    bindState();
}

}  // namespace tolvex
