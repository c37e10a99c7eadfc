#pragma once
// The history dialog (the requests sent, newest first, with restore and clear) and the session
// cookies dialog (the cookie jar grouped by domain, with per-domain delete and clear all).
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <cstdint>

#include <qcoro/qcorotask.h>

#include "models/runtime.h"

class QVBoxLayout;

namespace tolvex {

class AppState;
class DsButton;
class DsDialog;

// The texts of one history row.
struct HistoryRowTexts {
    QString title;     // "<itemName> · <url>", or the URL alone
    QString subtitle;  // "YYYY-MM-DD HH:MM:SS", then " · <environment>" when there is one
    QString status;    // "<statusCode> · <elapsedMs>ms"
};
HistoryRowTexts historyRowTexts(const HistoryEntry& entry);
// Red for 0 (no exchange) and for 400 and above, green below 300, amber for 3xx.
QColor historyStatusColour(std::int64_t statusCode);

class HistoryDialogBody : public QWidget {
    Q_OBJECT
public:
    HistoryDialogBody(AppState& state, QPointer<QWidget> context, QWidget* parent = nullptr);
    void setDialog(DsDialog* dialog, DsButton* clearButton);
    // The list rows, newest first.
    const std::vector<QWidget*>& rows() const { return rows_; }
    void redraw();
    void restore(const HistoryEntry& entry);
    QCoro::Task<void> clear();

private:
    AppState& state_;
    QPointer<QWidget> context_;
    QPointer<DsDialog> dialog_;
    QPointer<DsButton> clearButton_;
    QVBoxLayout* list_ = nullptr;
    std::vector<QWidget*> rows_;
};

class CookiesDialogBody : public QWidget {
    Q_OBJECT
public:
    explicit CookiesDialogBody(QWidget* parent = nullptr);
    void setClearButton(DsButton* clearButton);
    // The domains shown, in the jar's order.
    const std::vector<std::string>& domains() const { return domains_; }
    // "<name> = <value>" lines of a domain.
    QStringList linesOf(const std::string& domain) const;
    void removeDomain(const std::string& domain);
    void clearAll();
    void redraw();

private:
    QPointer<DsButton> clearButton_;
    QVBoxLayout* list_ = nullptr;
    std::vector<std::string> domains_;
};

// Both open their dialog and return without waiting for it to close.
QCoro::Task<void> showHistory(QWidget* context);
QCoro::Task<void> showCookies(QWidget* context);

}  // namespace tolvex
