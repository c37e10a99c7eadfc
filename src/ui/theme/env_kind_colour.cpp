/*
 * Maps an environment's effective kind to its marking colour; the match is exact and
 * case-sensitive, so "Prod", like an unset kind, falls through to the accent of the view.
 */
#include "ui/theme/env_kind_colour.h"

#include "models/environment.h"
#include "state/app_state.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

QColor envKindColour(const std::optional<std::string>& kind, const QWidget* view) {
    if (kind == "prod") return QColor::fromRgba(kEnvProdColour);
    if (kind == "qa") return QColor::fromRgba(kEnvQaColour);
    if (kind == "dev") return QColor::fromRgba(kEnvDevColour);
    return accentOf(view);
}

QColor envColour(const Environment& environment, const QWidget* view) {
    return envKindColour(AppState::effectiveEnvKind(environment), view);
}

}  // namespace tolvex
