#pragma once
// The workspace linter: credentials typed in clear, secrets without a value, references nothing
// defines or only another environment defines, duplicate requests, empty folders, event-stream
// requests that would listen for ever, requests without a URL and a base_url that names no
// server yet. It only reads the application state; a finding's fix changes the live model and
// saves its owner.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "models/collection.h"
#include "models/environment.h"

namespace tolvex {

class AppState;
class L10n;

// In sort order: errors first.
enum class LintSeverity { error, warning, info };
// "LintSeverity.error" ...
std::string lintSeverityText(LintSeverity severity);

// The texts the linter writes, so that it holds no language itself.
struct LintTexts {
    std::string carpetaVacia;
    std::string fixSecreto;
    std::string fixSseLimites;
    std::string sseSinLimites;
    std::string urlVacia;
    std::string baseUrlVacia;
    // The {placeholders} still in the base address, joined by ", ".
    std::function<std::string(const std::string&)> baseUrlPlantilla;
    std::function<std::string(const std::string&)> credencialEnClaro;
    std::function<std::string(const std::string&)> secretoVacio;
    std::function<std::string(const std::string&)> varSinDefinir;
    std::function<std::string(const std::string&, const std::string&, int)> varOtroAmbiente;
    std::function<std::string(int, const std::string&)> duplicado;
};
// The record filled from one language's texts.
LintTexts lintTextsFor(std::shared_ptr<const L10n> language);

// One finding. It points at the live model objects it was made from: callers drop their findings
// when the workspace state changes.
struct LintIssue {
    LintSeverity severity = LintSeverity::info;
    std::string code;
    std::string message;
    std::string location;
    Collection* collection = nullptr;
    Item* item = nullptr;
    Environment* env = nullptr;
    std::string fixLabel;  // empty exactly when there is no fix
    // Applies the fix and saves the owner; a refused write leaves memory as it was.
    std::function<Status(AppState&)> fix;
    // The requests of a duplicates finding as (path, item); empty for every other rule.
    std::vector<std::pair<std::string, Item*>> related;
};

// Findings of the open workspace in the language of `str()`, sorted by severity.
std::vector<LintIssue> lintWorkspace(AppState& state);
std::vector<LintIssue> lintear(AppState& state, const LintTexts& texts);

// The fingerprint of a request's body that tells duplicates apart (at most 512 characters).
std::string _huellaCuerpo(const RequestData& request);

}  // namespace tolvex
