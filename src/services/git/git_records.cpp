/*
 * Turns raw git results into what the user is shown: an error text, a piece of advice, a status
 * letter or a summary of the remote. A failed result goes through message(), whose text gitHintFor
 * lowercases and tests against groups of phrases; the first group that matches decides, so the
 * order of the groups matters. fromLsRemote takes the same path for a failure and otherwise reads
 * the listing line by line.
 */
#include "services/git/git_records.h"

#include <QRegularExpression>
#include <QString>

#include <initializer_list>

#include "core/text_util.h"
#include "l10n/strings.h"

namespace tolvex {

namespace {

// The search is case-sensitive and the callers pass lowercased text, so a needle with an ASCII
// capital would never match.
bool containsAny(const std::string& text, std::initializer_list<const char*> needles) {
    for (const char* n : needles)
        if (text.find(n) != std::string::npos) return true;
    return false;
}

}  // namespace

// Blank error text counts as none. The fallback matters for failures git explains on standard
// output, such as "nothing to commit".
std::string GitResult::message() const {
    std::string err = trimmed(stderrText);
    return err.empty() ? trimmed(stdoutText) : err;
}

std::optional<std::string> GitResult::hint() const {
    if (ok) return std::nullopt;
    // Output is not searched when there is error text, because message() returns only one of the
    // two.
    return gitHintFor(message());
}

// The code -99 keeps this apart from the -1 of a git that did not start or ran out of time.
GitResult GitResult::notAvailable() {
    return failure(str()->pick("This git operation is not available on this platform yet.",
                               "Esta operación de git aún no está disponible en esta plataforma."),
                   kNotAvailable);
}

char GitChange::shortCode() const {
    // Tested first because "AA" and "DD" are conflicts too and would otherwise show as A or D.
    // After that the index wins over the work tree: "AM" gives A, " M" gives M.
    if (conflicted()) return 'U';
    if (x == '?') return '?';
    if (x != ' ') return x;
    if (y != ' ') return y;
    return 'M';
}

std::optional<std::string> gitHintFor(const std::string& text) {
    const std::string t = toLowerAscii(text);
    const auto l10n = str();
    // These phrases come from the application's own time-out texts, which follow the interface
    // language, so both languages are listed.
    if (containsAny(t, {"tardó demasiado", "took too long"}))
        return l10n->pick("Check your connection or whether the remote is reachable.",
                          "Revisa tu conexión o si el remoto está disponible.");
    if (containsAny(t, {"authentication failed", "could not read username", "invalid credentials", "http 401",
                        "http 403", "403 forbidden", "401 unauthorized"}))
        return l10n->pick(
            "Invalid or expired credentials: check the username and token in \"Repository connection\".",
            "Credenciales inválidas o vencidas: revisa usuario y token en \"Conexión al repositorio\".");
    if (containsAny(t, {"could not resolve host", "failed to connect", "unable to access", "network is unreachable",
                        "connection timed out"}))
        return l10n->pick("Couldn't reach the remote: check your internet connection or VPN.",
                          "No se pudo alcanzar el remoto: revisa tu conexión a internet o la VPN.");
    if (containsAny(t, {"non-fast-forward", "fetch first", "rejected"}))
        return l10n->pick("The remote has commits you don't have: run \"Fetch\" (pull) before pushing.",
                          "El remoto tiene commits que no tienes: haz \"Traer\" (pull) antes de subir.");
    if (containsAny(t, {"would be overwritten by checkout", "would be overwritten by merge"}))
        return l10n->pick("You have local changes that would be lost: push them, discard them, or use \"Carry "
                          "changes\" when switching branches.",
                          "Tienes cambios locales que se perderían: súbelos, descártalos o usa \"Llevar cambios\" "
                          "al cambiar de rama.");
    // A bare word that matches anywhere in the text, so it stands after the more specific
    // overwrite and rejection groups.
    if (containsAny(t, {"conflict"}))
        return l10n->pick(
            "There are conflicts: resolve them file by file or abort the operation from the Git panel.",
            "Hay conflictos: resuélvelos archivo por archivo o aborta la operación desde el panel de Git.");
    if (containsAny(t, {"no upstream", "set-upstream"}))
        return l10n->pick("The branch has no upstream; it will be set automatically when pushing.",
                          "La rama no tiene upstream; se configurará automáticamente al subir.");
    if (containsAny(t, {"index.lock"}))
        return l10n->pick("A lock from an interrupted git operation was left behind: close other programs using "
                          "the repo and delete the file .git/index.lock (Terminal: rm .git/index.lock).",
                          "Quedó un candado de una operación git interrumpida: cierra otros programas que usen el "
                          "repo y borra el archivo .git/index.lock (Terminal: rm .git/index.lock).");
    if (gitSaysNoRemote(t))
        return l10n->pick("This workspace has no remote yet — connect a repository to share it",
                          "Este workspace aún no tiene remoto — conecta un repositorio para compartirlo");
    if (containsAny(t, {"not a git repository"}))
        return l10n->pick("This folder isn't a git repository: initialize it or clone one.",
                          "La carpeta no es un repositorio git: inicialízalo o clona uno.");
    if (containsAny(t, {"detached head"}))
        return l10n->pick("You're on a detached HEAD: switch to a branch to be able to push changes.",
                          "Estás en un commit suelto (detached HEAD): cambia a una rama para poder subir cambios.");
    if (containsAny(t, {"nothing to commit"}))
        return l10n->pick("There are no local changes to push.", "No hay cambios locales que subir.");
    // Two tests, because git puts the branch name between these words.
    if (containsAny(t, {"branch"}) && containsAny(t, {"not fully merged"}))
        return l10n->pick("The branch has unmerged commits: use \"Delete (force)\" if you're sure.",
                          "La rama tiene commits sin fusionar: usa \"Eliminar (forzar)\" si estás seguro.");
    return std::nullopt;
}

bool gitSaysNoRemote(const std::string& text) {
    // git names "origin" as a path when no such remote exists; libgit2 says so outright; a push
    // with no remote at all has no destination.
    return containsAny(toLowerAscii(text), {"'origin' does not appear to be a git repository",
                                            "remote 'origin' does not exist", "no configured push destination"});
}

RemoteProbe RemoteProbe::fromLsRemote(const GitResult& result) {
    RemoteProbe probe;
    if (!result.ok) {
        // `empty` keeps its default of true here, so read `ok` before it.
        probe.error = result.hint().value_or(result.message());
        return probe;
    }
    static const QRegularExpression symref(QStringLiteral("^ref:\\s+refs/heads/(\\S+)\\s+HEAD$"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList lines = QString::fromStdString(result.stdoutText).split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        // "ref: refs/heads/main HEAD" gives "main".
        if (const auto m = symref.match(line); m.hasMatch()) {
            probe.defaultBranch = m.captured(1).toStdString();
            // Without this the branch would be listed twice, since the second field of this line
            // also starts with refs/heads/.
            continue;
        }
        const QStringList parts = line.split(blanks, Qt::SkipEmptyParts);
        // 11 is the length of "refs/heads/", so "refs/heads/feature/x" gives "feature/x". HEAD and
        // tag lines fail the prefix test.
        if (parts.size() >= 2 && parts[1].startsWith(QStringLiteral("refs/heads/")))
            probe.heads.push_back(parts[1].mid(11).toStdString());
    }
    probe.ok = true;
    // Only branches count: a remote that holds nothing but tags is reported as empty.
    probe.empty = probe.heads.empty();
    return probe;
}

}  // namespace tolvex
