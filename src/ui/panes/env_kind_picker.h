#pragma once
// The row of environment tag chips (no tag, development, QA, production) and the dialog that
// names a new environment and picks its tag.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tolvex {

class AppState;

struct EnvKindChoice {
    const char* value;  // "none", "dev", "qa", "prod"
    const char* en;
    const char* es;
};

// The tags in the order the chips show them.
const std::vector<EnvKindChoice>& envKindChoices();
// The colour a tag marks with: "none" (and any unknown text) in the muted text colour.
QColor envKindChipColour(const std::string& value, const QWidget* view);

class EnvKindChip;

// Holds no choice of its own: the caller stores the value it is told and redraws the picker
// with `setSelected`. A tap reports its chip's value even when it is already the selected one.
class EnvKindPicker : public QWidget {
    Q_OBJECT
public:
    EnvKindPicker(std::string selected, std::function<void(const std::string&)> onChange, QWidget* parent = nullptr);
    void setSelected(const std::string& value);
    const std::string& selected() const { return selected_; }
    EnvKindChip* chip(const std::string& value) const;
    void choose(const std::string& value);

private:
    std::string selected_;
    std::function<void(const std::string&)> onChange_;
    std::vector<EnvKindChip*> chips_;
};

class EnvKindChip : public QWidget {
    Q_OBJECT
public:
    EnvKindChip(const EnvKindChoice& choice, std::function<void()> onTap, QWidget* parent = nullptr);
    const std::string& value() const { return value_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QString label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string value_;
    QString label_;
    std::function<void()> onTap_;
    bool selected_ = false;
};

// What the new-environment dialog answers: a tag value and the trimmed, non-empty name.
struct NewEnvironmentAnswer {
    std::string kind;
    std::string name;
};

// Asks a name and a tag; none when the dialog is cancelled or closed. It creates nothing.
QCoro::Task<std::optional<NewEnvironmentAnswer>> showNewEnvironmentDialog(QWidget* context);

// Asks with the dialog above, then saves the new environment (a fresh id, no variables) and opens
// its editor tab. A failed write is toasted over `context`; nothing happens once it has gone.
QCoro::Task<void> newEnvironmentFlow(QPointer<QWidget> context, AppState* state);

}  // namespace tolvex
