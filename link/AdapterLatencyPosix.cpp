#include "link/AdapterLatency.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::optional<uint32_t> ReadLatencyTimer(const std::string& strDevice, const std::string& strRoot)
{
    std::error_code error;
    fs::path device = fs::canonical(strDevice, error);
    if (error)
        device = strDevice;
    std::ifstream file(fs::path(strRoot) / device.filename() / "latency_timer");
    std::string strLine;
    if (!std::getline(file, strLine) || strLine.empty())
        return std::nullopt;
    char* pEnd = nullptr;
    const unsigned long nMs = std::strtoul(strLine.c_str(), &pEnd, 10);
    if (pEnd == strLine.c_str() || nMs > 255)
        return std::nullopt;
    return static_cast<uint32_t>(nMs);
}
