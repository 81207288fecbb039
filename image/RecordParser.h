// What reading HEX and S-records has in common: line by line until the end
// record, the first fault refusing the whole file.
#pragma once

#include "image/FirmwareImage.h"
#include "image/ImageError.h"

#include <string_view>
#include <vector>

class CRecordParser
{
public:
    virtual ~CRecordParser() = default;

    // Reads the whole text into the image; false with error set when refused.
    bool Parse(const uint8_t* pData, size_t nSize, CImageError& error);

protected:
    CRecordParser(CFirmwareImage& image, const char* pszFormat) : m_image(image), m_pszFormat(pszFormat) {}

    // One trimmed, non-blank line; nAddress names the byte at fault.
    virtual EImageError ParseRecord(std::string_view line, uint32_t& nAddress) = 0;
    // The record's hex digits into m_record.
    EImageError Decode(std::string_view hex);
    // The sum of m_record's bytes, modulo 256.
    uint8_t RecordSum() const;

    CFirmwareImage& m_image;
    std::vector<uint8_t> m_record;
    bool m_bEnded = false;

private:
    const char* m_pszFormat;
};
