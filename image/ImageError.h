// Why a HEX or S-record file was refused, and where.
#pragma once

#include <cstdint>
#include <string>

enum class EImageError
{
    None,
    BadRecordStart,     // a line that does not begin with ':' or 'S'
    NotText,            // a byte no record file holds: a NUL, 0xFF, a Latin-1 letter
    BadHexDigit,
    BadRecordLength,    // the line's length disagrees with its byte count
    BadChecksum,
    BadRecordType,
    BadRecordCount,     // an S5/S6 count that is not the number of data records
    MissingEnd,         // no end-of-file (01) or termination (S7/S8/S9) record
    DataAfterEnd,
    Overlap,            // the same address given two different bytes
    AddressOverflow,    // data past 0xFFFFFFFF
    TooLarge,           // lowest to highest address spans more than the limit
    NoData,
};

struct CImageError
{
    EImageError eCode = EImageError::None;
    const char* pszFormat = "";     // "HEX" or "S-record"
    uint32_t nLine = 0;             // 1-based; 0 when no line is to blame
    uint32_t nAddress = 0;          // for Overlap and AddressOverflow

    explicit operator bool() const { return eCode != EImageError::None; }
    // The refusal as the user reads it, e.g. "HEX 파일 오류 (12행): 체크섬 오류!".
    std::string Text() const;
};
