#pragma once
// The documentation dialog of a request: an edit page and a live preview page.
#include <QString>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class QPlainTextEdit;

namespace tolvex {

class DsDialog;
class DsTabController;

// The dialog itself, exposed for tests: pages, field and the preview's contents.
class DocDialogBody : public QWidget {
    Q_OBJECT
public:
    DocDialogBody(const QString& initial, QWidget* parent = nullptr);
    QPlainTextEdit* field() const { return field_; }
    DsTabController* tabs() const { return tabs_; }
    QWidget* preview() const { return preview_; }
    // Redraws the preview from the field's text.
    void refreshPreview();

private:
    QPlainTextEdit* field_;
    DsTabController* tabs_;
    QWidget* preview_;
    QWidget* previewContent_ = nullptr;
};

// Shows the dialog modally; "Save" hands the text as typed to `onSave`, closes and shows the
// toast "Documentation saved". Returns when the dialog is closed.
QCoro::Task<void> showDocumentation(QWidget* context, QString initial, std::function<void(const QString&)> onSave,
                                    QString name);

}  // namespace tolvex
