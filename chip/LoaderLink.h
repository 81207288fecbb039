// The host's side of the link to the RAM loader (frames in base/LoaderFrame.h):
// builds the requests and takes the answers apart. No I/O.
#pragma once

#include "base/LoaderFrame.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct CLoaderAnswer
{
    uint8_t nCommand = 0;
    uint8_t nStatus = 0;
    std::vector<uint8_t> payload;

    // The flash controller's status register a LOADER_FLASH_ERROR answer carries.
    uint32_t FlashStatus() const;
};

class CLoaderLink
{
public:
    static std::vector<uint8_t> Request(uint8_t nCommand, std::span<const uint8_t> payload);
    static std::vector<uint8_t> Info() { return Request(LOADER_INFO, {}); }
    static std::vector<uint8_t> Erase(uint32_t nAddress);
    static std::vector<uint8_t> EraseAll() { return Request(LOADER_ERASE_ALL, {}); }
    static std::vector<uint8_t> Write(uint32_t nAddress, std::span<const uint8_t> data);
    // nLength bytes packed into stream (base/Lz4Block), to be written at nAddress.
    static std::vector<uint8_t> WritePacked(uint32_t nAddress, uint32_t nLength, std::span<const uint8_t> stream);
    static std::vector<uint8_t> Rate(uint32_t nBaud);
    static std::vector<uint8_t> Echo(std::span<const uint8_t> bytes) { return Request(LOADER_ECHO, bytes); }

    // Bytes from the loader, as they come.
    void Feed(std::span<const uint8_t> bytes);
    // The next whole answer, if one came; bytes before a start byte are skipped.
    std::optional<CLoaderAnswer> TakeAnswer();
    // How many more bytes the answer under way needs at least (a header's 5 before one began).
    size_t Missing() const;
    // Answers thrown away for a bad crc or length since the start.
    uint32_t BadAnswers() const { return m_nBad; }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_nBad = 0;
};
