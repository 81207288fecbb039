#include "chip/UniqueId.h"

#include "base/HexText.h"

#include <cstdint>

namespace {

constexpr uint32_t UID_LEN = 12;
// L0/L1: the third word of the unique ID lies 0x14 after the first.
constexpr uint32_t UID_SPLIT_OFFSET = 0x14;

}  // namespace

std::optional<std::string> ReadUniqueId(CBootloaderProtocol& protocol, const CDeviceInfo& device)
{
    uint8_t uid[UID_LEN];
    const uint32_t nFirst = device.bUniqueIdSplit ? 8 : UID_LEN;
    if (!protocol.ReadMemory(device.nUniqueIdAddress, uid, nFirst).Ok())
        return std::nullopt;
    if (device.bUniqueIdSplit && !protocol.ReadMemory(device.nUniqueIdAddress + UID_SPLIT_OFFSET, uid + 8, 4).Ok())
        return std::nullopt;
    return HexText(uid, UID_LEN);
}
