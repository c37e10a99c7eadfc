/*
 * Words the refusals of input that went past a limit, without checking any limit itself: the
 * caller has already compared. Each function turns its numbers into text once, builds the sentence
 * in both languages and lets `pick` on this thread's `str()` choose one.
 */
#include "l10n/limit_texts.h"

#include <cstdio>

#include "core/input_limits.h"
#include "l10n/strings.h"

namespace tolvex {

// `what` is the subject of both sentences, so it has to be singular, and masculine in Spanish to
// agree with "anidado".
std::string nestedTooDeepText(const std::string& what, int limit) {
    const std::string n = std::to_string(limit);
    return str()->pick(what + " is nested more than " + n + " levels deep",
                       what + " está anidado a más de " + n + " niveles");
}

namespace {

// Counts a megabyte as 1024 * 1024 bytes and rounds to one decimal: 1572864 bytes give "1.5 MB".
// The largest 64-bit value needs 19 characters, so 32 are enough.
std::string limitMegabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

}  // namespace

std::string importTooLargeText(std::uint64_t bytes, std::uint64_t limit) {
    const std::string size = limitMegabytes(bytes), most = limitMegabytes(limit);
    return str()->pick("The file is " + size + "; an import reads files of at most " + most,
                       "El archivo pesa " + size + "; una importación lee archivos de hasta " + most);
}

std::string flowTooManyStepsText(std::size_t steps) {
    const std::string n = std::to_string(steps);
    // Taken from the constant, so the text follows when the limit changes.
    const std::string limit = std::to_string(kMaxFlowSteps);
    return str()->pick("The flow has " + n + " steps; a flow holds at most " + limit,
                       "El flujo tiene " + n + " pasos; un flujo admite como máximo " + limit);
}

// `steps` includes the steps of the subflows, so it can exceed the number the user sees in the
// flow itself.
std::string flowRunTooLargeText(std::size_t steps) {
    const std::string n = std::to_string(steps);
    const std::string limit = std::to_string(kMaxFlattenedFlowSteps);
    return str()->pick("With its subflows the flow has " + n + " steps; a run takes at most " + limit,
                       "Con sus subflujos el flujo tiene " + n + " pasos; una ejecución admite como máximo " + limit);
}

std::string variablesExpandTooFarText(int megabytes) {
    const std::string n = std::to_string(megabytes);
    return str()->pick("The variables expand to more than " + n +
                           " MB: their values refer to each other too many times",
                       "Las variables se expanden a más de " + n +
                           " MB: sus valores se refieren unos a otros demasiadas veces");
}

}  // namespace tolvex
