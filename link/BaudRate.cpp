#include "link/BaudRate.h"

#include <algorithm>

namespace
{
constexpr uint32_t g_standard[] = {1200,   2400,   4800,   9600,    19200,   38400,   57600,
                                   115200, 230400, 460800, 500000,  576000,  921600,  1000000,
                                   1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
}

bool IsStandardBaud(uint32_t nBaud)
{
    return std::find(std::begin(g_standard), std::end(g_standard), nBaud) != std::end(g_standard);
}

std::optional<uint32_t> ParseBaud(const std::string& strText)
{
    if (strText == "auto")
        return AUTO_BAUD;
    if (strText.empty() || strText.size() > 7 || strText.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const uint32_t nBaud = static_cast<uint32_t>(std::stoul(strText));
    if (!IsStandardBaud(nBaud))
        return std::nullopt;
    return nBaud;
}

const std::vector<uint32_t>& BaudLadder()
{
    static const std::vector<uint32_t> ladder = {1000000, 921600, 500000, 460800, 230400, DEFAULT_BAUD};
    return ladder;
}
