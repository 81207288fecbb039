#include "link/BaudRate.h"

bool IsSettableBaud(uint32_t nBaud)
{
    return nBaud >= LOWEST_BAUD && nBaud <= HIGHEST_BAUD;
}

std::optional<uint32_t> ParseBaud(const std::string& strText)
{
    if (strText == "auto")
        return AUTO_BAUD;
    if (strText.empty() || strText.size() > 7 || strText.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const uint32_t nBaud = static_cast<uint32_t>(std::stoul(strText));
    if (!IsSettableBaud(nBaud))
        return std::nullopt;
    return nBaud;
}

const std::vector<uint32_t>& BaudLadder()
{
    static const std::vector<uint32_t> ladder = {1000000, 921600, 500000, 460800, 230400, DEFAULT_BAUD};
    return ladder;
}
