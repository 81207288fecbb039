// What every port of one quorvel-flash run shares: the settings file of
// --ini with its count and its [ports], the --map entries over them, and a
// count in memory where there is no settings file.
#pragma once

#include "store/ProfileCounter.h"
#include "store/ProfileStore.h"
#include "cli/FlashArguments.h"
#include "job/DownloadCounter.h"
#include "job/SerialRequest.h"
#include "job/SerialSource.h"
#include "job/MemoryCounter.h"
#include "link/BaudRate.h"
#include "link/PortMap.h"

#include <cstdint>

#include <memory>
#include <optional>
#include <string>

class CFlashStation
{
public:
    explicit CFlashStation(const CFlashArguments& args);

    CDownloadCounter& Counter() { return m_pProfileCounter ? static_cast<CDownloadCounter&>(*m_pProfileCounter) : m_memoryCounter; }
    // Whether the count is kept in a settings file (and so means something).
    bool Counted() const { return m_pProfileCounter != nullptr; }
    const CPortMap& Ports() const { return m_ports; }
    // baud= of the settings file's [setup] where it names a rate, else the default.
    uint32_t Baud() const { return m_nBaud; }
    // The serial every download writes: --serial, else serial= and serialformat=
    // of [setup], in --product's (else product='s) numbers; and their source,
    // the record's. False with strError when the settings or the source are refused.
    bool OpenSerials(const CFlashArguments& args, std::string& strError);
    const std::optional<CSerialRequest>& Serial() const { return m_serial; }
    CSerialSource* Serials() const { return m_pSerials.get(); }
    // The numbers of the station's block after OpenSerials topped it up
    // (--reserve-serials, else serialreserve=); none when no block is kept.
    // BlockWhy: why it was not topped up (the server away), else empty.
    const std::optional<int>& Block() const { return m_block; }
    const std::string& BlockWhy() const { return m_strBlockWhy; }
    // --product, else product= of [setup]; empty for the default.
    std::string Product(const CFlashArguments& args) const;
    // loader= in [setup], not 0: the RAM loader by default.
    bool Loader() const { return m_bLoader; }

private:
    std::string Setting(const char* pszKey) const;
    bool TopUpBlock(const CFlashArguments& args, std::string& strError);

    std::unique_ptr<CProfileStore> m_pProfile;
    std::unique_ptr<CProfileCounter> m_pProfileCounter;
    CMemoryCounter m_memoryCounter;
    CPortMap m_ports;
    uint32_t m_nBaud = DEFAULT_BAUD;
    std::optional<CSerialRequest> m_serial;
    std::unique_ptr<CSerialSource> m_pSerials;
    std::optional<int> m_block;
    std::string m_strBlockWhy;
    bool m_bLoader = false;
};
