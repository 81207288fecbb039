// Which kind of file an image is, told by its content, and the one call
// that turns a file's bytes into the image they describe.
//
// The rule: a file is Intel HEX when it is text only (printable ASCII, tab,
// CR, LF, a leading UTF-8 BOM, Ctrl-Z) and its first non-blank character is
// ':'; S-record when it is text only and begins with 'S' and a digit.
// Anything else is a raw binary. A binary image begins with a vector table
// whose reset vector holds bytes such as 0x08 that are not text, so a real
// binary is never taken for a record file; and a record file with a broken
// record is refused, never written raw.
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
