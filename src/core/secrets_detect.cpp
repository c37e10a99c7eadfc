#include "core/secrets_detect.h"

#include <QRegularExpression>
#include <QString>

#include "core/text_util.h"

namespace tolvex {

namespace {

QString toQString(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Built once and compiled up front, so that matching the shared expression from several
// threads never races on a lazy compilation.
QRegularExpression compiled(QRegularExpression re) {
    re.optimize();
    return re;
}

const QRegularExpression& secretValuePattern() {
    static const QRegularExpression re = compiled(QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral(
        "eyJ[\\w-]+\\.[\\w-]+\\.[\\w-]+"      // JSON Web Token, compact form
        "|sk_(?:live|test)_\\w{8,}"           // Stripe secret key
        "|rk_(?:live|test)_\\w{8,}"           // Stripe restricted key
        "|gh[pous]_\\w{16,}"                  // GitHub tokens
        "|github_pat_\\w{20,}"                // GitHub fine-grained token
        "|glpat-[\\w-]{15,}"                  // GitLab personal access token
        "|xox[bpoas]-[\\w-]{10,}"             // Slack token
        "|AKIA[A-Z0-9]{16}"                   // AWS access key id
        "|ApiKey_\\w{8,}"                     // generic API key
        "|SG\\.[\\w-]{16,}\\.[\\w-]{16,}"))));  // SendGrid API key
    return re;
}

const QRegularExpression& credentialNamePattern() {
    static const QRegularExpression re = compiled(QRegularExpression(
        QStringLiteral("(pass(word|wd)?|contrase|secret|token|api[_-]?key|apikey|credential|bearer|"
                       "private[_-]?key|client[_-]?secret|clave|auth)"),
        QRegularExpression::CaseInsensitiveOption));
    return re;
}

}  // namespace

bool looksLikeSecretValue(std::string_view value) {
    const std::string_view v = trimView(value);
    if (v.empty()) return false;
    return secretValuePattern().match(toQString(v)).hasMatch();
}

bool looksLikeCredential(std::string_view name) { return credentialNamePattern().match(toQString(name)).hasMatch(); }

bool looksLikeCredentialValue(std::string_view name, std::string_view value) {
    if (!looksLikeCredential(name)) return false;
    const std::string_view v = trimView(value);
    if (v.empty()) return false;
    if (v.starts_with("http://") || v.starts_with("https://")) return false;
    return v.find("{{") == std::string_view::npos;
}

bool valueNeedsMask(std::string_view name, std::string_view value, bool secret) {
    return secret || looksLikeCredentialValue(name, value) || looksLikeSecretValue(value);
}

}  // namespace tolvex
