#pragma once

// The client does not link libcrypto: it is loaded by the first call into it, so that a start, which
// needs none of it, neither loads nor relocates it. Include this after every OpenSSL header of the
// file: each OpenSSL function the client calls becomes a call through its address, looked up once
// where it is called. A function missing from the list below fails the client's link.

#include <cstddef>

namespace OpenSsl {

// The function's address in libcrypto, which is loaded by the first call. Either missing is a broken
// installation: the reason goes to the standard error and the log, and the process aborts.
void *symbol(const char *name);

// Null while the process has not loaded libcrypto (neither through symbol() nor Qt's TLS).
void *symbolIfLoaded(const char *name);

// OPENSSL_cleanse without loading libcrypto: the local files' keys are wiped at start.
void cleanse(void *data, std::size_t size);

// OPENSSL_thread_stop where libcrypto is loaded: a thread of a process without it holds none of its
// state (every Qt thread ends with this).
void threadStop();

} // namespace OpenSsl

#define PEXI_OPENSSL_CALL(name) ([] { \
	static const auto function = reinterpret_cast<decltype(&::name)>(::OpenSsl::symbol(#name)); \
	return function; \
}())

#define OPENSSL_cleanse(data, size) ::OpenSsl::cleanse((data), (size))
#define OPENSSL_thread_stop() ::OpenSsl::threadStop()

#define BN_CTX_free(...) PEXI_OPENSSL_CALL(BN_CTX_free)(__VA_ARGS__)
#define BN_CTX_secure_new(...) PEXI_OPENSSL_CALL(BN_CTX_secure_new)(__VA_ARGS__)
#define BN_add(...) PEXI_OPENSSL_CALL(BN_add)(__VA_ARGS__)
#define BN_add_word(...) PEXI_OPENSSL_CALL(BN_add_word)(__VA_ARGS__)
#define BN_bn2lebinpad(...) PEXI_OPENSSL_CALL(BN_bn2lebinpad)(__VA_ARGS__)
#define BN_clear(...) PEXI_OPENSSL_CALL(BN_clear)(__VA_ARGS__)
#define BN_clear_free(...) PEXI_OPENSSL_CALL(BN_clear_free)(__VA_ARGS__)
#define BN_cmp(...) PEXI_OPENSSL_CALL(BN_cmp)(__VA_ARGS__)
#define BN_copy(...) PEXI_OPENSSL_CALL(BN_copy)(__VA_ARGS__)
#define BN_dup(...) PEXI_OPENSSL_CALL(BN_dup)(__VA_ARGS__)
#define BN_is_negative(...) PEXI_OPENSSL_CALL(BN_is_negative)(__VA_ARGS__)
#define BN_is_zero(...) PEXI_OPENSSL_CALL(BN_is_zero)(__VA_ARGS__)
#define BN_lebin2bn(...) PEXI_OPENSSL_CALL(BN_lebin2bn)(__VA_ARGS__)
#define BN_mod_add(...) PEXI_OPENSSL_CALL(BN_mod_add)(__VA_ARGS__)
#define BN_mod_inverse(...) PEXI_OPENSSL_CALL(BN_mod_inverse)(__VA_ARGS__)
#define BN_mod_mul(...) PEXI_OPENSSL_CALL(BN_mod_mul)(__VA_ARGS__)
#define BN_mod_sub(...) PEXI_OPENSSL_CALL(BN_mod_sub)(__VA_ARGS__)
#define BN_new(...) PEXI_OPENSSL_CALL(BN_new)(__VA_ARGS__)
#define BN_priv_rand_range_ex(...) PEXI_OPENSSL_CALL(BN_priv_rand_range_ex)(__VA_ARGS__)
#define BN_secure_new(...) PEXI_OPENSSL_CALL(BN_secure_new)(__VA_ARGS__)
#define BN_set_flags(...) PEXI_OPENSSL_CALL(BN_set_flags)(__VA_ARGS__)
#define BN_sub_word(...) PEXI_OPENSSL_CALL(BN_sub_word)(__VA_ARGS__)
#define CRYPTO_memcmp(...) PEXI_OPENSSL_CALL(CRYPTO_memcmp)(__VA_ARGS__)
#define ECDSA_SIG_free(...) PEXI_OPENSSL_CALL(ECDSA_SIG_free)(__VA_ARGS__)
#define ECDSA_SIG_new(...) PEXI_OPENSSL_CALL(ECDSA_SIG_new)(__VA_ARGS__)
#define ECDSA_SIG_set0(...) PEXI_OPENSSL_CALL(ECDSA_SIG_set0)(__VA_ARGS__)
#define EC_GROUP_get0_order(...) PEXI_OPENSSL_CALL(EC_GROUP_get0_order)(__VA_ARGS__)
#define EC_GROUP_new_by_curve_name(...) PEXI_OPENSSL_CALL(EC_GROUP_new_by_curve_name)(__VA_ARGS__)
#define EC_POINT_clear_free(...) PEXI_OPENSSL_CALL(EC_POINT_clear_free)(__VA_ARGS__)
#define EC_POINT_get_affine_coordinates(...) PEXI_OPENSSL_CALL(EC_POINT_get_affine_coordinates)(__VA_ARGS__)
#define EC_POINT_is_at_infinity(...) PEXI_OPENSSL_CALL(EC_POINT_is_at_infinity)(__VA_ARGS__)
#define EC_POINT_mul(...) PEXI_OPENSSL_CALL(EC_POINT_mul)(__VA_ARGS__)
#define EC_POINT_new(...) PEXI_OPENSSL_CALL(EC_POINT_new)(__VA_ARGS__)
#define EC_POINT_oct2point(...) PEXI_OPENSSL_CALL(EC_POINT_oct2point)(__VA_ARGS__)
#define EVP_CIPHER_CTX_free(...) PEXI_OPENSSL_CALL(EVP_CIPHER_CTX_free)(__VA_ARGS__)
#define EVP_CIPHER_CTX_new(...) PEXI_OPENSSL_CALL(EVP_CIPHER_CTX_new)(__VA_ARGS__)
#define EVP_CIPHER_CTX_reset(...) PEXI_OPENSSL_CALL(EVP_CIPHER_CTX_reset)(__VA_ARGS__)
#define EVP_CIPHER_CTX_set_padding(...) PEXI_OPENSSL_CALL(EVP_CIPHER_CTX_set_padding)(__VA_ARGS__)
#define EVP_CIPHER_fetch(...) PEXI_OPENSSL_CALL(EVP_CIPHER_fetch)(__VA_ARGS__)
#define EVP_CipherFinal_ex(...) PEXI_OPENSSL_CALL(EVP_CipherFinal_ex)(__VA_ARGS__)
#define EVP_CipherInit_ex(...) PEXI_OPENSSL_CALL(EVP_CipherInit_ex)(__VA_ARGS__)
#define EVP_CipherUpdate(...) PEXI_OPENSSL_CALL(EVP_CipherUpdate)(__VA_ARGS__)
#define EVP_DecryptFinal_ex(...) PEXI_OPENSSL_CALL(EVP_DecryptFinal_ex)(__VA_ARGS__)
#define EVP_DecryptInit_ex2(...) PEXI_OPENSSL_CALL(EVP_DecryptInit_ex2)(__VA_ARGS__)
#define EVP_DecryptUpdate(...) PEXI_OPENSSL_CALL(EVP_DecryptUpdate)(__VA_ARGS__)
#define EVP_Digest(...) PEXI_OPENSSL_CALL(EVP_Digest)(__VA_ARGS__)
#define EVP_DigestFinal_ex(...) PEXI_OPENSSL_CALL(EVP_DigestFinal_ex)(__VA_ARGS__)
#define EVP_DigestInit_ex2(...) PEXI_OPENSSL_CALL(EVP_DigestInit_ex2)(__VA_ARGS__)
#define EVP_DigestUpdate(...) PEXI_OPENSSL_CALL(EVP_DigestUpdate)(__VA_ARGS__)
#define EVP_EncryptFinal_ex(...) PEXI_OPENSSL_CALL(EVP_EncryptFinal_ex)(__VA_ARGS__)
#define EVP_EncryptInit_ex2(...) PEXI_OPENSSL_CALL(EVP_EncryptInit_ex2)(__VA_ARGS__)
#define EVP_EncryptUpdate(...) PEXI_OPENSSL_CALL(EVP_EncryptUpdate)(__VA_ARGS__)
#define EVP_MD_CTX_free(...) PEXI_OPENSSL_CALL(EVP_MD_CTX_free)(__VA_ARGS__)
#define EVP_MD_CTX_new(...) PEXI_OPENSSL_CALL(EVP_MD_CTX_new)(__VA_ARGS__)
#define EVP_MD_fetch(...) PEXI_OPENSSL_CALL(EVP_MD_fetch)(__VA_ARGS__)
#define EVP_PKEY_CTX_free(...) PEXI_OPENSSL_CALL(EVP_PKEY_CTX_free)(__VA_ARGS__)
#define EVP_PKEY_CTX_new(...) PEXI_OPENSSL_CALL(EVP_PKEY_CTX_new)(__VA_ARGS__)
#define EVP_PKEY_CTX_new_from_name(...) PEXI_OPENSSL_CALL(EVP_PKEY_CTX_new_from_name)(__VA_ARGS__)
#define EVP_PKEY_CTX_new_from_pkey(...) PEXI_OPENSSL_CALL(EVP_PKEY_CTX_new_from_pkey)(__VA_ARGS__)
#define EVP_PKEY_CTX_set_rsa_padding(...) PEXI_OPENSSL_CALL(EVP_PKEY_CTX_set_rsa_padding)(__VA_ARGS__)
#define EVP_PKEY_CTX_set_signature_md(...) PEXI_OPENSSL_CALL(EVP_PKEY_CTX_set_signature_md)(__VA_ARGS__)
#define EVP_PKEY_Q_keygen(...) PEXI_OPENSSL_CALL(EVP_PKEY_Q_keygen)(__VA_ARGS__)
#define EVP_PKEY_free(...) PEXI_OPENSSL_CALL(EVP_PKEY_free)(__VA_ARGS__)
#define EVP_PKEY_fromdata(...) PEXI_OPENSSL_CALL(EVP_PKEY_fromdata)(__VA_ARGS__)
#define EVP_PKEY_fromdata_init(...) PEXI_OPENSSL_CALL(EVP_PKEY_fromdata_init)(__VA_ARGS__)
#define EVP_PKEY_get_bn_param(...) PEXI_OPENSSL_CALL(EVP_PKEY_get_bn_param)(__VA_ARGS__)
#define EVP_PKEY_verify(...) PEXI_OPENSSL_CALL(EVP_PKEY_verify)(__VA_ARGS__)
#define EVP_PKEY_verify_init(...) PEXI_OPENSSL_CALL(EVP_PKEY_verify_init)(__VA_ARGS__)
#define EVP_aes_128_ecb(...) PEXI_OPENSSL_CALL(EVP_aes_128_ecb)(__VA_ARGS__)
#define EVP_aes_256_ecb(...) PEXI_OPENSSL_CALL(EVP_aes_256_ecb)(__VA_ARGS__)
#define EVP_md5(...) PEXI_OPENSSL_CALL(EVP_md5)(__VA_ARGS__)
#define EVP_sha1(...) PEXI_OPENSSL_CALL(EVP_sha1)(__VA_ARGS__)
#define EVP_sha256(...) PEXI_OPENSSL_CALL(EVP_sha256)(__VA_ARGS__)
#define EVP_sm4_cbc(...) PEXI_OPENSSL_CALL(EVP_sm4_cbc)(__VA_ARGS__)
#define OPENSSL_init_crypto(...) PEXI_OPENSSL_CALL(OPENSSL_init_crypto)(__VA_ARGS__)
#define OSSL_DECODER_CTX_free(...) PEXI_OPENSSL_CALL(OSSL_DECODER_CTX_free)(__VA_ARGS__)
#define OSSL_DECODER_CTX_new_for_pkey(...) PEXI_OPENSSL_CALL(OSSL_DECODER_CTX_new_for_pkey)(__VA_ARGS__)
#define OSSL_DECODER_from_data(...) PEXI_OPENSSL_CALL(OSSL_DECODER_from_data)(__VA_ARGS__)
#define OSSL_PARAM_construct_end(...) PEXI_OPENSSL_CALL(OSSL_PARAM_construct_end)(__VA_ARGS__)
#define OSSL_PARAM_construct_octet_string(...) PEXI_OPENSSL_CALL(OSSL_PARAM_construct_octet_string)(__VA_ARGS__)
#define OSSL_PARAM_construct_utf8_string(...) PEXI_OPENSSL_CALL(OSSL_PARAM_construct_utf8_string)(__VA_ARGS__)
#define RAND_bytes(...) PEXI_OPENSSL_CALL(RAND_bytes)(__VA_ARGS__)
#define RAND_priv_bytes(...) PEXI_OPENSSL_CALL(RAND_priv_bytes)(__VA_ARGS__)
#define i2d_ECDSA_SIG(...) PEXI_OPENSSL_CALL(i2d_ECDSA_SIG)(__VA_ARGS__)
