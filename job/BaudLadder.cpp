#include "job/BaudLadder.h"

#include <algorithm>

uint32_t FirstBaud(const CDownloadRequest& request)
{
    return request.nBaud == AUTO_BAUD ? BaudLadder().front() : request.nBaud;
}

std::optional<uint32_t> NextBaud(const CDownloadRequest& request, uint32_t nCurrent)
{
    if (request.nBaud != AUTO_BAUD || request.bootLines.EnterSteps().empty())
        return std::nullopt;
    const std::vector<uint32_t>& ladder = BaudLadder();
    const auto it = std::find(ladder.begin(), ladder.end(), nCurrent);
    if (it == ladder.end() || it + 1 == ladder.end())
        return std::nullopt;
    return *(it + 1);
}
