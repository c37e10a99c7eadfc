#include <gtest/gtest.h>

#include "core/secrets_detect.h"

using namespace tolvex;

TEST(SecretValue, KnownTokenForms) {
    struct Case {
        const char* value;
        bool secret;
    };
    const Case cases[] = {
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl", true},
        {"  eyJx.y.z  ", true},
        {"eyJ.a.b", false},  // nothing after the header prefix
        {"eyJx.y", false},
        {"sk_live_abcdefgh", true},
        {"sk_test_abc", false},
        {"rk_test_12345678", true},
        {"ghp_0123456789abcdef", true},
        {"ghr_0123456789abcdef", false},
        {"gho_0123456789abcde", false},
        {"github_pat_0123456789abcdefghij", true},
        {"glpat-abc-def-ghi-jkl", true},
        {"xoxb-123456-abcd", true},
        {"xoxz-123456-abcd", false},
        {"AKIAABCDEFGHIJKLMNOP", true},
        {"AKIAABCDEFGHIJKLMNOPQ", false},  // one character more: the match must cover all
        {"AKIAabcdefghijklmnop", false},
        {"ApiKey_12345678", true},
        {"apikey_12345678", false},
        {"SG.abcdefghijklmnop.qrstuvwxyz012345", true},
        {"plain words", false},
        {"", false},
        {"x sk_live_abcdefgh", false},
    };
    for (const auto& tc : cases) EXPECT_EQ(looksLikeSecretValue(tc.value), tc.secret) << tc.value;
}

TEST(SecretName, CredentialStems) {
    for (const char* name : {"password", "X-Api-Key", "api_key", "APIKEY", "client-secret", "Authorization", "oauth_signature",
                             "contraseña", "clave", "Bearer", "private_key", "refreshToken", "passwd", "credentials"})
        EXPECT_TRUE(looksLikeCredential(name)) << name;
    for (const char* name : {"username", "host", "baseUrl", "id", "keyword"})
        EXPECT_FALSE(looksLikeCredential(name)) << name;
}

TEST(SecretMask, Decisions) {
    struct Case {
        const char* name;
        const char* value;
        bool secret;
        bool mask;
    };
    const Case cases[] = {
        {"X-Api-Key", "abcdefghij", false, true},
        {"X-Api-Key", "{{key}}", false, false},
        {"X-Api-Key", "  ", false, false},
        {"token_url", "https://auth.example.com/token", false, false},
        {"X-Custom", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln", false, true},
        {"host", "example.com", false, false},
        {"host", "example.com", true, true},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(valueNeedsMask(tc.name, tc.value, tc.secret), tc.mask) << tc.name << " = " << tc.value;
}
