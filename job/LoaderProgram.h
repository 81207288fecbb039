// The erase and the writes of one run through the RAM loader instead of the
// bootloader: the loader is loaded and started with Go, a faster rate is
// agreed, the image's pages are erased and the blocks written, and the boot
// lines reset the chip back into its bootloader, where the run goes on (the
// verify is the bootloader's, never the loader's). Anything that goes wrong
// with the loader resets the chip into its bootloader too, and the run does
// the erase and the writes there.
#pragma once

#include "chip/BootloaderProtocol.h"
#include "chip/WritePlan.h"
#include "image/ImageFile.h"
#include "job/DownloadOutcome.h"
#include "job/DownloadRequest.h"
#include "job/RunParts.h"

#include <functional>
#include <span>
#include <vector>

enum class ELoaderPath
{
    Bootloader,     // not tried, or given up: the bootloader erases and writes
    Programmed,     // the loader erased and wrote; the chip is in its bootloader again
    Failed,         // the chip could not be had back: the run fails (its text is shown)
};

class CLoaderProgram
{
public:
    // resetIntoBootloader: the boot lines' enter steps; false when a line could not be set.
    CLoaderProgram(const CRunParts& parts, const CImageFile& image, const CDownloadRequest& request,
                   CDownloadOutcome& outcome, std::function<bool()> resetIntoBootloader);

    ELoaderPath Run(CBootloaderProtocol& protocol, const std::vector<CWriteBlock>& writes);

private:
    std::vector<uint32_t> EraseAddresses() const;
    bool Erase(class CLoaderSession& session) const;
    bool WriteAll(class CLoaderSession& session, const std::vector<CWriteBlock>& writes);
    bool QueueChunk(class CLoaderSession& session, uint32_t nAddress, std::span<const uint8_t> chunk) const;
    // The boot lines' reset into the bootloader, at the run's rate.
    ELoaderPath GiveUp(CBootloaderProtocol& protocol);
    bool BackToBootloader(CBootloaderProtocol& protocol);

    const CRunParts m_parts;
    const CImageFile& m_image;
    const CDownloadRequest& m_request;
    CDownloadOutcome& m_outcome;
    std::function<bool()> m_resetIntoBootloader;
};
