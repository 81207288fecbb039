// The bootloader's command codes and the names the stats, the trace and the
// fault options use for them and for the frames that follow them.
#pragma once

#include <cstdint>
#include <string>

constexpr uint8_t BL_SYNC = 0x7F;
constexpr uint8_t BL_ACK = 0x79;
constexpr uint8_t BL_NACK = 0x1F;

constexpr uint8_t BL_GET = 0x00;
constexpr uint8_t BL_GET_VERSION = 0x01;
constexpr uint8_t BL_GET_ID = 0x02;
constexpr uint8_t BL_READ = 0x11;
constexpr uint8_t BL_GO = 0x21;
constexpr uint8_t BL_WRITE = 0x31;
constexpr uint8_t BL_ERASE = 0x43;
constexpr uint8_t BL_EXTENDED_ERASE = 0x44;
constexpr uint8_t BL_WRITE_PROTECT = 0x63;
constexpr uint8_t BL_WRITE_UNPROTECT = 0x73;
constexpr uint8_t BL_READOUT_PROTECT = 0x82;
constexpr uint8_t BL_READOUT_UNPROTECT = 0x92;
constexpr uint8_t BL_GET_CHECKSUM = 0xA1;

// "write" for 0x31; "0xNN" for a code the bootloader does not know.
std::string CommandName(uint8_t nCode);

// "sync", a command name, or "0xNN" hex, with an optional ".part" naming a
// later frame of that command (read.addr, read.len, go.addr, write.addr,
// write.data, erase.code, extended_erase.code, write_protect.data,
// write_unprotect.done, readout_protect.done, readout_unprotect.done,
// get_checksum.addr, get_checksum.size, get_checksum.poly, get_checksum.init).
// Returns the canonical "name.part", or "" when the stage does not exist.
std::string CanonicalStage(const std::string& strStage);
