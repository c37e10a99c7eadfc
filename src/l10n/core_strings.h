#pragma once
// The failure texts of the request core. The core knows nothing of views; it reads them through
// the per-thread `coreStr()`.
#include <memory>
#include <string>

namespace tolvex {

class L10n;

class CoreStrings {
public:
    virtual ~CoreStrings() = default;
    virtual std::string httpUrlInvalida(const std::string& url) const = 0;
    virtual std::string httpFormatoUrlInvalido() const = 0;
    // `where` is empty or starts with a blank; it follows the opening words directly.
    virtual std::string httpServidorNoEncontrado(const std::string& where) const = 0;
    virtual std::string httpConexionRechazada(const std::string& where) const = 0;
    virtual std::string httpConexionCortada() const = 0;
    virtual std::string httpSinRed() const = 0;
    virtual std::string httpConexionSeguraFallida() const = 0;
    virtual std::string httpHandshakeAgotado(int seconds, const std::string& where) const = 0;
    virtual std::string httpTiempoAgotado(int seconds) const = 0;
    virtual std::string httpRedirTlsMismoPuerto(const std::string& host, int port) const = 0;
    virtual std::string httpDemasiadasRedirecciones() const = 0;
    // `names`: the unresolved variable names joined with ", ".
    virtual std::string httpVarsSinResolver(const std::string& names) const = 0;
    virtual std::string httpArchivoFormDataError(const std::string& name, const std::string& detail) const = 0;
    virtual std::string httpCancelado() const = 0;
    virtual std::string httpCanceladoPorUsuario() const = 0;
    virtual std::string httpDetalleTecnico(const std::string& detail) const = 0;
    // A header whose name or value holds a line break: the send is refused.
    virtual std::string httpCabeceraInvalida(const std::string& name) const = 0;
    // An authorization type the sender cannot apply: the send is refused rather than made
    // without credentials.
    virtual std::string httpAutorizacionNoAplicable(const std::string& type) const = 0;
    // Shown when a workspace folder could not be opened or read.
    virtual std::string workspaceNoAbierto(const std::string& detail) const = 0;
};

// The built-in Spanish set: what the core says before the language setting is applied.
class CoreStringsEs : public CoreStrings {
public:
    std::string httpUrlInvalida(const std::string& url) const override;
    std::string httpFormatoUrlInvalido() const override;
    std::string httpServidorNoEncontrado(const std::string& where) const override;
    std::string httpConexionRechazada(const std::string& where) const override;
    std::string httpConexionCortada() const override;
    std::string httpSinRed() const override;
    std::string httpConexionSeguraFallida() const override;
    std::string httpHandshakeAgotado(int seconds, const std::string& where) const override;
    std::string httpTiempoAgotado(int seconds) const override;
    std::string httpRedirTlsMismoPuerto(const std::string& host, int port) const override;
    std::string httpDemasiadasRedirecciones() const override;
    std::string httpVarsSinResolver(const std::string& names) const override;
    std::string httpArchivoFormDataError(const std::string& name, const std::string& detail) const override;
    std::string httpCancelado() const override;
    std::string httpCanceladoPorUsuario() const override;
    std::string httpDetalleTecnico(const std::string& detail) const override;
    std::string httpCabeceraInvalida(const std::string& name) const override;
    std::string httpAutorizacionNoAplicable(const std::string& type) const override;
    std::string workspaceNoAbierto(const std::string& detail) const override;
};

// The core's texts in the language of one `L10n`: Spanish for the Spanish set, else English.
class L10nCoreStrings final : public CoreStrings {
public:
    explicit L10nCoreStrings(std::shared_ptr<const L10n> l10n);
    const L10n& l10n() const { return *l10n_; }

    std::string httpUrlInvalida(const std::string& url) const override;
    std::string httpFormatoUrlInvalido() const override;
    std::string httpServidorNoEncontrado(const std::string& where) const override;
    std::string httpConexionRechazada(const std::string& where) const override;
    std::string httpConexionCortada() const override;
    std::string httpSinRed() const override;
    std::string httpConexionSeguraFallida() const override;
    std::string httpHandshakeAgotado(int seconds, const std::string& where) const override;
    std::string httpTiempoAgotado(int seconds) const override;
    std::string httpRedirTlsMismoPuerto(const std::string& host, int port) const override;
    std::string httpDemasiadasRedirecciones() const override;
    std::string httpVarsSinResolver(const std::string& names) const override;
    std::string httpArchivoFormDataError(const std::string& name, const std::string& detail) const override;
    std::string httpCancelado() const override;
    std::string httpCanceladoPorUsuario() const override;
    std::string httpDetalleTecnico(const std::string& detail) const override;
    std::string httpCabeceraInvalida(const std::string& name) const override;
    std::string httpAutorizacionNoAplicable(const std::string& type) const override;
    std::string workspaceNoAbierto(const std::string& detail) const override;

private:
    bool es() const;
    std::shared_ptr<const L10n> l10n_;
    CoreStringsEs spanish_;
};

}  // namespace tolvex
