// How a serial number is laid into flash: "u32le" (4 bytes, little-endian),
// or ASCII from a template with one fixed-width decimal field, "KR%08u"
// ("%%" is a percent sign). The field never widens: a number too long for it
// is refused rather than written longer than the space kept for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CSerialFormat
{
public:
    // Nullopt with strError when strFormat is neither; empty is "u32le".
    static std::optional<CSerialFormat> Parse(const std::string& strFormat, std::string& strError);

    // The bytes to write; false with strError when the number does not fit.
    bool Bytes(uint32_t nSerial, std::vector<uint8_t>& bytes, std::string& strError) const;
    // The serial as the operator reads it: the template's text, or the number.
    std::string Text(uint32_t nSerial) const;
    // Always the same: the space the serial takes in flash.
    uint32_t Size() const;

private:
    bool m_bBinary = true;
    std::string m_strPrefix;
    std::string m_strSuffix;
    int m_nDigits = 0;
};
