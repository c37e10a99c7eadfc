#pragma once
// Checks a flow while it is edited, without running it: broken jumps, decisions without a
// question, loops that cannot repeat, bad waits, deleted requests, inputs nothing provides,
// subflow calls that cannot be flattened and steps nothing reaches. The messages come from the
// caller, so one check serves every language.
#include <functional>
#include <string>
#include <vector>

#include "services/flow/flow_subflows.h"

namespace tolvex {

class L10n;

enum class FlowGravedad { error, aviso };

struct FlowAviso {
    FlowGravedad gravedad = FlowGravedad::error;
    std::string mensaje;
    std::string pasoId;
    bool operator==(const FlowAviso&) const = default;
};

// The message makers; arguments are the step's name first, then the finding's details.
struct FlowTextos {
    using Uno = std::function<std::string(const std::string&)>;
    using Dos = std::function<std::string(const std::string&, const std::string&)>;
    using Tres = std::function<std::string(const std::string&, const std::string&, const std::string&)>;
    Uno saltoRoto, sinCondicion, sinCasos;
    Dos casoRoto;
    Uno bucleSinNada, bucleSinVariable, bucleSinRetorno, calcSinExpresion, calcSinDestino;
    Dos esperaRara;
    Uno esperaSinCuanto, sinRequest;
    Dos inputRoto;
    Tres inputNoCaptura, inputInalcanzable;
    Uno subflujoRoto, subflujoRecursivo, subflujoAnidado, subflujoVacio, inalcanzable;
};

// The makers of one language; `l10n` must outlive the record.
FlowTextos flowCheckTexts(const L10n& l10n);

using FlowExisteRequest = std::function<bool(const FlowStep&)>;

// Errors first, then warnings, each in the order found.
std::vector<FlowAviso> revisarFlujo(const Flow& flow, const FlowLookup& buscar, const FlowExisteRequest& existeRequest,
                                    const FlowTextos& textos);

}  // namespace tolvex
