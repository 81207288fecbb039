#include "image/RecordParser.h"

#include "image/RecordText.h"

#include <algorithm>

namespace
{
bool IsText(std::string_view line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return IsRecordTextByte(static_cast<uint8_t>(c)); });
}
}

bool CRecordParser::Parse(const uint8_t* pData, size_t nSize, CImageError& error)
{
    error = CImageError{};
    error.pszFormat = m_pszFormat;
    CRecordText text(pData, nSize);
    std::string_view line;
    while (text.Next(line)) {
        error.nLine = text.LineNumber();
        // A stray byte is named as such, also after the end record.
        if (!IsText(line))
            error.eCode = EImageError::NotText;
        else
            error.eCode = m_bEnded ? EImageError::DataAfterEnd : ParseRecord(line, error.nAddress);
        if (error)
            return false;
    }
    error.nLine = 0;
    if (!m_bEnded)
        error.eCode = EImageError::MissingEnd;
    else if (m_image.Empty())
        error.eCode = EImageError::NoData;
    return !error;
}

EImageError CRecordParser::Decode(std::string_view hex)
{
    if (hex.size() % 2)
        return EImageError::BadRecordLength;
    return DecodeHexBytes(hex, m_record) ? EImageError::None : EImageError::BadHexDigit;
}

uint8_t CRecordParser::RecordSum() const
{
    uint8_t nSum = 0;
    for (uint8_t nByte : m_record)
        nSum = static_cast<uint8_t>(nSum + nByte);
    return nSum;
}
