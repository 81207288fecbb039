#include "image/SRecordParser.h"

namespace
{
// Address bytes of each record type S0..S9; 0 for the reserved S4.
constexpr size_t ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
}

EImageError CSRecordParser::ParseRecord(std::string_view line, uint32_t& nAddress)
{
    if (line.front() != 'S')
        return EImageError::BadRecordStart;
    if (line.size() < 2 || line[1] < '0' || line[1] > '9' || ADDRESS_BYTES[line[1] - '0'] == 0)
        return EImageError::BadRecordType;
    const int nType = line[1] - '0';
    line.remove_prefix(2);
    if (line.size() < 2)
        return EImageError::BadRecordLength;
    if (EImageError eError = Decode(line); eError != EImageError::None)
        return eError;
    // The count byte covers address, data and checksum.
    const size_t nCount = m_record[0];
    const size_t nAddressBytes = ADDRESS_BYTES[nType];
    if (m_record.size() != nCount + 1 || nCount < nAddressBytes + 1)
        return EImageError::BadRecordLength;
    if (RecordSum() != 0xFF)
        return EImageError::BadChecksum;

    uint32_t nRecordAddress = 0;
    for (size_t i = 0; i < nAddressBytes; ++i)
        nRecordAddress = nRecordAddress << 8 | m_record[1 + i];
    const uint8_t* pData = m_record.data() + 1 + nAddressBytes;
    const size_t nLength = nCount - nAddressBytes - 1;
    switch (nType) {
    case 0:
        return EImageError::None;   // header: a name, not part of the image
    case 1:
    case 2:
    case 3:
        ++m_nDataRecords;
        return m_image.Add(nRecordAddress, pData, nLength, &nAddress);
    case 5:
    case 6:
        if (nLength != 0)
            return EImageError::BadRecordLength;
        return nRecordAddress == m_nDataRecords ? EImageError::None : EImageError::BadRecordCount;
    default:   // 7, 8, 9
        if (nLength != 0)
            return EImageError::BadRecordLength;
        m_image.SetEntry({EEntryKind::Linear, nRecordAddress});
        m_bEnded = true;
        return EImageError::None;
    }
}
