#include "image/IntelHexParser.h"

namespace
{
enum : uint8_t
{
    DATA = 0x00,
    END_OF_FILE = 0x01,
    SEGMENT_ADDRESS = 0x02,
    START_SEGMENT = 0x03,
    LINEAR_ADDRESS = 0x04,
    START_LINEAR = 0x05,
};

uint32_t BigEndian(const uint8_t* p, size_t nCount)
{
    uint32_t nValue = 0;
    for (size_t i = 0; i < nCount; ++i)
        nValue = nValue << 8 | p[i];
    return nValue;
}
}

EImageError CIntelHexParser::ParseRecord(std::string_view line, uint32_t& nAddress)
{
    if (line.front() != ':')
        return EImageError::BadRecordStart;
    line.remove_prefix(1);
    // Byte count, two address bytes, type and checksum at least.
    if (line.size() < 10)
        return EImageError::BadRecordLength;
    if (EImageError eError = Decode(line); eError != EImageError::None)
        return eError;
    const size_t nLength = m_record[0];
    if (m_record.size() != nLength + 5)
        return EImageError::BadRecordLength;
    if (RecordSum() != 0)
        return EImageError::BadChecksum;

    const uint16_t wOffset = static_cast<uint16_t>(m_record[1] << 8 | m_record[2]);
    const uint8_t* pData = m_record.data() + 4;
    switch (m_record[3]) {
    case DATA:
        return AddData(wOffset, pData, nLength, nAddress);
    case END_OF_FILE:
        if (nLength != 0)
            return EImageError::BadRecordLength;
        m_bEnded = true;
        return EImageError::None;
    case SEGMENT_ADDRESS:
    case LINEAR_ADDRESS:
        if (nLength != 2)
            return EImageError::BadRecordLength;
        m_bSegmented = m_record[3] == SEGMENT_ADDRESS;
        m_nBase = BigEndian(pData, 2) << (m_bSegmented ? 4 : 16);
        return EImageError::None;
    case START_SEGMENT:
    case START_LINEAR:
        if (nLength != 4)
            return EImageError::BadRecordLength;
        m_image.SetEntry({m_record[3] == START_SEGMENT ? EEntryKind::SegmentCsIp : EEntryKind::Linear,
                          BigEndian(pData, 4)});
        return EImageError::None;
    default:
        return EImageError::BadRecordType;
    }
}

EImageError CIntelHexParser::AddData(uint16_t wOffset, const uint8_t* pData, size_t nLength, uint32_t& nAddress)
{
    // Under a segment base the offset wraps within its 64 KiB; under a
    // linear base the address runs on, and past 4 GiB is an error.
    size_t nFirst = nLength;
    if (m_bSegmented && wOffset + nLength > 0x10000)
        nFirst = 0x10000 - wOffset;
    EImageError eError = m_image.Add(m_nBase + wOffset, pData, nFirst, &nAddress);
    if (eError == EImageError::None && nFirst < nLength)
        eError = m_image.Add(m_nBase, pData + nFirst, nLength - nFirst, &nAddress);
    return eError;
}
