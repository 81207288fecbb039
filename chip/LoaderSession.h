// The host's conversation with the RAM loader on the run's link: load it
// through the bootloader and start it with Go, agree a faster rate by steps,
// then erase and write. Every request waits for its answer; an answer that
// does not come within its time is a lost loader (the caller resets the chip
// and goes on through the bootloader).
#pragma once

#include "chip/BootloaderProtocol.h"
#include "chip/LoaderImage.h"
#include "chip/LoaderLink.h"
#include "link/SerialLink.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

struct CLoaderResult
{
    bool bAnswered = false;
    uint8_t nStatus = LOADER_BAD_FRAME;
    uint32_t nFlashStatus = 0;      // the controller's status register on LOADER_FLASH_ERROR

    bool Ok() const { return bAnswered && nStatus == LOADER_OK; }
};

class CLoaderSession
{
public:
    CLoaderSession(CSerialLink& link, CMillisClock clock);

    // Write Memory of the image (the rate nBaud written in), Go, and a first
    // INFO. false before Go was taken: the bootloader still listens; after
    // it (Started()): the chip must be reset.
    bool Launch(CBootloaderProtocol& protocol, const CLoaderImage& image, uint32_t nBaud);
    bool Started() const { return m_bStarted; }

    // Tries each rate, fastest first: RATE at the current one, the port
    // moved, an ECHO at the new one. A step that fails goes back to the
    // current rate. The rate agreed (the current one when none was);
    // none when the loader stopped answering.
    std::optional<uint32_t> AgreeRate(std::span<const uint32_t> rates);
    uint32_t Baud() const { return m_nBaud; }

    CLoaderResult Erase(uint32_t nAddress);
    CLoaderResult EraseAll();
    CLoaderResult Write(uint32_t nAddress, std::span<const uint8_t> data);
    // A WRITE sent without waiting for its answer, so that the loader takes
    // it while it programs the one before: with two in flight the older
    // one's answer is awaited first. Its result (Ok when none was awaited);
    // Drain() awaits the rest.
    CLoaderResult Queue(uint32_t nAddress, std::span<const uint8_t> data);
    // The same for data packed into stream (base/Lz4Block), unpacked by the
    // loader into nLength bytes; at most LOADER_MAX_UNPACKED.
    CLoaderResult QueuePacked(uint32_t nAddress, uint32_t nLength, std::span<const uint8_t> stream);
    CLoaderResult Drain();

private:
    std::optional<CLoaderAnswer> Ask(const std::vector<uint8_t>& request, uint32_t nWaitMs);
    std::optional<CLoaderAnswer> Await(uint32_t nWaitMs);
    CLoaderResult Result(const std::optional<CLoaderAnswer>& answer, uint8_t nCommand) const;
    bool BackToCurrentRate();
    CLoaderResult QueueRequest(const std::vector<uint8_t>& request);

    CSerialLink& m_link;
    CMillisClock m_clock;
    uint32_t m_nBaud = 0;
    bool m_bStarted = false;
    std::deque<uint8_t> m_inFlight;     // the commands sent and not yet answered, oldest first
};
