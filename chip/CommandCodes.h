// The bootloader's command bytes (AN3155, "Bootloader command set"): the
// protocol sends them, and the chip's facts ask which of them Get listed.
#pragma once

#include <cstdint>

constexpr uint8_t COMMAND_GET = 0x00;
constexpr uint8_t COMMAND_GET_VERSION = 0x01;
constexpr uint8_t COMMAND_GET_ID = 0x02;
constexpr uint8_t COMMAND_READ_MEMORY = 0x11;
constexpr uint8_t COMMAND_GO = 0x21;
constexpr uint8_t COMMAND_WRITE_MEMORY = 0x31;
constexpr uint8_t COMMAND_ERASE = 0x43;
constexpr uint8_t COMMAND_EXTENDED_ERASE = 0x44;
constexpr uint8_t COMMAND_WRITE_PROTECT = 0x63;
constexpr uint8_t COMMAND_WRITE_UNPROTECT = 0x73;
constexpr uint8_t COMMAND_READOUT_PROTECT = 0x82;
constexpr uint8_t COMMAND_READOUT_UNPROTECT = 0x92;
constexpr uint8_t COMMAND_GET_CHECKSUM = 0xA1;
