#pragma once
// The frame of every dialog: header with icon, title, trailing view and close button; the body;
// and, when there are actions, a footer of right-aligned buttons that wraps onto more lines.
// Dialogs are shown on the window's overlay layer (`showDialog`), never as separate windows.
#include <QVariant>
#include <QWidget>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ui/icons/vx_icons.h"

class QScrollArea;

namespace tolvex {

class OverlayRoute;

// Lays its children out in a row aligned to the right (or the left), wrapping onto further
// lines, `spacing` apart in both directions; hidden children take no place. Children shorter than
// their line are centred in it, or put at its top with Qt::AlignTop.
class WrapRow : public QWidget {
public:
    explicit WrapRow(int spacing, QWidget* parent = nullptr, Qt::Alignment align = Qt::AlignRight);
    void addWidget(QWidget* w);
    void insertWidget(int index, QWidget* w);
    // Takes the widget out of the row; the caller disposes of it.
    void removeWidget(QWidget* w);
    // Lays the row out again after children were shown, hidden or resized.
    void relayout();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool apply) const;
    int spacing_;
    Qt::Alignment align_;
    std::vector<QWidget*> items_;
};

class DsDialog : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<Glyph> icon;
        std::optional<QColor> iconColor;
        QWidget* trailing = nullptr;
        double maxWidth = 460;
        bool scrollable = false;
        QMargins bodyPadding{20, 14, 20, 14};
    };
    DsDialog(const QString& title, QWidget* body, std::vector<QWidget*> actions, Options options,
             QWidget* parent = nullptr);

    QString title() const { return title_; }
    QWidget* body() const { return body_; }
    bool hasFooter() const { return footer_ != nullptr; }
    int dividerCount() const { return footer_ ? 2 : 1; }
    // The header icon's colour follows a choice made in the body (none: the accent).
    void setIconColor(std::optional<QColor> color);
    std::optional<QColor> iconColor() const { return options_.iconColor; }
    // Closes the dialog with a result (none: dismissed).
    void finish(const QVariant& result = {});

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void finished(QVariant result);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QWidget* body_;
    Options options_;
    QWidget* header_ = nullptr;
    QWidget* iconView_ = nullptr;
    QWidget* footer_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

// Shows the dialog modally on the overlay layer of `context`'s window; Escape and clicks outside
// close it with no result, like its close button, unless `dismissible` is false (then only its
// own buttons close it).
OverlayRoute* showDialog(QWidget* context, DsDialog* dialog, bool dismissible = true);
// Shows and waits for the dialog's result.
QCoro::Task<QVariant> execDialog(QWidget* context, DsDialog* dialog, bool dismissible = true);

}  // namespace tolvex
