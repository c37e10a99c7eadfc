#pragma once
// What every view of the flow editor shows of a step in the same form: exit texts and labels,
// the copy-with-changes of a step, badges, the colour palette and its menu row, the request
// picker, the question of a decision, the called flow's name and the flow check with its texts.
#include <QColor>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/flow.h"
#include "services/flow/flow_check.h"
#include "services/flow/flow_ports.h"
#include "ui/widgets/ds_menu.h"

class QPainter;
class QRectF;
class QWidget;

namespace tolvex {

class AppState;
class L10n;
struct Collection;
struct Item;

// The text of one exit: continue, go to a named step, end well, fail.
std::string textoSalida(const L10n& l10n, const Flow& flow, const FlowNext& next);
// The labels of a step's success exit (none for a selection) and failure exit.
std::pair<std::optional<std::string>, std::string> etiquetasSalidas(const FlowStep& step, const L10n& l10n);

// The fields a step editor may change; what is not given keeps the step's own value.
struct PasoCambios {
    std::optional<std::vector<FlowCapture>> captures;
    std::optional<std::vector<FlowCase>> cases;
    std::optional<std::string> color;
    std::optional<FlowCondition> condition;
    std::optional<std::vector<FlowInput>> inputs;
    std::optional<FlowLoop> loop;
    std::optional<std::string> message;
    std::optional<std::string> name;
    std::optional<FlowNext> onFail;
    std::optional<FlowNext> onOk;
    std::optional<FlowRetry> retry;
    std::optional<std::string> subflowId;
    std::optional<std::string> waitMs;
    std::optional<double> x;
    std::optional<double> y;
};
FlowStep pasoCon(const FlowStep& step, const PasoCambios& cambios);

// The method of the step's saved request, "?" when it is gone.
std::string metodoDePaso(AppState& state, const FlowStep& step);
// The variables the step's saved request uses; none when it is gone.
std::vector<std::string> varsDeRequest(AppState& state, const FlowStep& step);
// Whether a variable a step reads is defined outside the flow: in the variable scope of the
// collection of the step's request, or of `fallback` when that request is gone (false without
// either).
FlowDisponible flowVariableDefined(AppState& state, const Collection* fallback);

// The small label of a step that sends nothing: its text and colour (the primary colour and the
// faint text token come from the caller).
struct InsigniaLabel {
    QString text;
    QColor color;
};
InsigniaLabel insigniaLabel(const FlowStep& step, const QColor& primary, const QColor& textFaint, const L10n& l10n);
// Paints the step's badge at the left of `box` (vertically centred); answers its width.
double pintarInsignia(QPainter& painter, const QRectF& box, AppState& state, const FlowStep& step, double size,
                      const QWidget* context);
// The badge as a view, for list rows and the inspector.
QWidget* insigniaPaso(QWidget* context, AppState& state, const FlowStep& step, double size = 10);

// The palette names in their fixed order.
const std::vector<std::string>& paletaNombres();
// The palette colour of a name for a light or dark theme; none for the empty text or an unknown name.
std::optional<QColor> colorDePaleta(const std::string& name, bool dark);
std::optional<QColor> colorDePaso(const QWidget* context, const std::string& name);
// The colour row of a step's context menu; a swatch answers "color:" + its name, the clear
// circle "color:".
DsMenuItem menuItemColores(const QWidget* context, const std::string& current);

// The name of the flow the step calls, or the text saying it no longer exists.
std::string nombreDeSubflujo(AppState& state, const FlowStep& step, const L10n& l10n);
// The one-line question of a decision or selection.
std::string textoCondicion(const FlowStep& step, const L10n& l10n);

// The flow check over the workspace's flows and requests, with the texts of `l10n`.
std::vector<FlowAviso> revisarConTextos(const Flow& flow, AppState& state, const L10n& l10n);

// Picks a saved request from every collection; none when dismissed or when there is none.
struct RequestElegida {
    std::string collectionId;
    std::string itemId;
};
// The request key of the picker: the collection's id, "|", the item's id.
std::string claveRequest(const std::string& collectionId, const std::string& itemId);
// One entry of the picker: every saved request in collection order, depth first.
struct RequestOpcion {
    std::string key;  // claveRequest
    std::string collectionId;
    std::string itemId;
    QString label;   // the request's name
    QString detail;  // the collection's name, then " · " and the folder path inside it
    QString method;  // "GET" for an item without request data
};
std::vector<RequestOpcion> opcionesDeRequest(AppState& state);
QCoro::Task<std::optional<RequestElegida>> elegirRequest(QWidget* context, AppState& state);

}  // namespace tolvex
