// One run's serial number: taken from the source for the chip before
// anything is erased, its bytes made, and settled when the run ends: used
// once the download succeeded, else void (a number the chip held already
// stays its own).
#pragma once

#include "job/SerialRequest.h"
#include "job/SerialSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CBoardSerial
{
public:
    // pRequest null: the run writes no serial.
    CBoardSerial(CSerialSource* pSource, const CSerialRequest* pRequest) : m_pSource(pSource), m_pRequest(pRequest) {}
    ~CBoardSerial() { Release(); }
    CBoardSerial(const CBoardSerial&) = delete;
    CBoardSerial& operator=(const CBoardSerial&) = delete;

    bool Wanted() const { return m_pRequest != nullptr; }
    const CSerialRequest& Request() const { return *m_pRequest; }

    // The chip's number and its bytes; false with strError (no source, none given, too long for the format).
    bool Allocate(const std::optional<std::string>& strChipUid, std::string& strError);
    uint32_t Number() const { return m_grant ? m_grant->nSerial : 0; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::string Text() const;

    // The download succeeded with the number in the chip.
    bool Confirm(std::string& strError);
    // The run is over: a number taken and not confirmed is void for good.
    void Release();

private:
    CSerialSource* m_pSource;
    const CSerialRequest* m_pRequest;
    std::optional<CSerialGrant> m_grant;   // taken and not settled yet
    std::vector<uint8_t> m_bytes;
};
