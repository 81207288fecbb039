/* Small over fast: byte by byte copies, the line polled every 16 bytes out
 * (at 3 Mbaud a byte comes every 3.3 us, some 200 cycles at 64 MHz, and the
 * USART holds only one). */
#include "loader/unpack.h"

#define POLL_EVERY 16u

/* A count's bytes beyond 15; 0 when the stream ends inside it. A few
 * cycles a byte: a whole 4 KiB chunk's count takes 17. */
static const uint8_t *more(const uint8_t *p, const uint8_t *end, uint32_t *n)
{
    uint8_t b;
    do {
        if (p == end)
            return 0;
        b = *p++;
        *n += b;
    } while (b == 255);
    return p;
}

int32_t unpack(const uint8_t *p, uint32_t len, uint8_t *out, uint32_t cap, unpack_poll_fn poll)
{
    const uint8_t *end = p + len;
    uint32_t at = 0;
    while (p < end) {
        uint32_t token = *p++, n = token >> 4;
        if (n == 15 && !(p = more(p, end, &n)))
            return -1;
        if (n > (uint32_t)(end - p) || n > cap - at)
            return -1;
        while (n--) {
            out[at++] = *p++;
            if (at % POLL_EVERY == 0)
                poll();
        }
        if (p == end)
            break;
        if (end - p < 2)
            return -1;
        uint32_t back = p[0] | (uint32_t)p[1] << 8;
        p += 2;
        n = (token & 15) + 4;
        if ((token & 15) == 15 && !(p = more(p, end, &n)))
            return -1;
        if (back == 0 || back > at || n > cap - at)
            return -1;
        while (n--) {
            out[at] = out[at - back];
            if (++at % POLL_EVERY == 0)
                poll();
        }
    }
    return (int32_t)at;
}
