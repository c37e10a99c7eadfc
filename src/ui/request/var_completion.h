#pragma once
// What the completion lists offer: `{{variable}}` names in any text, and the script API (`pm`,
// `vx`, Chai chains...) as the user types JavaScript. Pure text logic; the lists that show the
// entries live in the code pane and in the one-line fields.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "state/var_suggestion.h"
#include "ui/widgets/code_pane_completion.h"

namespace tolvex {

enum class ApiKind { fn, prop, getter, object, keyword };

struct ApiPrompt {
    std::string word;
    ApiKind kind = ApiKind::prop;
    std::string description;
    bool operator==(const ApiPrompt& o) const { return word == o.word && kind == o.kind; }

    // Whether the entry is offered for the typed text: never when equal to it, else a
    // case-insensitive prefix match (so an empty text offers every entry).
    bool match(const std::string& typed) const;
};

using Prompt = std::variant<VarPrompt, ApiPrompt>;

// One completion: the typed input (the text the entry replaces) and the entries.
struct CompletionValue {
    QString input;
    std::vector<Prompt> prompts;
    int highlighted = 0;
};

// What accepting an entry does to a line: the text that replaces the typed input and where the
// caret lands, counted from the start of the inserted text.
struct Insertion {
    QString text;
    qsizetype caret = 0;
};
Insertion autocompleteOf(const Prompt& prompt);

using SuggestFn = std::function<std::vector<VarSuggestion>(const std::string& query)>;

// `{{` completion for a line: `caret` is the caret's offset in `line` (UTF-16); none when no
// reference is open before the caret or nothing matches.
std::optional<CompletionValue> varCompletion(const SuggestFn& suggest, const QString& line, qsizetype caret);

// Variables first (in every language), then, for JavaScript, the script API.
std::optional<CompletionValue> scriptCompletion(const SuggestFn& suggest, bool javascript, const QString& line,
                                                qsizetype caret);

// Whether a string literal is open at the end of the text (quotes ", ' and `, with backslash
// escapes inside).
bool inStringLiteral(const QString& text);

const std::vector<ApiPrompt>& apiRoots();
// An entry's description as the completion list shows it: the descriptions are written in
// Spanish; `spanish` false gives their English form.
std::string apiPromptDescription(const std::string& description, bool spanish);
// The member list of an identifier, or none.
const std::vector<ApiPrompt>* apiMembers(const std::string& identifier);

// Accepting a variable in a one-line field: the field's new text and caret. `start` is where the
// typed name begins, `caret` where it ends.
struct FieldEdit {
    QString text;
    qsizetype caret = 0;
};
FieldEdit applyVarSuggestion(const QString& text, qsizetype start, qsizetype caret, const std::string& name);

}  // namespace tolvex
