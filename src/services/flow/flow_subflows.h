#pragma once
// Subflow calls, flattened one level before a run: every subflujo step is replaced by copies of
// the called flow's steps (ids "caller/child", names "caller ▸ child") with exits stitched so that
// ending the called flow continues after the call and failing in it takes the call's failure
// exit. A pure function of the flow and a lookup; calls it cannot flatten are reported.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/flow.h"

namespace tolvex {

enum class FlowSubError { noExiste, recursivo, anidado, vacio };

// One call that was not flattened; the calling step stays in the result as it is.
struct FlowSubAviso {
    FlowSubError tipo = FlowSubError::noExiste;
    std::string pasoId;
    std::string pasoNombre;
    std::optional<std::string> subflujo;  // the called flow's name; none for noExiste

    bool operator==(const FlowSubAviso&) const = default;
};

struct FlowAplanado {
    Flow flujo;
    std::vector<FlowSubAviso> avisos;  // in the order of the calling steps
};

// A workspace flow by id, or none. The pointer is read only during the call.
using FlowLookup = std::function<const Flow*(const std::string& id)>;

std::string idAplanado(const std::string& callerId, const std::string& childId);

FlowAplanado aplanarSubflujos(const Flow& flow, const FlowLookup& buscar);
// How many steps aplanarSubflujos would give, without building them.
std::size_t pasosAplanados(const Flow& flow, const FlowLookup& buscar);
// The warnings of aplanarSubflujos without building the flattened flow (the checks ask for them
// on every rebuild of the editor; the copies could be far larger than the flow).
std::vector<FlowSubAviso> avisosDeSubflujos(const Flow& flow, const FlowLookup& buscar);

// Why a run refuses to start over this warning: "El paso "…" llama a un subflujo que no se
// puede ejecutar: " and the reason for its kind.
std::string flowSubAvisoTexto(const FlowSubAviso& aviso);

}  // namespace tolvex
