// Bytes as lower-case hex digits, two a byte, in their order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string HexText(const uint8_t* pData, size_t nLen);
// A 32-bit value as the manuals write an address: 0x and eight upper-case digits.
std::string HexWord(uint32_t n);
