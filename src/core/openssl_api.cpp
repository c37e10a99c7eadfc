/*
 * Fills two tables of OpenSSL function pointers, one from libcrypto and one from libssl, by
 * looking up each symbol by name. The first call of an accessor opens its library and fills its
 * table; later calls return the same table by reference. The two accessors share no state, so
 * asking for one table does not open the other's library here.
 */
#include "core/openssl_api.h"

#include "core/late_library.h"

namespace tolvex {

#define TOLVEX_OPENSSL_FUNCTION(field) a.field = reinterpret_cast<decltype(a.field)>(library.symbol(#field))

const CryptoApi& cryptoApi() {
    static LateLibrary library({"libcrypto.so.3"}, "the cryptography library (libcrypto)");
    // The library is declared before the table because the lambda uses it. If a lookup throws, the
    // table stays uninitialised and the next call runs the lambda again; concurrent first callers
    // wait for one initialisation.
    static const CryptoApi api = [] {
        CryptoApi a{};
        TOLVEX_OPENSSL_FUNCTION(EVP_sha1);
        TOLVEX_OPENSSL_FUNCTION(EVP_sha256);
        TOLVEX_OPENSSL_FUNCTION(RAND_bytes);
        TOLVEX_OPENSSL_FUNCTION(PKCS5_PBKDF2_HMAC);
        TOLVEX_OPENSSL_FUNCTION(EVP_aes_256_gcm);
        TOLVEX_OPENSSL_FUNCTION(EVP_CIPHER_CTX_new);
        TOLVEX_OPENSSL_FUNCTION(EVP_CIPHER_CTX_free);
        TOLVEX_OPENSSL_FUNCTION(EVP_CIPHER_CTX_ctrl);
        TOLVEX_OPENSSL_FUNCTION(EVP_EncryptInit_ex);
        TOLVEX_OPENSSL_FUNCTION(EVP_EncryptUpdate);
        TOLVEX_OPENSSL_FUNCTION(EVP_EncryptFinal_ex);
        TOLVEX_OPENSSL_FUNCTION(EVP_DecryptInit_ex);
        TOLVEX_OPENSSL_FUNCTION(EVP_DecryptUpdate);
        TOLVEX_OPENSSL_FUNCTION(EVP_DecryptFinal_ex);
        TOLVEX_OPENSSL_FUNCTION(X509_digest);
        TOLVEX_OPENSSL_FUNCTION(X509_free);
        TOLVEX_OPENSSL_FUNCTION(X509_get_subject_name);
        TOLVEX_OPENSSL_FUNCTION(X509_get_issuer_name);
        TOLVEX_OPENSSL_FUNCTION(X509_get0_notBefore);
        TOLVEX_OPENSSL_FUNCTION(X509_get0_notAfter);
        TOLVEX_OPENSSL_FUNCTION(X509_NAME_oneline);
        TOLVEX_OPENSSL_FUNCTION(ASN1_TIME_to_tm);
        TOLVEX_OPENSSL_FUNCTION(X509_STORE_CTX_get_ex_data);
        TOLVEX_OPENSSL_FUNCTION(X509_STORE_CTX_get0_cert);
        TOLVEX_OPENSSL_FUNCTION(X509_STORE_CTX_get_error_depth);
        TOLVEX_OPENSSL_FUNCTION(X509_check_host);
        TOLVEX_OPENSSL_FUNCTION(X509_check_ip_asc);
        return a;
    }();
    return api;
}

const SslApi& sslApi() {
    static LateLibrary library({"libssl.so.3"}, "the TLS library (libssl)");
    static const SslApi api = [] {
        SslApi a{};
        TOLVEX_OPENSSL_FUNCTION(SSL_get1_peer_certificate);
        TOLVEX_OPENSSL_FUNCTION(SSL_get_SSL_CTX);
        TOLVEX_OPENSSL_FUNCTION(SSL_get_ex_data_X509_STORE_CTX_idx);
        TOLVEX_OPENSSL_FUNCTION(SSL_CTX_set_default_verify_paths);
        TOLVEX_OPENSSL_FUNCTION(SSL_CTX_set_verify);
        TOLVEX_OPENSSL_FUNCTION(SSL_CTX_set_ex_data);
        TOLVEX_OPENSSL_FUNCTION(SSL_CTX_get_ex_data);
        return a;
    }();
    return api;
}

#undef TOLVEX_OPENSSL_FUNCTION

}  // namespace tolvex
