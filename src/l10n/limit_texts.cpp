#include "l10n/limit_texts.h"

#include "l10n/strings.h"

namespace tolvex {

std::string nestedTooDeepText(const std::string& what, int limit) {
    const std::string n = std::to_string(limit);
    return str()->pick(what + " is nested more than " + n + " levels deep",
                       what + " está anidado a más de " + n + " niveles");
}

std::string variablesExpandTooFarText(int megabytes) {
    const std::string n = std::to_string(megabytes);
    return str()->pick("The variables expand to more than " + n +
                           " MB: their values refer to each other too many times",
                       "Las variables se expanden a más de " + n +
                           " MB: sus valores se refieren unos a otros demasiadas veces");
}

}  // namespace tolvex
