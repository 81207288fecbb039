// Intel HEX (I8HEX, I16HEX, I32HEX): data, end-of-file, extended segment
// and linear address, start segment and linear address records. Anything
// else, a bad digit, length or checksum, a missing end record or text after
// it refuses the whole file.
#pragma once

#include "image/RecordParser.h"

class CIntelHexParser : public CRecordParser
{
public:
    explicit CIntelHexParser(CFirmwareImage& image) : CRecordParser(image, "HEX") {}

private:
    EImageError ParseRecord(std::string_view line, uint32_t& nAddress) override;
    EImageError AddData(uint16_t wOffset, const uint8_t* pData, size_t nLength, uint32_t& nAddress);

    uint32_t m_nBase = 0;
    bool m_bSegmented = false;   // type 02 in force: offsets wrap within 64 KiB
};
