/*
 * Computes SHA-256 digests through OpenSSL and reports failures through the caller's error object.
 */
#include "jxfssl/JXFSSL.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>

void JXFSSLLib::jxfInit() { OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr); }

JXFSharedPtr<JXFBuffer<unsigned char>> JXFSSLHash::hash(const unsigned char* data, unsigned length, Type type,
                                                        JXFError& error) {
    // An earlier error is kept, and nothing is computed.
    if (error.failed()) return nullptr;
    // Null data is accepted with length 0 and gives the digest of empty input.
    if ((!data && length != 0) || (type != LoginDigest && type != SessionDigest)) {
        error = JXFCommonErrors::FND_commonInvalidParameter;
        return nullptr;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned size = 0;
    // Sets size to 32, so only that part of the larger array is used.
    if (EVP_Digest(data, length, digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        error = JXFCommonErrors::FND_commonUnknownError;
        return nullptr;
    }
    return jxfMake<JXFBuffer<unsigned char>>(digest.data(), size);
}
