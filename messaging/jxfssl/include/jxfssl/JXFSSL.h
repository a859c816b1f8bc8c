// Message digests for the messaging library, over OpenSSL. Any thread.
#pragma once

#include "jxf/JXFBuffer.h"
#include "jxf/JXFError.h"

class JXFSSLLib {
public:
    static void jxfInit();
    /// OpenSSL cannot be started again once it is stopped, and the application may use it too; so it stays up.
    static void jxfDestroy(int /*waitForThreads*/) {}

    JXFSSLLib() = delete;
};

class JXFSSLHash {
public:
    /// What the digest is for. Client and server must agree on the algorithm: both are SHA-256.
    enum Type : int {
        /// The answer to the login challenge.
        LoginDigest = 0,
        /// The "ClientHash" of the HTTP channel.
        SessionDigest = 1,
    };

    /// The digest's bytes, or an empty pointer with `error` set.
    static JXFSharedPtr<JXFBuffer<unsigned char>> hash(const unsigned char* data, unsigned length, Type type,
                                                       JXFError& error);

    JXFSSLHash() = delete;
};
