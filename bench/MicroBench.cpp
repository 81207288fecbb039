// Micro benchmarks of the host's own work: the image code, loading an image,
// and one frame's round trip through the link code to the in-process chip.
#include "image/ImageCode.h"
#include "job/DownloadJob.h"
#include "res/Resource.h"
#ifdef QUORVEL_HAVE_SIMCORE
#include "SimCoreLink.h"
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t ONE_MIB = 0x100000;

std::vector<uint8_t> RandomBytes(size_t nSize)
{
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(nSize);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

void ImageCode16OneMiB(benchmark::State& state)
{
    std::vector<uint8_t> image = RandomBytes(ONE_MIB);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageCode16(image.data(), static_cast<int32_t>(image.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ONE_MIB);
}
BENCHMARK(ImageCode16OneMiB)->Name("ImageCode16/1MiB")->Unit(benchmark::kMicrosecond);

// With no view the load's texts go nowhere; what is timed is the file and the code.
void LoadImageOneMiB(benchmark::State& state)
{
    char szPath[] = "/tmp/quorvel-bench-XXXXXX";
    int nFd = ::mkstemp(szPath);
    std::vector<uint8_t> image = RandomBytes(ONE_MIB);
    bool bWritten = nFd >= 0 && ::write(nFd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    if (nFd >= 0)
        ::close(nFd);
    CDownloadJob job;
    for (auto _ : state)
        if (!bWritten || !job.LoadImage(szPath, true, true)) {
            state.SkipWithError("the image did not load");
            break;
        }
    ::unlink(szPath);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ONE_MIB);
}
BENCHMARK(LoadImageOneMiB)->Name("LoadImage/1MiB")->Unit(benchmark::kMicrosecond);

#ifdef QUORVEL_HAVE_SIMCORE
// One Write address frame of the Read Memory command: purge, write 5 bytes, read the ACK.
void SendFrameRoundTrip(benchmark::State& state)
{
    CChipConfig config;
    CSimCoreLink link(config);
    CBootloaderProtocol protocol(link);
    link.Open("sim", 115200);
    if (!protocol.Sync().Ok()) {
        state.SkipWithError("no sync");
        return;
    }
    for (auto _ : state) {
        uint8_t data[1];
        bool bOk = protocol.ReadMemory(FLASH_START, data, 1).Ok();
        if (!bOk) {
            state.SkipWithError("a frame was refused");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 3);     // frames
}
BENCHMARK(SendFrameRoundTrip)->Name("SendFrame/3-frames-read-1-byte")->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
