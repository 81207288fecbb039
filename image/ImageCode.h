// The image's 16-bit code (CRC-16/KERMIT) and the thousands-separated size.
#pragma once

#include <cstdint>
#include <string>

uint16_t ImageCode16(const uint8_t* pData, int32_t nLen);
std::string FormatThousands(int32_t nValue);
