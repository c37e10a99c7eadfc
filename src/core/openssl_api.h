#pragma once
// OpenSSL's functions, found in libcrypto and libssl when first needed instead of at start:
// libcrypto alone costs the loader thousands of symbol lookups and its constructor at every
// start, though only random bytes, the vault and TLS checks need it. The headers still give the types
// and constants. Each table is made once; it throws LateLibraryError (the loader's words, naming
// what could not be loaded) when its library cannot be opened or lacks a function. libcurl links
// the same libraries, so once a send has opened it the tables find them already mapped.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tolvex {

struct CryptoApi {
    decltype(&::EVP_sha1) EVP_sha1;
    decltype(&::EVP_sha256) EVP_sha256;
    decltype(&::RAND_bytes) RAND_bytes;
    decltype(&::PKCS5_PBKDF2_HMAC) PKCS5_PBKDF2_HMAC;
    decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm;
    decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new;
    decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free;
    decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl;
    decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex;
    decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate;
    decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex;
    decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex;
    decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate;
    decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex;
    decltype(&::X509_digest) X509_digest;
    decltype(&::X509_free) X509_free;
    decltype(&::X509_get_subject_name) X509_get_subject_name;
    decltype(&::X509_get_issuer_name) X509_get_issuer_name;
    decltype(&::X509_get0_notBefore) X509_get0_notBefore;
    decltype(&::X509_get0_notAfter) X509_get0_notAfter;
    decltype(&::X509_NAME_oneline) X509_NAME_oneline;
    decltype(&::ASN1_TIME_to_tm) ASN1_TIME_to_tm;
    decltype(&::X509_STORE_CTX_get_ex_data) X509_STORE_CTX_get_ex_data;
    decltype(&::X509_STORE_CTX_get0_cert) X509_STORE_CTX_get0_cert;
    decltype(&::X509_STORE_CTX_get_error_depth) X509_STORE_CTX_get_error_depth;
    decltype(&::X509_check_host) X509_check_host;
    decltype(&::X509_check_ip_asc) X509_check_ip_asc;
};

struct SslApi {
    decltype(&::SSL_get1_peer_certificate) SSL_get1_peer_certificate;
    decltype(&::SSL_get_SSL_CTX) SSL_get_SSL_CTX;
    decltype(&::SSL_get_ex_data_X509_STORE_CTX_idx) SSL_get_ex_data_X509_STORE_CTX_idx;
    decltype(&::SSL_CTX_set_default_verify_paths) SSL_CTX_set_default_verify_paths;
    decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify;
    decltype(&::SSL_CTX_set_ex_data) SSL_CTX_set_ex_data;
    decltype(&::SSL_CTX_get_ex_data) SSL_CTX_get_ex_data;
};

// libcrypto's table ("libcrypto.so.3").
const CryptoApi& cryptoApi();
// libssl's table ("libssl.so.3").
const SslApi& sslApi();

}  // namespace tolvex
