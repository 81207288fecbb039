// A picture written as a PNG file, uncompressed: enough for a screenshot
// that any viewer opens, with no image library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// pRgb: nHeight rows of nWidth pixels, 3 bytes each (red, green, blue), top row first.
bool WritePngFile(const std::string& strPath, const std::vector<uint8_t>& rgb, uint32_t nWidth, uint32_t nHeight);
