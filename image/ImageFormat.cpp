#include "image/ImageFormat.h"

#include "image/IntelHexParser.h"
#include "image/RecordText.h"
#include "image/SRecordParser.h"

#include <algorithm>

EImageFormat DetectImageFormat(const uint8_t* pData, size_t nSize)
{
    if (!pData || nSize == 0)
        return EImageFormat::Binary;
    size_t nStart = 0;
    if (nSize >= 3 && pData[0] == 0xEF && pData[1] == 0xBB && pData[2] == 0xBF)
        nStart = 3;
    if (!std::all_of(pData + nStart, pData + nSize, IsRecordTextByte))
        return EImageFormat::Binary;
    const uint8_t* pFirst = std::find_if(pData + nStart, pData + nSize, [](uint8_t nByte) {
        return nByte != ' ' && nByte != '\t' && nByte != '\r' && nByte != '\n';
    });
    if (pFirst == pData + nSize)
        return EImageFormat::Binary;
    if (*pFirst == ':')
        return EImageFormat::IntelHex;
    if (*pFirst == 'S' && pFirst + 1 < pData + nSize && pFirst[1] >= '0' && pFirst[1] <= '9')
        return EImageFormat::SRecord;
    return EImageFormat::Binary;
}

const char* ImageFormatName(EImageFormat eFormat)
{
    switch (eFormat) {
    case EImageFormat::IntelHex: return "HEX";
    case EImageFormat::SRecord: return "S-record";
    case EImageFormat::Binary: break;
    }
    return "binary";
}

bool ReadImageFile(const uint8_t* pData, size_t nSize, uint32_t nBinaryBase, CFirmwareImage& image,
                   CImageError& error, EImageFormat* pFormat)
{
    const EImageFormat eFormat = DetectImageFormat(pData, nSize);
    if (pFormat)
        *pFormat = eFormat;
    if (eFormat == EImageFormat::IntelHex)
        return CIntelHexParser(image).Parse(pData, nSize, error);
    if (eFormat == EImageFormat::SRecord)
        return CSRecordParser(image).Parse(pData, nSize, error);
    error = CImageError{};
    error.pszFormat = ImageFormatName(eFormat);
    error.eCode = image.Add(nBinaryBase, pData, nSize, &error.nAddress);
    return !error;
}
