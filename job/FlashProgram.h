// The chip's part of one run: connect, identify the chip, refuse an image it
// cannot take, erase (the erase plan), write in blocks of at most 256 bytes
// (the write plan: blank ones left out where the flash is erased), verify
// (the chip's CRC or the read-back), readout protection, go; and Unprotect,
// which removes the readout protection first. Each step shows itself; the
// bytes are CBootloaderProtocol's. One object per run: it ends with it.
#pragma once

#include "image/ImageFile.h"
#include "job/BoardSerial.h"
#include "job/DownloadOutcome.h"
#include "job/DownloadRequest.h"
#include "chip/ErasePlan.h"
#include "chip/FlashVerifier.h"
#include "job/RunParts.h"
#include "chip/WritePlan.h"
#include "chip/BootloaderProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CWriteProtection;

class CFlashProgram
{
public:
    // outcome is the run's: the chip, the bytes written and verified, the failure's text.
    CFlashProgram(const CRunParts& parts, const CImageFile& image, const CDownloadRequest& request,
                  CDownloadOutcome& outcome, uint64_t nDeadline);

    bool Program();
    bool Unprotect();
    // Program writes this serial after the image; null: none.
    void UseSerial(CBoardSerial* pSerial) { m_pSerial = pSerial; }

private:
    bool Synchronise(CBootloaderProtocol& protocol);
    // The next rate of the ladder, the chip reset into its bootloader to time it afresh.
    bool StepDown();
    bool FailToConnect();
    bool Resynchronise(CBootloaderProtocol& protocol);
    bool Identify(CBootloaderProtocol& protocol);
    void ReadFlashSize(CBootloaderProtocol& protocol, CChipFacts& chip);
    void ReadUniqueIdForRecord(CBootloaderProtocol& protocol);
    bool CheckImageFits();
    std::string UnknownChipText() const;
    bool TakeSerial(const CErasePlan& erasePlan);
    std::vector<size_t> WithSerialPages(const CFlashLayout& layout, std::vector<size_t> pages) const;
    bool WriteSerial(CBootloaderProtocol& protocol);
    bool EraseFlash(CBootloaderProtocol& protocol, const CErasePlan& plan, CWriteProtection& protection);
    void CheckBlankPages(CFlashVerifier& verifier, CWritePlan& plan);
    bool WritePass(CBootloaderProtocol& protocol, const std::vector<CWriteBlock>& plan);
    void ShowWritten(uint32_t nDone);
    bool VerifyPass(CFlashVerifier& verifier, CWriteProtection& protection);
    void ShowBlockDone(uint32_t nDone);
    bool ProtectFlash(CBootloaderProtocol& protocol);
    void StartTarget(CBootloaderProtocol& protocol);
    void ResetIntoProgram();
    void ShowElapsed();
    bool Fail(const std::string& strText);

    const CRunParts m_parts;
    CJobView& m_view;
    const CImageFile& m_image;
    const CDownloadRequest& m_request;
    CDownloadOutcome& m_outcome;
    const uint64_t m_nDeadline;
    bool m_bJustUnprotected = false;    // the chip is resetting after Readout Unprotect
    CBoardSerial* m_pSerial = nullptr;
};

// Runs the steps of a boot-line sequence on the run's link; false when a
// line cannot be set.
bool RunLineSteps(const CRunParts& parts, const CLineSteps& steps);
