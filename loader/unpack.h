/* Unpacks LZ4's block format (lz4's doc/lz4_Block_format.md): sequences of a
 * token (literal count, match length - 4), the literals, a 2-byte offset back
 * into what is unpacked so far, the match; a count of 15 goes on in bytes
 * added until one is not 255. The stream's last sequence has no match.
 * C for the loader and the host's tests alike. */
#ifndef QUORVEL_LOADER_UNPACK_H
#define QUORVEL_LOADER_UNPACK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called every few bytes, so that a loader keeps taking the line's bytes. */
typedef void (*unpack_poll_fn)(void);

/* The bytes unpacked into out, or -1 for a stream that is cut short, points
 * before the start, or would not fit in cap bytes: nothing is ever written
 * past out + cap. */
int32_t unpack(const uint8_t *in, uint32_t len, uint8_t *out, uint32_t cap, unpack_poll_fn poll);

#ifdef __cplusplus
}
#endif

#endif
