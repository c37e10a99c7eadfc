#pragma once
// Detectors that decide whether a value is a secret: they drive masking in the interface,
// the console and answers to agents, and the linter's plain-text credential warnings.
#include <string_view>

namespace tolvex {

// Whether the trimmed value has, in full, the form of a well-known token or key (JSON Web
// Token, Stripe, GitHub, GitLab, Slack, AWS access key id, ApiKey_…, SendGrid).
bool looksLikeSecretValue(std::string_view value);

// Whether the name suggests a credential (password, token, api key, auth…, also Spanish stems).
bool looksLikeCredential(std::string_view name);

// A credential-looking name with a non-empty value that is neither a URL nor a reference.
bool looksLikeCredentialValue(std::string_view name, std::string_view value);

// Whether a value must be masked: a secret row, a plain-text credential or a token-like value.
bool valueNeedsMask(std::string_view name, std::string_view value, bool secret = false);

}  // namespace tolvex
