/*
 * Words the request core's failures for the user, in Spanish or in English. One class holds the
 * Spanish texts and needs no state; the other asks its L10n at each call and either forwards to
 * its own Spanish instance or builds the English text in place. Each Spanish sentence thus exists
 * once, while its English twin sits in the method of the same name further down, and a change of
 * meaning has to be made in both. Values from the caller are joined in by plain concatenation,
 * some through inQuotes.
 */
#include "l10n/core_strings.h"

#include "l10n/l10n.h"
#include "core/text_util.h"

namespace tolvex {

// ---- Spanish ----

std::string CoreStringsEs::httpUrlInvalida(const std::string& url) const { return "URL inválida: " + inQuotes(url); }
std::string CoreStringsEs::httpFormatoUrlInvalido() const { return "La URL tiene un formato inválido."; }
// The full stop after `where` belongs to the literal, so `where` should not bring its own. With "
// (api.local)" the first line reads "No se encontró el servidor (api.local)."; with an empty one
// it ends right after "servidor".
std::string CoreStringsEs::httpServidorNoEncontrado(const std::string& where) const {
    return "No se encontró el servidor" + where +
           ".\n¿La URL está bien escrita? Si es un servicio interno, revisa que estés conectado a la VPN.";
}
std::string CoreStringsEs::httpConexionRechazada(const std::string& where) const {
    // The double braces are ordinary characters here, shown to the user as the notation for
    // variables; nothing substitutes them in this method.
    return "El servidor rechazó la conexión" + where +
           ".\n¿El servicio está arriba y el puerto es el correcto? (Tip: pasa el mouse por las {{variables}} "
           "de la URL para ver su valor y de dónde sale.)";
}
std::string CoreStringsEs::httpConexionCortada() const {
    return "El servidor cortó la conexión a la mitad.\nSuele ser un problema del lado del servidor; reintenta en "
           "un momento.";
}
// The line break parts the failure from the advice, a layout that many of these texts share, so a
// reader of the first line alone still learns what went wrong.
std::string CoreStringsEs::httpSinRed() const { return "No hay red disponible.\nRevisa tu conexión a internet."; }
std::string CoreStringsEs::httpConexionSeguraFallida() const {
    return "Falló la conexión segura (certificado SSL/TLS).\nSi es un servidor interno con certificado propio, "
           "avisa a quien administra la app.";
}
// Fits only a timeout that struck after the TCP connection opened, because the text says so
// outright. Waiting too long for a response has its own message in httpTiempoAgotado.
std::string CoreStringsEs::httpHandshakeAgotado(int seconds, const std::string& where) const {
    return "Tiempo agotado durante el handshake TLS (" + std::to_string(seconds) + "s)" + where +
           ".\nLa conexión TCP sí se abrió, pero el servidor nunca contestó al saludo cifrado. Es lo que pasa "
           "cuando el puerto sirve HTTP en texto plano y se le habla por HTTPS.";
}
// The text spells out a menu path, so renaming that settings page means editing this line and its
// English twin. A limit of 30 shows as "(30s)"; the number is printed as given, in whole seconds.
std::string CoreStringsEs::httpTiempoAgotado(int seconds) const {
    return "Tiempo de espera agotado (" + std::to_string(seconds) +
           "s). El servidor no respondió a tiempo. Puedes subir el límite (o quitarlo) en Ajustes → Red.";
}
std::string CoreStringsEs::httpRedirTlsMismoPuerto(const std::string& host, int port) const {
    return "El servidor redirige a https://" + host + ":" + std::to_string(port) +
           ", el MISMO puerto por el que acabas de hablarle en texto plano.\nUn puerto rara vez sirve los dos "
           "protocolos: seguir esa redirección deja el handshake TLS esperando hasta agotar el tiempo. Casi "
           "siempre es un proxy inverso al que le falta reenviar X-Forwarded-Proto.";
}
std::string CoreStringsEs::httpDemasiadasRedirecciones() const {
    return "Demasiadas redirecciones (posible ciclo de redirects).";
}
// One pair of braces surrounds the whole of `names`: "token" becomes {{token}}, and "host, token"
// becomes {{host, token}}. The caller passes bare names, since braces of their own would be
// doubled.
std::string CoreStringsEs::httpVarsSinResolver(const std::string& names) const {
    return "La variable {{" + names +
           "}} no está definida en el ámbito actual, así que quedó literal en la URL. Revisa que el ambiente "
           "que la define esté ACTIVO (o defínela en la colección o en globals).";
}
// `detail` ends the message with no punctuation added, so its own wording decides how the sentence
// closes.
std::string CoreStringsEs::httpArchivoFormDataError(const std::string& name, const std::string& detail) const {
    return "No se pudo leer el archivo del form-data " + inQuotes(name) + ": " + detail;
}
// The short label and the full sentence that follows are separate texts for the same event;
// neither is built from the other.
std::string CoreStringsEs::httpCancelado() const { return "Cancelado"; }
std::string CoreStringsEs::httpCanceladoPorUsuario() const { return "Request cancelado por el usuario."; }
std::string CoreStringsEs::workspaceNoAbierto(const std::string& detail) const {
    return "No se pudo abrir el workspace: " + detail;
}
std::string CoreStringsEs::httpDetalleTecnico(const std::string& detail) const {
    return "Detalle técnico: " + detail;
}

// Takes just the name, so the header's value, which may be a credential, stays out of the message.
std::string CoreStringsEs::httpCabeceraInvalida(const std::string& name) const {
    return "La cabecera " + inQuotes(name) + " contiene un salto de línea (CR o LF); el request no se envió.";
}

// The text states that nothing was sent, so it is true only where the caller stops before sending.
std::string CoreStringsEs::httpAutorizacionNoAplicable(const std::string& type) const {
    return "La autorización de tipo " + inQuotes(type) +
           " no se puede aplicar aquí, así que el request no se envió (habría salido sin credenciales). "
           "Elige otro tipo de autorización.";
}

// ---- In the language of an L10n ----

L10nCoreStrings::L10nCoreStrings(std::shared_ptr<const L10n> l10n) : l10n_(std::move(l10n)) {}

// Asked anew for each message rather than stored at construction. l10n_ is dereferenced without a
// check, so the constructor must be given a non-null pointer.
bool L10nCoreStrings::es() const { return l10n_->isEs(); }

// The conditional evaluates just the chosen side, so the English string is not assembled when
// Spanish is wanted. Longer messages below get the same effect from an early return.
std::string L10nCoreStrings::httpUrlInvalida(const std::string& url) const {
    return es() ? spanish_.httpUrlInvalida(url) : "Invalid URL: " + inQuotes(url);
}
std::string L10nCoreStrings::httpFormatoUrlInvalido() const {
    return es() ? spanish_.httpFormatoUrlInvalido() : "The URL has an invalid format.";
}
// `where` is handed unchanged to either language, so any words in it must suit both or already be
// in the right one.
std::string L10nCoreStrings::httpServidorNoEncontrado(const std::string& where) const {
    if (es()) return spanish_.httpServidorNoEncontrado(where);
    return "Could not find the server" + where +
           ".\nIs the URL spelled correctly? If this is an internal service, check that you're connected to the "
           "VPN.";
}
std::string L10nCoreStrings::httpConexionRechazada(const std::string& where) const {
    if (es()) return spanish_.httpConexionRechazada(where);
    return "The server refused the connection" + where +
           ".\nIs the service up and is the port correct? (Tip: hover over the {{variables}} in the URL to see "
           "their value and where it comes from.)";
}
std::string L10nCoreStrings::httpConexionCortada() const {
    if (es()) return spanish_.httpConexionCortada();
    return "The server cut the connection midway.\nThis is usually a server-side issue; try again in a moment.";
}
std::string L10nCoreStrings::httpSinRed() const {
    return es() ? spanish_.httpSinRed() : "No network available.\nCheck your internet connection.";
}
std::string L10nCoreStrings::httpConexionSeguraFallida() const {
    if (es()) return spanish_.httpConexionSeguraFallida();
    return "The secure connection failed (SSL/TLS certificate).\nIf this is an internal server with its own "
           "certificate, let whoever manages the app know.";
}
// Both languages must keep the same claim that TCP connected, as callers choose the method without
// knowing which language answers. With 10 seconds and an empty `where` the first line is "Timed
// out during the TLS handshake (10s)."
std::string L10nCoreStrings::httpHandshakeAgotado(int seconds, const std::string& where) const {
    if (es()) return spanish_.httpHandshakeAgotado(seconds, where);
    return "Timed out during the TLS handshake (" + std::to_string(seconds) + "s)" + where +
           ".\nThe TCP connection did open, but the server never answered the encrypted hello. That is what "
           "happens when a port serves plain HTTP and you speak HTTPS to it.";
}
// The seconds stand in the running sentence here, not in brackets as in Spanish: 30 gives "Timeout
// after 30s." The unit is part of the literal, so the caller passes a bare number.
std::string L10nCoreStrings::httpTiempoAgotado(int seconds) const {
    if (es()) return spanish_.httpTiempoAgotado(seconds);
    return "Timeout after " + std::to_string(seconds) +
           "s. The server didn't respond in time. You can raise the limit (or remove it) in Settings → Network.";
}
std::string L10nCoreStrings::httpRedirTlsMismoPuerto(const std::string& host, int port) const {
    if (es()) return spanish_.httpRedirTlsMismoPuerto(host, port);
    return "The server redirects to https://" + host + ":" + std::to_string(port) +
           " — the same port you just spoke plain HTTP to.\nA single port rarely serves both protocols: "
           "following this redirect leaves the TLS handshake waiting until it times out. It usually means a "
           "reverse proxy is not forwarding X-Forwarded-Proto.";
}
std::string L10nCoreStrings::httpDemasiadasRedirecciones() const {
    return es() ? spanish_.httpDemasiadasRedirecciones() : "Too many redirects (possible redirect loop).";
}
// The same joined `names` serve both languages, so the separator has to read well in either.
std::string L10nCoreStrings::httpVarsSinResolver(const std::string& names) const {
    if (es()) return spanish_.httpVarsSinResolver(names);
    return "The variable {{" + names +
           "}} is not defined in the current scope, so it was left literally in the URL. Check that the "
           "environment that defines it is ACTIVE (or define it in the collection or in globals).";
}
std::string L10nCoreStrings::httpArchivoFormDataError(const std::string& name, const std::string& detail) const {
    if (es()) return spanish_.httpArchivoFormDataError(name, detail);
    return "Could not read the form-data file " + inQuotes(name) + ": " + detail;
}
std::string L10nCoreStrings::httpCancelado() const { return es() ? spanish_.httpCancelado() : "Cancelled"; }
std::string L10nCoreStrings::httpCanceladoPorUsuario() const {
    return es() ? spanish_.httpCanceladoPorUsuario() : "Request cancelled by the user.";
}
std::string L10nCoreStrings::httpDetalleTecnico(const std::string& detail) const {
    return es() ? spanish_.httpDetalleTecnico(detail) : "Technical detail: " + detail;
}

// Both sides of the conditional quote the name through inQuotes, so the quoting is the same in the
// two languages.
std::string L10nCoreStrings::httpCabeceraInvalida(const std::string& name) const {
    return es() ? spanish_.httpCabeceraInvalida(name)
                : "The header " + inQuotes(name) + " contains a line break (CR or LF); the request was not sent.";
}
std::string L10nCoreStrings::httpAutorizacionNoAplicable(const std::string& type) const {
    return es() ? spanish_.httpAutorizacionNoAplicable(type)
                : "The authorization type " + inQuotes(type) +
                      " can't be applied here, so the request was not sent (it would have gone out without "
                      "credentials). Choose another authorization type.";
}
// Only the lead-in is translated; `detail` appears in whatever language the caller received it.
std::string L10nCoreStrings::workspaceNoAbierto(const std::string& detail) const {
    return es() ? spanish_.workspaceNoAbierto(detail) : "Could not open the workspace: " + detail;
}

}  // namespace tolvex
