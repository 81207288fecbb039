#include "image/ImageFormat.h"

#include "image/IntelHexParser.h"
#include "image/RecordText.h"
#include "image/SRecordParser.h"
#include "image/TextCharacters.h"

#include <string_view>
#include <vector>

namespace
{
// The hex digits after ':' or "Sn" that a first line must begin with when
// the file is not all text: the shortest record of each kind.
constexpr size_t HEX_PREFIX_DIGITS = 10;
constexpr size_t SRECORD_PREFIX_DIGITS = 8;

struct CFileText
{
    EImageFormat eFormat = EImageFormat::Binary;
    ETextEncoding eEncoding = ETextEncoding::Bytes;
    size_t nStart = 0;      // after the BOM, in bytes
};

bool IsText(uint32_t nChar)
{
    return nChar <= 0xFF && IsRecordTextByte(static_cast<uint8_t>(nChar));
}

bool IsHexDigit(uint32_t nChar)
{
    return (nChar >= '0' && nChar <= '9') || (nChar >= 'A' && nChar <= 'F') || (nChar >= 'a' && nChar <= 'f');
}

bool IsLeading(uint32_t nChar)
{
    return nChar == ' ' || nChar == '\t' || nChar == '\r' || nChar == '\n' || nChar == 0;
}

// The kind of record that starts at nAt, and the index after its ':' or "Sn".
EImageFormat RecordStart(const CTextCharacters& text, size_t nAt, size_t& nAfter)
{
    if (nAt < text.Size() && text[nAt] == ':') {
        nAfter = nAt + 1;
        return EImageFormat::IntelHex;
    }
    if (nAt + 1 < text.Size() && text[nAt] == 'S' && text[nAt + 1] >= '0' && text[nAt + 1] <= '9') {
        nAfter = nAt + 2;
        return EImageFormat::SRecord;
    }
    return EImageFormat::Binary;
}

// Whether a record of eFormat with its shortest prefix of digits starts at nAt.
bool BeginsRecord(const CTextCharacters& text, size_t nAt, EImageFormat eFormat)
{
    size_t nAfter = 0;
    if (RecordStart(text, nAt, nAfter) != eFormat)
        return false;
    const size_t nDigits = eFormat == EImageFormat::IntelHex ? HEX_PREFIX_DIGITS : SRECORD_PREFIX_DIGITS;
    if (nAfter + nDigits > text.Size())
        return false;
    for (size_t n = 0; n < nDigits; ++n)
        if (!IsHexDigit(text[nAfter + n]))
            return false;
    return true;
}

size_t SkipLeading(const CTextCharacters& text, size_t nAt)
{
    while (nAt < text.Size() && IsLeading(text[nAt]))
        ++nAt;
    return nAt;
}

// The format the characters begin with, by the rule in the header. A stray
// byte may break the first record before its digits: then the next line
// may show the prefix instead.
EImageFormat FormatOf(const CTextCharacters& text)
{
    const size_t nFirst = SkipLeading(text, 0);
    size_t nAfter = 0;
    const EImageFormat eFormat = RecordStart(text, nFirst, nAfter);
    if (eFormat == EImageFormat::Binary || BeginsRecord(text, nFirst, eFormat))
        return eFormat;
    size_t nEnd = nAfter;
    while (nEnd < text.Size() && text[nEnd] != '\n')
        ++nEnd;
    if (BeginsRecord(text, SkipLeading(text, nEnd), eFormat))
        return eFormat;
    for (size_t n = 0; n < text.Size(); ++n)
        if (!IsText(text[n]))
            return EImageFormat::Binary;
    return eFormat;
}

CFileText Detect(const uint8_t* pData, size_t nSize)
{
    if (!pData || nSize == 0)
        return {};
    const std::string_view bytes(reinterpret_cast<const char*>(pData), nSize);
    struct
    {
        std::string_view bom;
        ETextEncoding eEncoding;
    } const boms[] = {
        {"\xEF\xBB\xBF", ETextEncoding::Bytes},
        {"\xFF\xFE", ETextEncoding::Utf16Le},
        {"\xFE\xFF", ETextEncoding::Utf16Be},
    };
    for (const auto& bom : boms) {
        if (bytes.starts_with(bom.bom)) {
            const size_t nStart = bom.bom.size();
            return {FormatOf(CTextCharacters(pData + nStart, nSize - nStart, bom.eEncoding)), bom.eEncoding, nStart};
        }
    }
    for (ETextEncoding eEncoding : {ETextEncoding::Bytes, ETextEncoding::Utf16Le, ETextEncoding::Utf16Be}) {
        const EImageFormat eFormat = FormatOf(CTextCharacters(pData, nSize, eEncoding));
        if (eFormat != EImageFormat::Binary)
            return {eFormat, eEncoding, 0};
    }
    return {};
}

bool ParseRecords(EImageFormat eFormat, const uint8_t* pData, size_t nSize, CFirmwareImage& image,
                  CImageError& error)
{
    if (eFormat == EImageFormat::IntelHex)
        return CIntelHexParser(image).Parse(pData, nSize, error);
    return CSRecordParser(image).Parse(pData, nSize, error);
}
}

EImageFormat DetectImageFormat(const uint8_t* pData, size_t nSize)
{
    return Detect(pData, nSize).eFormat;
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
    const CFileText text = Detect(pData, nSize);
    if (pFormat)
        *pFormat = text.eFormat;
    if (text.eFormat != EImageFormat::Binary && text.eEncoding == ETextEncoding::Bytes)
        return ParseRecords(text.eFormat, pData, nSize, image, error);
    if (text.eFormat != EImageFormat::Binary) {
        // UTF-16: its lines are those of its characters.
        const std::vector<uint8_t> narrow =
            CTextCharacters(pData + text.nStart, nSize - text.nStart, text.eEncoding).Narrowed();
        return ParseRecords(text.eFormat, narrow.data(), narrow.size(), image, error);
    }
    error = CImageError{};
    error.pszFormat = ImageFormatName(text.eFormat);
    error.eCode = image.Add(nBinaryBase, pData, nSize, &error.nAddress);
    return !error;
}
