/*
 * Words the same parameterised messages in Spanish, as whole sentences rather than translated
 * fragments. Each can therefore have its own word order, and verbs and pronouns can agree with the
 * number of names. The methods keep no state and test nothing but that number; the caller picks
 * the method that fits the problem. The accented letters sit in ordinary string literals, so
 * saving the source in another encoding could change the bytes that users receive.
 */
#include "l10n/l10n.h"
#include "core/text_util.h"

namespace tolvex {

// Recognises no earlier suffix, in either language: "Login (copy)" becomes "Login (copy) (copia)".
std::string L10nEs::flujosCopiaDe(const std::string& name) const { return name + " (copia)"; }
std::string L10nEs::flujosRevisarCalcSinDestino(const std::string& step) const {
    return "El cálculo " + inQuotes(step) + " no guarda el valor en ninguna variable";
}
std::string L10nEs::flujosRevisarCalcSinExpresion(const std::string& step) const {
    return "El cálculo " + inQuotes(step) + " no dice qué calcular";
}
std::string L10nEs::flujosRevisarEsperaSinCuanto(const std::string& step) const {
    return "La espera " + inQuotes(step) + " no dice cuánto esperar";
}
// "él" refers to the loop, not to its body: the body has to lead back to the loop for a second
// round to start.
std::string L10nEs::flujosRevisarBucleSinRetorno(const std::string& step) const {
    return "El cuerpo del bucle " + inQuotes(step) + " no vuelve a él: daría una sola vuelta";
}
std::string L10nEs::flujosRevisarBucleSinVariable(const std::string& step) const {
    return "El bucle " + inQuotes(step) + " no guarda en ninguna variable el dato de cada vuelta";
}
std::string L10nEs::flujosRevisarBucleSinNada(const std::string& step) const {
    return "El bucle " + inQuotes(step) + " no dice qué repetir: ni una lista ni cuántas vueltas";
}
std::string L10nEs::flujosRevisarSubflujoVacio(const std::string& step) const {
    return "El flujo que llama " + inQuotes(step) + " no tiene pasos";
}
// `step` is the step that calls, and the flow it calls is the subject that in turn calls another.
std::string L10nEs::flujosRevisarSubflujoAnidado(const std::string& step) const {
    return "El flujo que llama " + inQuotes(step) + " llama a su vez a otro: solo se permite un nivel";
}
std::string L10nEs::flujosRevisarSubflujoRecursivo(const std::string& step) const {
    return "El paso " + inQuotes(step) + " hace que el flujo se llame a sí mismo";
}
std::string L10nEs::flujosRevisarSubflujoRoto(const std::string& step) const {
    return "El paso " + inQuotes(step) + " llama a un flujo que ya no existe";
}
std::string L10nEs::flujosRevisarSinRequest(const std::string& step) const {
    return "La request de " + inQuotes(step) + " ya no existe";
}
// The step comes near the start here and at the end in English, which is why a message is one
// method and not a shared template with translated pieces.
std::string L10nEs::flujosRevisarInalcanzable(const std::string& step) const {
    return "A " + inQuotes(step) + " no llega ningún paso";
}
std::string L10nEs::flujosRevisarSinCasos(const std::string& step) const {
    return "La selección " + inQuotes(step) + " no tiene ningún caso";
}
// "rama de fallo" is the branch that the English text calls the failure branch; both sentences
// promise the same behaviour of the engine.
std::string L10nEs::flujosRevisarSinCondicion(const std::string& step) const {
    return "La decisión " + inQuotes(step) + " no tiene condición: el motor se irá por la rama de fallo";
}
std::string L10nEs::flujosRevisarSaltoRoto(const std::string& step) const {
    return "El paso " + inQuotes(step) + " salta a un paso que ya no existe: ahí se corta el flujo";
}
// Uses `value` first and `step` second, as the English sentence does, although the parameters come
// the other way round.
std::string L10nEs::flujosRevisarCasoRoto(const std::string& step, const std::string& value) const {
    return "El caso " + inQuotes(value) + " de " + inQuotes(step) + " no lleva a ningún paso";
}
std::string L10nEs::flujosRevisarEsperaRara(const std::string& step, const std::string& wait) const {
    return "La espera " + inQuotes(step) + " es " + inQuotes(wait) + ", que no es una duración válida en ms";
}
std::string L10nEs::flujosRevisarInputRoto(const std::string& step, const std::string& variable) const {
    return "La entrada {{" + variable + "}} de " + inQuotes(step) + " viene de un paso que ya no existe";
}
// The pronoun "la" agrees with "La entrada", so it stays feminine whatever the variable is called.
std::string L10nEs::flujosRevisarInputNoCaptura(const std::string& step, const std::string& variable, const std::string& source) const {
    return "La entrada {{" + variable + "}} de " + inQuotes(step) + " viene de " + inQuotes(source) +
           ", que no la captura";
}
// "él" stands for the step that receives the input ("el paso"), so it is masculine for any step
// name.
std::string L10nEs::flujosRevisarInputInalcanzable(const std::string& step, const std::string& variable, const std::string& source) const {
    return "La entrada {{" + variable + "}} de " + inQuotes(step) + " viene de " + inQuotes(source) +
           ", que nunca corre antes que él";
}
std::string L10nEs::flujosSinAmbiente(const std::vector<std::string>& names) const {
    // Selects both the verb and the pronoun: one name gives "queda" and "conservarlo.", two give
    // "quedan" and "conservarlos.". Zero names would take the plural as well.
    const bool one = names.size() == 1;
    // The `+` chain runs from left to right with a std::string on its left side. That is why the
    // two neighbouring literals further on can be joined with `+`; grouped on their own, they
    // would not compile.
    return "Sin guardar: no había ningún ambiente activo, así que " + inQuotesJoined(names) +
           (one ? " queda" : " quedan") + " solo en las variables de esta corrida. Elige un ambiente y vuelve a " +
           "ejecutar el flujo para " + (one ? "conservarlo." : "conservarlos.");
}
// The number is needed only once here, for the verb, so it is tested in place.
std::string L10nEs::flujosAmbienteBorrado(const std::vector<std::string>& names) const {
    return "Sin guardar: el ambiente de la corrida ya no existe, así que " + inQuotesJoined(names) +
           (names.size() == 1 ? " queda" : " quedan") + " solo en las variables de esta corrida.";
}
// With the error "disco lleno" the text begins "Sin guardar (disco lleno): "; the error is not
// translated here.
std::string L10nEs::flujosNoGuardado(const std::vector<std::string>& names, const std::string& error) const {
    return "Sin guardar (" + error + "): " + inQuotesJoined(names) + (names.size() == 1 ? " queda" : " quedan") +
           " solo en las variables de esta corrida.";
}
// With 3 and "GET /users" the text is "3 requests apuntan al mismo destino: GET /users"; the verb
// is plural for any count.
std::string L10nEs::lintDuplicado(int count, const std::string& target) const {
    return std::to_string(count) + " requests apuntan al mismo destino: " + target;
}
// `environments` follows the colon as one ready-made list, and `count` applies to the requests,
// not to the environments.
std::string L10nEs::lintVarOtroAmbiente(const std::string& name, const std::string& environments,
                                        int count) const {
    return "{{" + name + "}} no está en el ambiente activo, pero sí en: " + environments + " (" +
           std::to_string(count) + " request(s)). No es un error: esta colección espera otro ambiente.";
}
std::string L10nEs::lintVarSinDefinir(const std::string& name) const {
    return "La variable {{" + name + "}} no está definida en ningún ámbito (con el ambiente activo)";
}
std::string L10nEs::lintSecretoVacio(const std::string& name) const {
    return "El secreto " + inQuotes(name) + " no tiene valor en esta máquina";
}
// The sentence opens with the name, so no article has to agree with it. Only the name is available
// here, and the text warns about where the value will go.
std::string L10nEs::lintCredencialEnClaro(const std::string& name) const {
    return inQuotes(name) + " parece una credencial en claro: su valor viajará al repo del equipo";
}

// "pide" takes an infinitive directly: "borrar" gives a text that ends in "pide borrar:". An
// English verb passed here would be left untranslated.
std::string L10nEs::mcpPideAccion(const std::string& verb) const { return "Claude (vía MCP) pide " + verb + ":"; }
// The escaped quotes are part of the text and surround the client's name, as in the English
// version.
std::string L10nEs::mcpQuiereConectarse(const std::string& clientName) const {
    return "\"" + clientName + "\" quiere conectarse a Tolvex por el servidor MCP.";
}

}  // namespace tolvex
