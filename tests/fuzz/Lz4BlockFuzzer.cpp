// The loader's unpacker on any stream: it writes nothing past its room (the
// buffer is exactly that big, under ASan), and what the host's packer makes
// of the same bytes comes back whole.
#include "base/LoaderFrame.h"
#include "base/Lz4Block.h"
#include "loader/unpack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void NoPoll()
{
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 2)
        return 0;
    // The first two bytes: the room; the rest: the stream, then the data.
    const uint32_t nCap = static_cast<uint32_t>(pData[0] | pData[1] << 8) % (LOADER_MAX_UNPACKED + 1);
    const std::span<const uint8_t> rest(pData + 2, nSize - 2);
    std::vector<uint8_t> out(nCap);
    const int32_t nGot = unpack(rest.data(), static_cast<uint32_t>(rest.size()), out.data(), nCap, NoPoll);
    if (nGot > static_cast<int32_t>(nCap))
        std::abort();

    const std::span<const uint8_t> data = rest.first(std::min<size_t>(rest.size(), LOADER_MAX_UNPACKED));
    const std::vector<uint8_t> packed = CLz4Block::Pack(data);
    std::vector<uint8_t> back(data.size());
    const int32_t nBack = unpack(packed.data(), static_cast<uint32_t>(packed.size()), back.data(),
                                 static_cast<uint32_t>(back.size()), NoPoll);
    if (nBack != static_cast<int32_t>(data.size()) || !std::equal(data.begin(), data.end(), back.begin()))
        std::abort();
    return 0;
}
