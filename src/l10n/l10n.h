/*
 * Defines the interface that hands out user-facing texts, with one English and one Spanish
 * implementation. A caller works with a `const L10n` without testing its language: a fixed text
 * goes through `pick` with both versions, and a text with parameters comes from a virtual method
 * that returns the finished sentence. The objects hold no data, so a result depends only on the
 * arguments and the class. A new message with parameters is declared as pure virtual in the base
 * and then needs an override in both final classes.
 */
#pragma once
// The user-facing texts of one language. Plain texts are written as English/Spanish pairs where
// they are shown (`pick`); only the messages that take parameters are operations here, so that
// code formatting such a message (flow checks, the linter) never tests the language itself.
#include <memory>
#include <string>
#include <vector>

namespace tolvex {

// Leaving an override out of one of the classes below makes that class abstract too, so the code
// that creates it stops compiling. That is how a missing translation shows up.
class L10n {
public:
    virtual ~L10n() = default;

    // "en" or "es".
    virtual std::string localeName() const = 0;
    // An exact comparison: a name such as "es-MX" would not count as Spanish, and `pick` would
    // return the English text.
    bool isEs() const { return localeName() == "es"; }
    // The text of a pair in this language.
    const char* pick(const char* en, const char* es) const { return isEs() ? es : en; }
    // Chosen when at least one argument is a std::string, such as a sentence joined from pieces;
    // two plain literals go to the overload above. The result is a copy, so it outlives
    // temporaries passed in, whereas the other overload returns one of the pointers it was given.
    // Both texts are built before the choice is made.
    std::string pick(const std::string& en, const std::string& es) const { return isEs() ? es : en; }

    // Only appends a suffix to `name`; it does not check whether that name is already taken.
    virtual std::string flujosCopiaDe(const std::string& name) const = 0;
    // From here to flujosRevisarInputInalcanzable, each method words one problem of a flow. The
    // caller has already found the problem, and `step` is the text that identifies the step to the
    // user.
    virtual std::string flujosRevisarCalcSinDestino(const std::string& step) const = 0;
    virtual std::string flujosRevisarCalcSinExpresion(const std::string& step) const = 0;
    virtual std::string flujosRevisarEsperaSinCuanto(const std::string& step) const = 0;
    // For a loop whose body has no path back to it, which would therefore run once instead of
    // repeating.
    virtual std::string flujosRevisarBucleSinRetorno(const std::string& step) const = 0;
    virtual std::string flujosRevisarBucleSinVariable(const std::string& step) const = 0;
    // A loop needs either a list or a number of rounds; this is for one that has neither.
    virtual std::string flujosRevisarBucleSinNada(const std::string& step) const = 0;
    virtual std::string flujosRevisarSubflujoVacio(const std::string& step) const = 0;
    // A flow may call another flow, but the called one may not call a third. `step` is the step
    // that makes the outer call.
    virtual std::string flujosRevisarSubflujoAnidado(const std::string& step) const = 0;
    virtual std::string flujosRevisarSubflujoRecursivo(const std::string& step) const = 0;
    // The called flow is gone, while flujosRevisarSubflujoVacio is for one that exists without
    // steps.
    virtual std::string flujosRevisarSubflujoRoto(const std::string& step) const = 0;
    virtual std::string flujosRevisarSinRequest(const std::string& step) const = 0;
    // `step` is the step that nothing leads to, not the origin of a broken link.
    virtual std::string flujosRevisarInalcanzable(const std::string& step) const = 0;
    virtual std::string flujosRevisarSinCasos(const std::string& step) const = 0;
    // The run goes on in this case: the text says that the failure branch is taken.
    virtual std::string flujosRevisarSinCondicion(const std::string& step) const = 0;
    // Here the text says that the flow stops at the broken jump.
    virtual std::string flujosRevisarSaltoRoto(const std::string& step) const = 0;
    // `value` tells which case of the selection `step` is meant, so one selection can produce
    // several of these messages.
    virtual std::string flujosRevisarCasoRoto(const std::string& step, const std::string& value) const = 0;
    // `wait` is text rather than a number, so a value that is no valid duration can still be
    // shown.
    virtual std::string flujosRevisarEsperaRara(const std::string& step, const std::string& wait) const = 0;
    // There is no `source` as in the next two messages, because the step that the input came from
    // no longer exists.
    virtual std::string flujosRevisarInputRoto(const std::string& step, const std::string& variable) const = 0;
    // `step` receives the input and `source` is the step it comes from, which exists but does not
    // capture `variable`. All three are strings, so swapped arguments compile and only the
    // sentence comes out wrong.
    virtual std::string flujosRevisarInputNoCaptura(const std::string& step, const std::string& variable,
                                                    const std::string& source) const = 0;
    // For a source that never runs before `step`, so its value could not be there in time.
    virtual std::string flujosRevisarInputInalcanzable(const std::string& step, const std::string& variable,
                                                       const std::string& source) const = 0;
    // Captured values kept only in the run's variables: no environment was active, the run's
    // environment is gone, or the write failed with `error`.
    virtual std::string flujosSinAmbiente(const std::vector<std::string>& names) const = 0;
    virtual std::string flujosAmbienteBorrado(const std::vector<std::string>& names) const = 0;
    // `error` is inserted as it comes, so its language is up to the caller.
    virtual std::string flujosNoGuardado(const std::vector<std::string>& names, const std::string& error) const = 0;
    // `count` is the number of requests that share `target`; the wording is plural, which fits two
    // or more.
    virtual std::string lintDuplicado(int count, const std::string& target) const = 0;
    // For a variable that other environments do define, which the text calls no error; flujos of
    // this kind are kept apart from lintVarSinDefinir, where no scope has it. `environments` is a
    // list already joined into one string, and `count` is a number of requests.
    virtual std::string lintVarOtroAmbiente(const std::string& name, const std::string& environments,
                                            int count) const = 0;
    virtual std::string lintVarSinDefinir(const std::string& name) const = 0;
    virtual std::string lintSecretoVacio(const std::string& name) const = 0;
    // Takes the name only, so the value itself cannot appear in the message.
    virtual std::string lintCredencialEnClaro(const std::string& name) const = 0;
    // `verb` has to be in this object's language already, in the form that follows "requests to"
    // or "pide".
    virtual std::string mcpPideAccion(const std::string& verb) const = 0;
    virtual std::string mcpQuiereConectarse(const std::string& clientName) const = 0;
};

// Created by `lookupL10n` when the language part of a locale is "en". It is final, so a regional
// variant would have to derive from L10n directly.
class L10nEn final : public L10n {
public:
    std::string localeName() const override { return "en"; }
    std::string flujosCopiaDe(const std::string& name) const override;
    std::string flujosRevisarCalcSinDestino(const std::string& step) const override;
    std::string flujosRevisarCalcSinExpresion(const std::string& step) const override;
    std::string flujosRevisarEsperaSinCuanto(const std::string& step) const override;
    std::string flujosRevisarBucleSinRetorno(const std::string& step) const override;
    std::string flujosRevisarBucleSinVariable(const std::string& step) const override;
    std::string flujosRevisarBucleSinNada(const std::string& step) const override;
    std::string flujosRevisarSubflujoVacio(const std::string& step) const override;
    std::string flujosRevisarSubflujoAnidado(const std::string& step) const override;
    std::string flujosRevisarSubflujoRecursivo(const std::string& step) const override;
    std::string flujosRevisarSubflujoRoto(const std::string& step) const override;
    std::string flujosRevisarSinRequest(const std::string& step) const override;
    std::string flujosRevisarInalcanzable(const std::string& step) const override;
    std::string flujosRevisarSinCasos(const std::string& step) const override;
    std::string flujosRevisarSinCondicion(const std::string& step) const override;
    std::string flujosRevisarSaltoRoto(const std::string& step) const override;
    std::string flujosRevisarCasoRoto(const std::string& step, const std::string& value) const override;
    std::string flujosRevisarEsperaRara(const std::string& step, const std::string& wait) const override;
    std::string flujosRevisarInputRoto(const std::string& step, const std::string& variable) const override;
    std::string flujosRevisarInputNoCaptura(const std::string& step, const std::string& variable,
                                                    const std::string& source) const override;
    std::string flujosRevisarInputInalcanzable(const std::string& step, const std::string& variable,
                                                       const std::string& source) const override;
    std::string flujosSinAmbiente(const std::vector<std::string>& names) const override;
    std::string flujosAmbienteBorrado(const std::vector<std::string>& names) const override;
    std::string flujosNoGuardado(const std::vector<std::string>& names, const std::string& error) const override;
    std::string lintDuplicado(int count, const std::string& target) const override;
    std::string lintVarOtroAmbiente(const std::string& name, const std::string& environments,
                                    int count) const override;
    std::string lintVarSinDefinir(const std::string& name) const override;
    std::string lintSecretoVacio(const std::string& name) const override;
    std::string lintCredencialEnClaro(const std::string& name) const override;
    std::string mcpPideAccion(const std::string& verb) const override;
    std::string mcpQuiereConectarse(const std::string& clientName) const override;
};

// Also the set a thread starts with: `str()` creates one when no language has been applied yet.
class L10nEs final : public L10n {
public:
    // Has to stay exactly "es", because isEs() compares against it. With another name the pairs
    // given to `pick` would turn English while the messages below stayed Spanish.
    std::string localeName() const override { return "es"; }
    std::string flujosCopiaDe(const std::string& name) const override;
    std::string flujosRevisarCalcSinDestino(const std::string& step) const override;
    std::string flujosRevisarCalcSinExpresion(const std::string& step) const override;
    std::string flujosRevisarEsperaSinCuanto(const std::string& step) const override;
    std::string flujosRevisarBucleSinRetorno(const std::string& step) const override;
    std::string flujosRevisarBucleSinVariable(const std::string& step) const override;
    std::string flujosRevisarBucleSinNada(const std::string& step) const override;
    std::string flujosRevisarSubflujoVacio(const std::string& step) const override;
    std::string flujosRevisarSubflujoAnidado(const std::string& step) const override;
    std::string flujosRevisarSubflujoRecursivo(const std::string& step) const override;
    std::string flujosRevisarSubflujoRoto(const std::string& step) const override;
    std::string flujosRevisarSinRequest(const std::string& step) const override;
    std::string flujosRevisarInalcanzable(const std::string& step) const override;
    std::string flujosRevisarSinCasos(const std::string& step) const override;
    std::string flujosRevisarSinCondicion(const std::string& step) const override;
    std::string flujosRevisarSaltoRoto(const std::string& step) const override;
    std::string flujosRevisarCasoRoto(const std::string& step, const std::string& value) const override;
    std::string flujosRevisarEsperaRara(const std::string& step, const std::string& wait) const override;
    std::string flujosRevisarInputRoto(const std::string& step, const std::string& variable) const override;
    std::string flujosRevisarInputNoCaptura(const std::string& step, const std::string& variable,
                                                    const std::string& source) const override;
    std::string flujosRevisarInputInalcanzable(const std::string& step, const std::string& variable,
                                                       const std::string& source) const override;
    std::string flujosSinAmbiente(const std::vector<std::string>& names) const override;
    std::string flujosAmbienteBorrado(const std::vector<std::string>& names) const override;
    std::string flujosNoGuardado(const std::vector<std::string>& names, const std::string& error) const override;
    std::string lintDuplicado(int count, const std::string& target) const override;
    std::string lintVarOtroAmbiente(const std::string& name, const std::string& environments,
                                    int count) const override;
    std::string lintVarSinDefinir(const std::string& name) const override;
    std::string lintSecretoVacio(const std::string& name) const override;
    std::string lintCredencialEnClaro(const std::string& name) const override;
    std::string mcpPideAccion(const std::string& verb) const override;
    std::string mcpQuiereConectarse(const std::string& clientName) const override;
};

}  // namespace tolvex
