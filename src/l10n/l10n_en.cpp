/*
 * Builds the English sentences for messages with parameters: problems in a flow, captured values
 * that were not saved, linter findings and MCP prompts. Each method joins fixed fragments and its
 * arguments into a whole sentence and returns it by value. Names of steps go through `inQuotes`
 * and lists of names through `inQuotesJoined`, while variables are put between double braces.
 * Nothing compares these sentences with the Spanish ones, so a change of meaning has to be made in
 * both classes.
 */
#include "l10n/l10n.h"
#include "core/text_util.h"

namespace tolvex {

// "Login" becomes "Login (copy)", and copying that gives "Login (copy) (copy)": a suffix already
// there is kept.
std::string L10nEn::flujosCopiaDe(const std::string& name) const { return name + " (copy)"; }
std::string L10nEn::flujosRevisarCalcSinDestino(const std::string& step) const {
    return "Calculation " + inQuotes(step) + " does not store the value in any variable";
}
std::string L10nEn::flujosRevisarCalcSinExpresion(const std::string& step) const {
    return "Calculation " + inQuotes(step) + " does not say what to compute";
}
std::string L10nEn::flujosRevisarEsperaSinCuanto(const std::string& step) const {
    return "Wait " + inQuotes(step) + " does not say how long";
}
std::string L10nEn::flujosRevisarBucleSinRetorno(const std::string& step) const {
    return "The body of loop " + inQuotes(step) + " never comes back to it: it would run once";
}
std::string L10nEn::flujosRevisarBucleSinVariable(const std::string& step) const {
    return "Loop " + inQuotes(step) + " does not store the value of each round in any variable";
}
std::string L10nEn::flujosRevisarBucleSinNada(const std::string& step) const {
    return "Loop " + inQuotes(step) + " does not say what to repeat: neither a list nor a number of rounds";
}
std::string L10nEn::flujosRevisarSubflujoVacio(const std::string& step) const {
    return "The flow called by " + inQuotes(step) + " has no steps";
}
// The allowed depth is written into the sentence, not passed in, so a change to that limit has to
// be made here too.
std::string L10nEn::flujosRevisarSubflujoAnidado(const std::string& step) const {
    return "The flow called by " + inQuotes(step) + " calls another one: only one level is allowed";
}
std::string L10nEn::flujosRevisarSubflujoRecursivo(const std::string& step) const {
    return "Step " + inQuotes(step) + " makes the flow call itself";
}
std::string L10nEn::flujosRevisarSubflujoRoto(const std::string& step) const {
    return "Step " + inQuotes(step) + " calls a flow that no longer exists";
}
std::string L10nEn::flujosRevisarSinRequest(const std::string& step) const {
    return "The request of " + inQuotes(step) + " no longer exists";
}
std::string L10nEn::flujosRevisarInalcanzable(const std::string& step) const {
    return "No step reaches " + inQuotes(step);
}
std::string L10nEn::flujosRevisarSinCasos(const std::string& step) const {
    return "Selection " + inQuotes(step) + " has no cases";
}
// Describes what the engine does without a condition, so the second half has to follow any change
// in that behaviour.
std::string L10nEn::flujosRevisarSinCondicion(const std::string& step) const {
    return "Decision " + inQuotes(step) + " has no condition: the engine will take the failure branch";
}
std::string L10nEn::flujosRevisarSaltoRoto(const std::string& step) const {
    return "Step " + inQuotes(step) + " jumps to a step that no longer exists: the flow stops there";
}
// The sentence names the case before the step, the reverse of the parameter order; both are
// strings, so the compiler would not notice a swap.
std::string L10nEn::flujosRevisarCasoRoto(const std::string& step, const std::string& value) const {
    return "Case " + inQuotes(value) + " of " + inQuotes(step) + " leads to no step";
}
// The unit is part of the fixed text: `wait` is shown without conversion.
std::string L10nEn::flujosRevisarEsperaRara(const std::string& step, const std::string& wait) const {
    return "Wait " + inQuotes(step) + " is " + inQuotes(wait) + ", which is not a valid duration in ms";
}
// The braces are ordinary characters in a plain concatenation, not format placeholders, so they
// need no escaping: "token" prints as {{token}}.
std::string L10nEn::flujosRevisarInputRoto(const std::string& step, const std::string& variable) const {
    return "Input {{" + variable + "}} of " + inQuotes(step) + " comes from a step that no longer exists";
}
// The closing "it" is the variable, which `source` runs without capturing.
std::string L10nEn::flujosRevisarInputNoCaptura(const std::string& step, const std::string& variable, const std::string& source) const {
    return "Input {{" + variable + "}} of " + inQuotes(step) + " comes from " + inQuotes(source) +
           ", which does not capture it";
}
// Here the closing "it" is `step`, the one that needs the value.
std::string L10nEn::flujosRevisarInputInalcanzable(const std::string& step, const std::string& variable, const std::string& source) const {
    return "Input {{" + variable + "}} of " + inQuotes(step) + " comes from " + inQuotes(source) +
           ", which never runs before it";
}
std::string L10nEn::flujosSinAmbiente(const std::vector<std::string>& names) const {
    // Kept in a variable because the number decides two places. One name gives "stays" and "keep
    // it.", two give "stay" and "keep them."; an empty list would also take the plural, so the
    // sentence needs at least one name.
    const bool one = names.size() == 1;
    return "Not saved: no environment was active, so " + inQuotesJoined(names) + (one ? " stays" : " stay") +
           " only in this run's variables. Select an environment and run the flow again to keep " +
           (one ? "it." : "them.");
}
// Has the same agreement rule as the message above, but no advice to select an environment, since
// one was in use when the run began.
std::string L10nEn::flujosAmbienteBorrado(const std::vector<std::string>& names) const {
    return "Not saved: the run's environment no longer exists, so " + inQuotesJoined(names) +
           (names.size() == 1 ? " stays" : " stay") + " only in this run's variables.";
}
// The reason comes before the names: the error "disk full" gives a text that begins "Not saved
// (disk full): ".
std::string L10nEn::flujosNoGuardado(const std::vector<std::string>& names, const std::string& error) const {
    return "Not saved (" + error + "): " + inQuotesJoined(names) + (names.size() == 1 ? " stays" : " stay") +
           " only in this run's variables.";
}
// With 3 and "GET /users" the text is "3 requests point to the same target: GET /users".
std::string L10nEn::lintDuplicado(int count, const std::string& target) const {
    return std::to_string(count) + " requests point to the same target: " + target;
}
// With "host", "dev, prod" and 4 it begins "{{host}} is not in the active environment, but it is
// in: dev, prod (4 request(s))". The form "request(s)" covers one and many without a test on the
// count.
std::string L10nEn::lintVarOtroAmbiente(const std::string& name, const std::string& environments,
                                        int count) const {
    return "{{" + name + "}} is not in the active environment, but it is in: " + environments + " (" +
           std::to_string(count) +
           " request(s)). Not an error: this collection expects a different environment.";
}
std::string L10nEn::lintVarSinDefinir(const std::string& name) const {
    return "Variable {{" + name + "}} is not defined in any scope (with the active environment)";
}
std::string L10nEn::lintSecretoVacio(const std::string& name) const {
    return "Secret " + inQuotes(name) + " has no value on this machine";
}
std::string L10nEn::lintCredencialEnClaro(const std::string& name) const {
    return inQuotes(name) + " looks like a plaintext credential: its value will land in the team repo";
}

// The verb phrase follows "requests to", so it must be a bare infinitive such as "delete"; the
// final colon introduces whatever the caller shows next.
std::string L10nEn::mcpPideAccion(const std::string& verb) const { return "Claude (via MCP) requests to " + verb + ":"; }
// Puts plain double quotes around the name instead of calling `inQuotes`; the name itself is
// inserted unchanged.
std::string L10nEn::mcpQuiereConectarse(const std::string& clientName) const {
    return "\"" + clientName + "\" wants to connect to Tolvex through the MCP server.";
}

}  // namespace tolvex
