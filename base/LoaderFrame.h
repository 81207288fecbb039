/* The link between the host and the RAM loader, shared by both sides (this
 * header is C as well as C++: the loader is built from it for the chip).
 *
 * Requests are answered in order. The host waits for each answer before
 * the next request, but for WRITE and WRITE_PACKED: the next may follow
 * before the last is answered (two in flight at most), and is taken while
 * the last programs.
 *   request:  0x5A  cmd  len(2, LE)  payload[len]  crc(4, LE)
 *   answer:   0xA5  cmd  status  len(2, LE)  payload[len]  crc(4, LE)
 * crc is CRC-32 as zlib computes it (reflected 0xEDB88320, initial and final
 * XOR 0xFFFFFFFF) over everything between the start byte and the crc. The
 * loader waits for a start byte, so garbage before a frame is skipped; a
 * frame with a bad crc or length is answered LOADER_BAD_FRAME with the
 * command byte it saw. Addresses and words are little-endian.
 *
 *   INFO   ()                      -> version(1) family(1) max block(2) flash SR(4)
 *   ERASE  (address(4))            erases the page or sector holding address
 *   ERASE_ALL ()                   erases the whole flash (mass erase)
 *   WRITE  (address(4) data[n])    n <= LOADER_MAX_BLOCK, a multiple of the
 *                                  program unit; flash must be erased
 *   WRITE_PACKED (address(4) n(2) stream)  as WRITE, the n <= LOADER_MAX_UNPACKED
 *                                  bytes packed in LZ4's block format (loader/unpack.h);
 *                                  a stream that does not unpack to exactly n bytes
 *                                  is answered LOADER_BAD_DATA and nothing is written
 *   RATE   (baud(4))               answered at the old rate, then the loader
 *                                  switches; the host sends ECHO at the new
 *                                  rate. A byte that arrives broken (framing
 *                                  or noise error) before the first good frame
 *                                  puts the loader back to the rate it had.
 *   ECHO   (bytes[n])              -> the same bytes
 * A flash failure is answered LOADER_FLASH_ERROR with the controller's status
 * register (4) as it stood after the operation, every error bit in it. */
#ifndef QUORVEL_LOADER_FRAME_H
#define QUORVEL_LOADER_FRAME_H

#define LOADER_VERSION 2
#define LOADER_REQUEST_START 0x5A
#define LOADER_ANSWER_START 0xA5
#define LOADER_MAX_BLOCK 1024
#define LOADER_MAX_UNPACKED 4096
/* A request's payload at most: a packed write that packs no smaller than its
 * raw data is sent raw, in WRITEs of LOADER_MAX_BLOCK. */
#define LOADER_MAX_PAYLOAD (LOADER_MAX_UNPACKED + 6)

#define LOADER_INFO 0x49
#define LOADER_ERASE 0x45
#define LOADER_ERASE_ALL 0x41
#define LOADER_WRITE 0x57
#define LOADER_RATE 0x42
#define LOADER_ECHO 0x58
#define LOADER_WRITE_PACKED 0x50

#define LOADER_OK 0x00
#define LOADER_BAD_FRAME 0x01
#define LOADER_BAD_COMMAND 0x02
#define LOADER_BAD_ADDRESS 0x03
#define LOADER_FLASH_ERROR 0x04
#define LOADER_LOCKED 0x05      /* the controller stayed locked after the keys */
#define LOADER_BAD_DATA 0x06    /* packed data that does not unpack to its length */

#define LOADER_FAMILY_F1 1
#define LOADER_FAMILY_F4 4
#define LOADER_FAMILY_L4 0x14   /* double-word lines */
#define LOADER_FAMILY_G0 0x20
#define LOADER_FAMILY_H7 0x30   /* flash-word lines */

#endif
