#include "store/SerialFormat.h"

namespace {

// uint32_t has at most ten decimal digits.
constexpr int MAX_DIGITS = 10;

// The template's text outside the field: printable ASCII, "%%" for '%'.
bool Literal(const std::string& strPart, std::string& strText)
{
    strText.clear();
    for (size_t i = 0; i < strPart.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(strPart[i]);
        if (c < 0x20 || c > 0x7E)
            return false;
        if (c == '%') {
            if (i + 1 >= strPart.size() || strPart[i + 1] != '%')
                return false;
            ++i;
        }
        strText += static_cast<char>(c);
    }
    return true;
}

}  // namespace

std::optional<CSerialFormat> CSerialFormat::Parse(const std::string& strFormat, std::string& strError)
{
    CSerialFormat format;
    if (strFormat.empty() || strFormat == "u32le")
        return format;
    // The field: "%0" then the width then "u", found past any "%%".
    size_t nAt = 0;
    while ((nAt = strFormat.find('%', nAt)) != std::string::npos && nAt + 1 < strFormat.size() &&
           strFormat[nAt + 1] == '%')
        nAt += 2;
    size_t nEnd = nAt;
    int nDigits = 0;
    if (nAt != std::string::npos && nAt + 1 < strFormat.size() && strFormat[nAt + 1] == '0') {
        for (nEnd = nAt + 2; nEnd < strFormat.size() && strFormat[nEnd] >= '0' && strFormat[nEnd] <= '9'; ++nEnd)
            nDigits = nDigits * 10 + (strFormat[nEnd] - '0');
    }
    if (nAt == std::string::npos || nEnd >= strFormat.size() || strFormat[nEnd] != 'u' || nDigits < 1 ||
        nDigits > MAX_DIGITS || nEnd - nAt > 4) {
        strError = "a serial format is u32le or a template with one field %0Nu (N 1-10): " + strFormat;
        return std::nullopt;
    }
    format.m_bBinary = false;
    format.m_nDigits = nDigits;
    if (!Literal(strFormat.substr(0, nAt), format.m_strPrefix) ||
        !Literal(strFormat.substr(nEnd + 1), format.m_strSuffix)) {
        strError = "a serial template is printable ASCII with one field: " + strFormat;
        return std::nullopt;
    }
    return format;
}

bool CSerialFormat::Bytes(uint32_t nSerial, std::vector<uint8_t>& bytes, std::string& strError) const
{
    bytes.clear();
    if (m_bBinary) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(nSerial >> (8 * i)));
        return true;
    }
    const std::string strDigits = std::to_string(nSerial);
    if (static_cast<int>(strDigits.size()) > m_nDigits) {
        strError = "serial " + strDigits + " does not fit " + std::to_string(m_nDigits) + " digits";
        return false;
    }
    const std::string strText = Text(nSerial);
    bytes.assign(strText.begin(), strText.end());
    return true;
}

std::string CSerialFormat::Text(uint32_t nSerial) const
{
    const std::string strDigits = std::to_string(nSerial);
    if (m_bBinary)
        return strDigits;
    const size_t nPad = static_cast<size_t>(m_nDigits) > strDigits.size() ? m_nDigits - strDigits.size() : 0;
    return m_strPrefix + std::string(nPad, '0') + strDigits + m_strSuffix;
}

uint32_t CSerialFormat::Size() const
{
    return m_bBinary ? 4 : static_cast<uint32_t>(m_strPrefix.size() + m_nDigits + m_strSuffix.size());
}
