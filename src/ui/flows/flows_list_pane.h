#pragma once
// The flows dock panel: the open workspace's flows, each opening its tab, with rename,
// duplicate, copy as JSON and delete; new flows and flows pasted from the clipboard. Every change
// goes through the application state, which writes the flow file at once.
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/flow.h"

class QVBoxLayout;

namespace tolvex {

class AppState;
class DsListRow;

class FlowsPanel : public QWidget {
    Q_OBJECT
public:
    explicit FlowsPanel(AppState& state, QWidget* parent = nullptr);

    // The panel header's actions and the palette's "New flow"; `context` shows the dialogs.
    static QCoro::Task<void> nuevoFlujo(QWidget* context, AppState& state);
    static QCoro::Task<void> importarFlujo(QWidget* context, AppState& state);
    static QCoro::Task<void> copiarComoJson(QWidget* context, const Flow& flow);

    QCoro::Task<void> renombrar(Flow flow);
    QCoro::Task<void> duplicar(Flow flow);
    QCoro::Task<void> borrar(Flow flow);

    // What the panel shows, for tests.
    bool showsEmptyState() const { return empty_ != nullptr; }
    std::vector<DsListRow*> rows() const { return rows_; }
    // The text of a row's subtitle: "1 step", "N steps".
    static QString pasosTexto(const QWidget* context, size_t count);

private:
    void rebuild();
    QWidget* emptyState();
    QWidget* rowFor(const Flow& flow, bool selected);
    QCoro::Task<void> menu(QWidget* anchor, std::string flowId);

    AppState& state_;
    QVBoxLayout* column_;
    QWidget* empty_ = nullptr;
    std::vector<DsListRow*> rows_;
};

}  // namespace tolvex
