/* The text and proxy records of the C interface. */
#ifndef VOKLA_BASE_RECORDS_H
#define VOKLA_BASE_RECORDS_H

#include <stdint.h>

/** `length` bytes of UTF-8 that need no terminator. A length of 0 or a null `text` is the empty text. */
typedef struct counted_string {
    int32_t length;
    const char* text;
} counted_string;

enum vokla_proxy_type { VOKLA_PROXY_NONE = 0, VOKLA_PROXY_SOCKS4 = 1, VOKLA_PROXY_SOCKS5 = 2, VOKLA_PROXY_HTTPS = 3 };

/** How TCP connections reach the service. With VOKLA_PROXY_NONE the other fields are not read. */
typedef struct vokla_proxy_info {
    int32_t type; /**< a vokla_proxy_type */
    counted_string address;
    uint16_t port;
    counted_string user; /**< with the password, for SOCKS only */
    counted_string password;
} vokla_proxy_info;

#endif
