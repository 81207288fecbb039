// A board's serial number as a download is asked to write it: where, of
// which product, and how a number becomes bytes and text (the format is the
// store's; the job only calls it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CSerialRequest
{
    uint32_t nAddress = 0;
    std::string strProduct;
    uint32_t nSize = 0;     // the bytes it takes in flash, whatever the number
    // The bytes of a number; false with strError when it does not fit the format.
    std::function<bool(uint32_t, std::vector<uint8_t>&, std::string&)> encode;
    // The number as the operator reads it ("KR00000042").
    std::function<std::string(uint32_t)> text;
};
