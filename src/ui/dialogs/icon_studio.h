#pragma once
// The icon studio: a maintenance dialog over a checkout of the application's repository. It
// shows which icon slots have an SVG drawing in a template folder, assigns, replaces and removes
// drawings, and runs the repository's font-building script.
#include <QString>
#include <QWidget>

#include <vector>

#include <qcoro/qcorotask.h>

#include "ui/dialogs/icon_studio_model.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace tolvex {

class DsButton;
class DsIconButton;
class DsDialog;
class ElidedLine;

class IconStudioBody : public QWidget {
    Q_OBJECT
public:
    IconStudioBody(QString root, std::vector<IconStudioSlot> slots, QWidget* parent = nullptr);

    QString templateId() const { return template_; }
    QString customFolder() const { return custom_; }
    QString targetDir() const { return iconStudioTargetDir(root_, template_, custom_); }
    QString output() const { return output_; }
    bool building() const { return building_; }
    bool offersApply() const;
    // The names of the slots listed now, and the "covered / total" text.
    QStringList listedSlots() const;
    QString coverageText() const;

    // The studio's actions, as its controls run them.
    QCoro::Task<void> chooseTemplate(QString id);
    void setSearch(const QString& text);
    void setFilter(const QString& filter);
    QCoro::Task<void> assign(QString slot);
    QCoro::Task<void> remove(QString slot);
    void drop(const QStringList& paths);
    QCoro::Task<void> build();
    // Loads the custom folder's built template and makes it the active one.
    QCoro::Task<void> applyNow();

    void attach(DsDialog* dialog, DsButton* apply, DsButton* build);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    QWidget* slotRow(const IconStudioSlot& slot, bool covered);
    void report(const QString& error);

    QString root_;
    std::vector<IconStudioSlot> slots_;
    QString template_ = QStringLiteral("sf");
    QString custom_;
    QString search_;
    QString filter_ = QStringLiteral("todos");
    QString output_;
    bool building_ = false;
    QStringList listed_;
    ElidedLine* dir_ = nullptr;
    QLabel* count_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    DsIconButton* clear_ = nullptr;
    QWidget* filterPicker_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QPlainTextEdit* outputBox_ = nullptr;
    QWidget* templatePicker_ = nullptr;
    DsDialog* dialog_ = nullptr;
    DsButton* apply_ = nullptr;
    DsButton* build_ = nullptr;
};

// Asks for the repository root when the stored one is not valid, then shows the studio.
QCoro::Task<void> showIconStudio(QWidget* context);

}  // namespace tolvex
