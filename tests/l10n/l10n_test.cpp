/*
 * Checks the texts shown to users and how a language is chosen for them. Two tables pair a call
 * with its expected English and Spanish text; one is run against the L10n classes, the other
 * against the CoreStrings ones, so a single row covers both languages. The later tests go from
 * locale names to languages: lookup by locale string, the choice between the saved setting and the
 * device's list, and the current text sets returned by str() and coreStr(). Those current sets
 * belong to a thread, so the tests that switch them run inside threads of their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "l10n/strings.h"

using namespace tolvex;

namespace {

// One row of the L10n table. The name only labels a failure; the test compares whatever the call
// returns with the two expected texts.
struct MessageCase {
    const char* name;
    // Takes the base type by const reference, so the same lambda can be run on L10nEn and L10nEs.
    // Wrapping the method in a lambda also lets methods with different parameters share one table,
    // since the arguments are fixed inside it.
    std::function<std::string(const L10n&)> call;
    const char* en;
    const char* es;
};

// The table is a function-local static: it is built on the first call and lives until the program
// ends, so the returned reference stays valid. A new message with parameters needs one row here,
// with both texts written out in full, quotes and punctuation included.
const std::vector<MessageCase>& messageCases() {
    static const std::vector<MessageCase> cases = {
        {"flujosCopiaDe", [](const L10n& l) { return l.flujosCopiaDe("Login"); }, "Login (copy)", "Login (copia)"},
        {"calcSinDestino", [](const L10n& l) { return l.flujosRevisarCalcSinDestino("Suma"); },
         "Calculation \"Suma\" does not store the value in any variable",
         "El cálculo \"Suma\" no guarda el valor en ninguna variable"},
        {"calcSinExpresion", [](const L10n& l) { return l.flujosRevisarCalcSinExpresion("Suma"); },
         "Calculation \"Suma\" does not say what to compute", "El cálculo \"Suma\" no dice qué calcular"},
        {"esperaSinCuanto", [](const L10n& l) { return l.flujosRevisarEsperaSinCuanto("W"); },
         "Wait \"W\" does not say how long", "La espera \"W\" no dice cuánto esperar"},
        {"bucleSinRetorno", [](const L10n& l) { return l.flujosRevisarBucleSinRetorno("L"); },
         "The body of loop \"L\" never comes back to it: it would run once",
         "El cuerpo del bucle \"L\" no vuelve a él: daría una sola vuelta"},
        {"bucleSinVariable", [](const L10n& l) { return l.flujosRevisarBucleSinVariable("L"); },
         "Loop \"L\" does not store the value of each round in any variable",
         "El bucle \"L\" no guarda en ninguna variable el dato de cada vuelta"},
        {"bucleSinNada", [](const L10n& l) { return l.flujosRevisarBucleSinNada("L"); },
         "Loop \"L\" does not say what to repeat: neither a list nor a number of rounds",
         "El bucle \"L\" no dice qué repetir: ni una lista ni cuántas vueltas"},
        {"subflujoVacio", [](const L10n& l) { return l.flujosRevisarSubflujoVacio("S"); },
         "The flow called by \"S\" has no steps", "El flujo que llama \"S\" no tiene pasos"},
        {"subflujoAnidado", [](const L10n& l) { return l.flujosRevisarSubflujoAnidado("S"); },
         "The flow called by \"S\" calls another one: only one level is allowed",
         "El flujo que llama \"S\" llama a su vez a otro: solo se permite un nivel"},
        {"subflujoRecursivo", [](const L10n& l) { return l.flujosRevisarSubflujoRecursivo("S"); },
         "Step \"S\" makes the flow call itself", "El paso \"S\" hace que el flujo se llame a sí mismo"},
        {"subflujoRoto", [](const L10n& l) { return l.flujosRevisarSubflujoRoto("S"); },
         "Step \"S\" calls a flow that no longer exists", "El paso \"S\" llama a un flujo que ya no existe"},
        {"sinRequest", [](const L10n& l) { return l.flujosRevisarSinRequest("R"); },
         "The request of \"R\" no longer exists", "La request de \"R\" ya no existe"},
        {"inalcanzableVacio", [](const L10n& l) { return l.flujosRevisarInalcanzable(""); },
         "No step reaches \"\"", "A \"\" no llega ningún paso"},
        {"sinCasos", [](const L10n& l) { return l.flujosRevisarSinCasos("Sel"); },
         "Selection \"Sel\" has no cases", "La selección \"Sel\" no tiene ningún caso"},
        {"sinCondicion", [](const L10n& l) { return l.flujosRevisarSinCondicion("D"); },
         "Decision \"D\" has no condition: the engine will take the failure branch",
         "La decisión \"D\" no tiene condición: el motor se irá por la rama de fallo"},
        {"saltoRoto", [](const L10n& l) { return l.flujosRevisarSaltoRoto("J"); },
         "Step \"J\" jumps to a step that no longer exists: the flow stops there",
         "El paso \"J\" salta a un paso que ya no existe: ahí se corta el flujo"},
        {"lintDuplicado", [](const L10n& l) { return l.lintDuplicado(3, "GET https://x/a"); },
         "3 requests point to the same target: GET https://x/a",
         "3 requests apuntan al mismo destino: GET https://x/a"},
        {"lintVarOtroAmbiente", [](const L10n& l) { return l.lintVarOtroAmbiente("token", "dev, qa", 12); },
         "{{token}} is not in the active environment, but it is in: dev, qa (12 request(s)). Not an error: this "
         "collection expects a different environment.",
         "{{token}} no está en el ambiente activo, pero sí en: dev, qa (12 request(s)). No es un error: esta "
         "colección espera otro ambiente."},
        {"lintVarSinDefinir", [](const L10n& l) { return l.lintVarSinDefinir("host"); },
         "Variable {{host}} is not defined in any scope (with the active environment)",
         "La variable {{host}} no está definida en ningún ámbito (con el ambiente activo)"},
        {"lintSecretoVacio", [](const L10n& l) { return l.lintSecretoVacio("apiKey"); },
         "Secret \"apiKey\" has no value on this machine", "El secreto \"apiKey\" no tiene valor en esta máquina"},
        {"lintCredencialEnClaro", [](const L10n& l) { return l.lintCredencialEnClaro("password"); },
         "\"password\" looks like a plaintext credential: its value will land in the team repo",
         "\"password\" parece una credencial en claro: su valor viajará al repo del equipo"},
    };
    return cases;
}

// Same shape as MessageCase, but for CoreStrings, which is a separate interface. Its lambdas
// cannot take an L10n, so the two tables cannot be merged.
struct CoreCase {
    const char* name;
    std::function<std::string(const CoreStrings&)> call;
    const char* en;
    const char* es;
};

// Some arguments carry their own leading space, because the message puts nothing before them. With
// ' "api.local"' the text reads 'the server "api.local".', and with an empty string, as in the
// refused connection row, it reads 'refused the connection.' with no stray space before the full
// stop. The handshake row follows the same rule: ' localhost:8080' lands right after '(10s)'.
// Numbers are passed bare and the message adds the unit, so 30 becomes '30s'.
const std::vector<CoreCase>& coreCases() {
    static const std::vector<CoreCase> cases = {
        {"urlInvalida", [](const CoreStrings& c) { return c.httpUrlInvalida("ht!tp://x"); },
         "Invalid URL: \"ht!tp://x\"", "URL inválida: \"ht!tp://x\""},
        {"formato", [](const CoreStrings& c) { return c.httpFormatoUrlInvalido(); }, "The URL has an invalid format.",
         "La URL tiene un formato inválido."},
        {"noEncontrado", [](const CoreStrings& c) { return c.httpServidorNoEncontrado(" \"api.local\""); },
         "Could not find the server \"api.local\".\nIs the URL spelled correctly? If this is an internal service, "
         "check that you're connected to the VPN.",
         "No se encontró el servidor \"api.local\".\n¿La URL está bien escrita? Si es un servicio interno, revisa "
         "que estés conectado a la VPN."},
        {"rechazada", [](const CoreStrings& c) { return c.httpConexionRechazada(""); },
         "The server refused the connection.\nIs the service up and is the port correct? (Tip: hover over the "
         "{{variables}} in the URL to see their value and where it comes from.)",
         "El servidor rechazó la conexión.\n¿El servicio está arriba y el puerto es el correcto? (Tip: pasa el "
         "mouse por las {{variables}} de la URL para ver su valor y de dónde sale.)"},
        {"cortada", [](const CoreStrings& c) { return c.httpConexionCortada(); },
         "The server cut the connection midway.\nThis is usually a server-side issue; try again in a moment.",
         "El servidor cortó la conexión a la mitad.\nSuele ser un problema del lado del servidor; reintenta en un "
         "momento."},
        {"sinRed", [](const CoreStrings& c) { return c.httpSinRed(); },
         "No network available.\nCheck your internet connection.",
         "No hay red disponible.\nRevisa tu conexión a internet."},
        {"segura", [](const CoreStrings& c) { return c.httpConexionSeguraFallida(); },
         "The secure connection failed (SSL/TLS certificate).\nIf this is an internal server with its own "
         "certificate, let whoever manages the app know.",
         "Falló la conexión segura (certificado SSL/TLS).\nSi es un servidor interno con certificado propio, avisa "
         "a quien administra la app."},
        {"handshake", [](const CoreStrings& c) { return c.httpHandshakeAgotado(10, " localhost:8080"); },
         "Timed out during the TLS handshake (10s) localhost:8080.\nThe TCP connection did open, but the server "
         "never answered the encrypted hello. That is what happens when a port serves plain HTTP and you speak "
         "HTTPS to it.",
         "Tiempo agotado durante el handshake TLS (10s) localhost:8080.\nLa conexión TCP sí se abrió, pero el "
         "servidor nunca contestó al saludo cifrado. Es lo que pasa cuando el puerto sirve HTTP en texto plano y "
         "se le habla por HTTPS."},
        {"tiempo", [](const CoreStrings& c) { return c.httpTiempoAgotado(30); },
         "Timeout after 30s. The server didn't respond in time. You can raise the limit (or remove it) in Settings "
         "→ Network.",
         "Tiempo de espera agotado (30s). El servidor no respondió a tiempo. Puedes subir el límite (o quitarlo) "
         "en Ajustes → Red."},
        {"redirTls", [](const CoreStrings& c) { return c.httpRedirTlsMismoPuerto("h", 8080); },
         "The server redirects to https://h:8080 — the same port you just spoke plain HTTP to.\nA single port "
         "rarely serves both protocols: following this redirect leaves the TLS handshake waiting until it times "
         "out. It usually means a reverse proxy is not forwarding X-Forwarded-Proto.",
         "El servidor redirige a https://h:8080, el MISMO puerto por el que acabas de hablarle en texto plano.\nUn "
         "puerto rara vez sirve los dos protocolos: seguir esa redirección deja el handshake TLS esperando hasta "
         "agotar el tiempo. Casi siempre es un proxy inverso al que le falta reenviar X-Forwarded-Proto."},
        {"demasiadas", [](const CoreStrings& c) { return c.httpDemasiadasRedirecciones(); },
         "Too many redirects (possible redirect loop).", "Demasiadas redirecciones (posible ciclo de redirects)."},
        {"varsSinResolver", [](const CoreStrings& c) { return c.httpVarsSinResolver("host, port"); },
         "The variable {{host, port}} is not defined in the current scope, so it was left literally in the URL. "
         "Check that the environment that defines it is ACTIVE (or define it in the collection or in globals).",
         "La variable {{host, port}} no está definida en el ámbito actual, así que quedó literal en la URL. Revisa "
         "que el ambiente que la define esté ACTIVO (o defínela en la colección o en globals)."},
        {"formData", [](const CoreStrings& c) { return c.httpArchivoFormDataError("file", "/tmp/a.bin"); },
         "Could not read the form-data file \"file\": /tmp/a.bin",
         "No se pudo leer el archivo del form-data \"file\": /tmp/a.bin"},
        {"cancelado", [](const CoreStrings& c) { return c.httpCancelado(); }, "Cancelled", "Cancelado"},
        {"porUsuario", [](const CoreStrings& c) { return c.httpCanceladoPorUsuario(); },
         "Request cancelled by the user.", "Request cancelado por el usuario."},
        {"detalle", [](const CoreStrings& c) { return c.httpDetalleTecnico("EOF"); }, "Technical detail: EOF",
         "Detalle técnico: EOF"},
    };
    return cases;
}

}  // namespace

// Runs every row on both languages. EXPECT_EQ does not stop the loop, so one run reports all the
// wrong texts, and the streamed name tells which row failed.
TEST(L10nMessages, EveryMessageInBothLanguages) {
    L10nEn en;
    L10nEs es;
    for (const auto& c : messageCases()) {
        EXPECT_EQ(c.call(en), c.en) << c.name;
        EXPECT_EQ(c.call(es), c.es) << c.name;
    }
}

// The first argument of pick is the English text and the second the Spanish one; swapping them at
// a call site would show the wrong language without any compile error.
TEST(L10nMessages, PickChoosesBySet) {
    // EXPECT_STREQ compares the characters. EXPECT_EQ on two C strings would compare their
    // addresses instead.
    EXPECT_STREQ(L10nEs().pick("Send", "Enviar"), "Enviar");
    EXPECT_STREQ(L10nEn().pick("Send", "Enviar"), "Send");
    EXPECT_EQ(L10nEn().localeName(), "en");
    EXPECT_EQ(L10nEs().localeName(), "es");
}

// The core texts can come from two places: CoreStringsEs directly, or an L10n set seen through the
// L10nCoreStrings adapter. Both are held to the same expected Spanish text, so editing one and
// forgetting the other fails here.
TEST(CoreStringsTexts, SpanishSetAndAdapterInBothLanguages) {
    // Needs no L10n object, unlike the two adapters below, which are given the set they read from.
    CoreStringsEs builtIn;
    L10nCoreStrings en(std::make_shared<L10nEn>());
    L10nCoreStrings es(std::make_shared<L10nEs>());
    for (const auto& c : coreCases()) {
        EXPECT_EQ(c.call(builtIn), c.es) << c.name;
        EXPECT_EQ(c.call(es), c.es) << c.name;
        EXPECT_EQ(c.call(en), c.en) << c.name;
    }
}

// Only the language part of a locale decides. Case, the '_' or '-' separator, the region and the
// encoding suffix make no difference: 'EN_us.UTF-8' ends up as 'en', and the numeric region in
// 'es-419' is dropped just like 'MX'.
TEST(Lookup, NormalisesAndIgnoresCountry) {
    EXPECT_EQ(lookupL10n("es_MX")->localeName(), "es");
    EXPECT_EQ(lookupL10n("es-419")->localeName(), "es");
    EXPECT_EQ(lookupL10n("EN_us.UTF-8")->localeName(), "en");
    // Retired language codes are turned into their current equivalents, so 'iw' gives 'he' once
    // the region is gone. This step works for languages that have no text set here; refusing those
    // is the job of lookupL10n.
    EXPECT_EQ(normalizedLanguageCode("iw_IL"), "he");
    EXPECT_EQ(normalizedLanguageCode("in"), "id");
    EXPECT_EQ(normalizedLanguageCode("mo"), "ro");
    EXPECT_EQ(normalizedLanguageCode("drw"), "prs");
    // Written as try and catch rather than EXPECT_THROW because the message is inspected too. If
    // nothing is thrown, FAIL ends the test at that point.
    try {
        lookupL10n("fr_FR");
        FAIL() << "French must be refused";
    } catch (const std::invalid_argument& e) {
        // The error must quote the locale as it was given, 'fr_FR', and not just the normalised
        // 'fr', so that whoever reads it can find where the value came from.
        EXPECT_NE(std::string(e.what()).find("fr_FR"), std::string::npos);
    }
}

// Crosses the saved setting with the device's languages. An explicit 'es' or 'en' wins whatever
// the device says; otherwise the device's first language decides, and the result is Spanish only
// if that one is Spanish.
TEST(Resolution, SettingTimesDeviceLanguage) {
    struct Case {
        const char* setting;
        // In order of preference, and possibly empty. With 'fr_FR' before 'es_ES' the answer is
        // English, because the list is not searched for the first supported language.
        std::vector<std::string> device;
        const char* want;
    };
    // Unsupported device languages fall back to English instead of throwing as lookupL10n does:
    // 'klingon' with 'de' is first treated as following the device, and German then gives 'en'.
    // The empty list takes the same fallback.
    const std::vector<Case> cases = {
        {"system", {"es_MX"}, "es"},
        {"system", {"es"}, "es"},
        {"system", {"en_GB"}, "en"},
        {"system", {"fr_FR"}, "en"},
        {"system", {"fr_FR", "es_ES"}, "en"},  // Spanish second does not count
        {"system", {"de", "en"}, "en"},
        {"system", {}, "en"},
        {"es", {"en_US"}, "es"},
        {"es", {"fr_FR"}, "es"},
        {"es", {"es_AR"}, "es"},
        {"en", {"es_ES"}, "en"},
        {"en", {"fr"}, "en"},
        {"en", {"en"}, "en"},
        {"", {"es_CL"}, "es"},      // anything but es/en follows the device
        {"klingon", {"de"}, "en"},
    };
    for (const auto& c : cases) {
        // The failure text checks for an empty device list first, since calling front() on an
        // empty vector is undefined behaviour.
        EXPECT_EQ(resolveUiLanguage(c.setting, c.device), c.want)
            << c.setting << " / " << (c.device.empty() ? "(none)" : c.device.front());
    }
}

TEST(Globals, StartSpanishSwitchWholeAndStayPerThread) {
    // The new thread guarantees the starting state, whatever ran earlier on the main thread, and
    // its switches end with it instead of leaking into later tests. It has to be joined:
    // destroying a std::thread that is still joinable terminates the program.
    std::thread([] {
        // A fresh thread starts in Spanish: a core failure before the language is applied is Spanish.
        EXPECT_TRUE(str()->isEs());
        EXPECT_EQ(coreStr()->httpCancelado(), "Cancelado");
        // Held across the switch below to show that switching replaces the current set. Code that
        // keeps the result of str() therefore goes on using the old language until it asks again.
        auto before = str();
        // One call must move both str() and coreStr(); if only one followed, a screen could mix
        // languages. The region is accepted here as well, so 'en_US' selects English.
        setStringsLocale("en_US");
        EXPECT_FALSE(str()->isEs());
        EXPECT_EQ(coreStr()->httpCancelado(), "Cancelled");
        // A text set taken before the switch is kept, not mutated.
        EXPECT_TRUE(before->isEs());
        // Goes back to Spanish to prove that the switch works in both directions, and to set a
        // known language before the refused locale that follows.
        setStringsLocale("es");
        EXPECT_EQ(coreStr()->httpCancelado(), "Cancelado");
        EXPECT_THROW(setStringsLocale("pt"), std::invalid_argument);
        EXPECT_TRUE(str()->isEs());  // a refused locale changes nothing

        // Another thread is not touched by this one's switch.
        setStringsLocale("en");
        // The outer thread is in English at this point, so seeing Spanish here shows that a new
        // thread takes the default and does not inherit the language of the thread that started
        // it.
        std::thread([] { EXPECT_TRUE(str()->isEs()); }).join();
    }).join();
}

// followLocale reports whether it had to switch: true on a change, false when the thread already
// has that language. A worker thread can therefore call it for every request and pay for a switch
// only when the language differs.
TEST(Globals, WorkerFollowsTheLocaleEachRequestCarries) {
    std::thread([] {
        // Returns true because a fresh thread begins in Spanish, so 'en' is a real change.
        EXPECT_TRUE(followLocale("en"));
        EXPECT_EQ(str()->localeName(), "en");
        // Kept so that the next call can be shown to leave the very same set in place, rather than
        // swapping in an equal one.
        auto kept = str();
        EXPECT_FALSE(followLocale("en"));  // same language: nothing switched
        EXPECT_EQ(str(), kept);
        EXPECT_TRUE(followLocale("es"));
        EXPECT_EQ(str()->localeName(), "es");
        // The core texts have to follow as well, since a worker's network errors are worded by
        // coreStr().
        EXPECT_EQ(coreStr()->httpSinRed(), "No hay red disponible.\nRevisa tu conexión a internet.");
    }).join();
}
