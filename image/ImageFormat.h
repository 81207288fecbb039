// Which kind of file an image is, told by its content, and the one call
// that turns a file's bytes into the image they describe.
//
// The rule: after an optional BOM, blanks and NULs, a file is Intel HEX when
// it begins with ':' and S-record when it begins with 'S' and a digit, if
// either the whole file is text (printable ASCII, tab, CR, LF, Ctrl-Z) or
// its first or second line begins as a record does: ':' and ten hex digits
// (count, address, type and checksum of the shortest record), 'S', a digit
// and eight. The text may be UTF-16 of either byte order, with or without its
// BOM (an editor's or a shell's copy); it is read as its characters.
// Anything else is a raw binary. A binary image begins with its initial
// stack pointer, bytes such as 00 50 00 20 that begin neither, so a real
// binary is never taken for a record file; and a record file with a stray
// byte (a NUL, 0xFF, a Latin-1 space) or a broken record is refused with
// its line, never written raw.
#pragma once

#include "image/FirmwareImage.h"
#include "image/ImageError.h"

#include <cstddef>
#include <cstdint>

enum class EImageFormat
{
    Binary,
    IntelHex,
    SRecord,
};

EImageFormat DetectImageFormat(const uint8_t* pData, size_t nSize);
const char* ImageFormatName(EImageFormat eFormat);   // "binary", "HEX", "S-record"

// Reads a file's bytes into image (whose limit bounds the span of
// addresses): a binary lands at nBinaryBase, a record file where its
// records say. False with error set when the file is refused; pFormat, if
// given, gets the format found. Pure and total: any bytes are safe to pass.
bool ReadImageFile(const uint8_t* pData, size_t nSize, uint32_t nBinaryBase, CFirmwareImage& image,
                   CImageError& error, EImageFormat* pFormat = nullptr);
