// The run's dealings with the chip's option bytes: read them after
// identification (by default where the bootloader is 3.0 or later, on a
// 2.x chip when asked, or after its erase or verify failed, to say why) and
// show the protection; change
// the G0/C0 boot selection so BOOT0 keeps working (read-modify-write of the
// whole area, reset, re-sync, read-back); refuse, before any erase, an image
// over write-protected sectors unless asked to remove the protection; and
// after the verify protect exactly the image's sectors. Every change is
// followed by re-synchronising and a read-back that must match.
#pragma once

#include "chip/BootloaderProtocol.h"
#include "chip/OptionBytes.h"
#include "job/DownloadOutcome.h"
#include "job/DownloadRequest.h"
#include "job/JobView.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CWriteProtection
{
public:
    using CResync = std::function<bool()>;     // reports its own failure
    using CFail = std::function<bool(const std::string& strText, const std::string& strReason)>;

    CWriteProtection(CBootloaderProtocol& protocol, CJobView& view, const CDownloadRequest& request,
                     CDownloadOutcome& outcome, CResync resync, CFail fail);

    // Whether the option bytes are read before any erase.
    static bool Wanted(const CDownloadRequest& request, const CChipFacts& chip);

    // After identification, before any erase: false when the run must end.
    bool Prepare(uint32_t nBase, uint32_t nSize);
    // After a refused erase or a mismatch, on a chip not read before: true
    // when write protection explains it, and the run has ended with that.
    bool ExplainFailure();
    // After the verify passed.
    bool ProtectImage();
    // The options read say BOOT0 is ignored (a G0/C0 left as it came): once
    // programmed, a reset through the boot lines starts the program, not the bootloader.
    bool BootPinIgnored() const { return m_options && !m_options->BootFromPin(); }

private:
    bool Read();
    std::vector<uint32_t> CoveredUnits();
    bool FailCovered(const std::vector<uint32_t>& covered);
    bool ReadBack(const std::vector<uint8_t>& expected);
    bool SelectBootFromPin();
    bool RemoveWriteProtection();
    bool EditAllowed(bool bAreaWrite);
    void Show();

    CBootloaderProtocol& m_protocol;
    CJobView& m_view;
    const CDownloadRequest& m_request;
    CDownloadOutcome& m_outcome;
    CResync m_resync;
    CFail m_fail;
    const COptionLayout* m_pLayout = nullptr;
    std::optional<COptionBytes> m_options;
    std::vector<uint32_t> m_imageUnits;
    uint32_t m_nBase = 0;
    uint32_t m_nSize = 0;
    bool m_bChecked = false;            // read before any erase (or tried to)
};
