// The simulated FTDI adapter: what it holds, and when each byte reaches the host.
#include "sim/AdapterModel.h"

#include <gtest/gtest.h>

namespace
{
// One millisecond in the nanosecond units that every instant and the adapter's timer use here.
constexpr int64_t MS = 1000000;

using Bytes = std::vector<uint8_t>;

// The bytes, each sent by the chip at its instant, and what the host has
// received after each; then what it has once the timer has run out.
struct CCase
{
    const char* pszWhat;
    bool bLowLatency;
    // One instant per byte, in the order sent; each instant is also when the host checks what has
    // arrived.
    std::vector<int64_t> sentAt;
    // Runs parallel to sentAt: entry i is the host's byte count after byte i has been passed and
    // released at its own instant.
    std::vector<size_t> receivedAfterEach;
    // Checked after a final release at the instant the adapter reports as due, or with no release
    // when nothing is due.
    size_t nReceivedAtTheEnd;
};

TEST(AdapterModel, HoldsUntilItsTimerRunsOutOrAPacketIsFull)
{
    std::vector<int64_t> packet;
    std::vector<size_t> heldUntilFull;
    // Sixty-four bytes 0.1 ms apart span 6.3 ms, well inside the 16 ms timer, so only a full
    // packet can send early: byte 61, the 62nd, fills it and 62 arrive at once; bytes 62 and 63
    // wait for the timer.
    for (int i = 0; i < 64; ++i) {
        packet.push_back(i * 100000);
        heldUntilFull.push_back(i < 61 ? 0 : 62);
    }
    // With a 16 ms timer, 10 and 15 ms after the first byte are still inside it, while 17 ms is
    // past it, so the first byte leaves just as the second arrives.
    const CCase cases[] = {
        {"an ACK waits for the timer", false, {0}, {0}, 1},
        {"an ACK with low latency goes at once", true, {0}, {1}, 1},
        // The timer counts from the first byte held, not from the last.
        {"ACK then data within the timer", false, {0, 10 * MS, 15 * MS}, {0, 0, 0}, 3},
        {"a byte after the timer ran out sends the packet before it", false, {0, 17 * MS}, {0, 1}, 2},
        {"62 bytes make a full packet; the rest waits", false, packet, heldUntilFull, 64},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // A fresh adapter per case, so nothing held or timed carries over between cases.
        CAdapterModel adapter(16 * MS);
        Bytes out;
        adapter.SetLowLatency(c.bLowLatency, out);
        for (size_t i = 0; i < c.sentAt.size(); ++i) {
            // Each byte's value is its index, so the final loop can check order by comparing
            // out[i] with i.
            adapter.Pass(static_cast<uint8_t>(i), c.sentAt[i], out);
            // Releasing at the byte's own instant lets out anything whose timer has run out or
            // whose packet is full.
            adapter.Release(c.sentAt[i], out);
            EXPECT_EQ(out.size(), c.receivedAfterEach[i]) << "after byte " << i;
        }
        // Empty when nothing is held; a low-latency adapter must hold nothing, otherwise releasing
        // at the due instant flushes the remainder.
        const std::optional<int64_t> due = adapter.ReleaseDue();
        if (c.bLowLatency)
            EXPECT_FALSE(due);
        else if (due)
            adapter.Release(*due, out);
        ASSERT_EQ(out.size(), c.nReceivedAtTheEnd);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], i) << "in order";
    }
}

TEST(AdapterModel, TheTimerRunsFromTheFirstByteHeld)
{
    CAdapterModel adapter(16 * MS);
    Bytes out;
    // The first byte at 3 ms starts the 16 ms timer, so both bytes are due at 19 ms; counting from
    // the second byte at 9 ms would give 25 ms.
    adapter.Pass(0x79, 3 * MS, out);
    adapter.Pass(0x11, 9 * MS, out);
    EXPECT_EQ(adapter.ReleaseDue(), 19 * MS);
    // One nanosecond before the due instant nothing may leave.
    adapter.Release(19 * MS - 1, out);
    EXPECT_TRUE(out.empty());
    adapter.Release(19 * MS, out);
    EXPECT_EQ(out, (Bytes{0x79, 0x11}));
    EXPECT_FALSE(adapter.ReleaseDue());
}

TEST(AdapterModel, AskingForLowLatencyLetsWhatIsHeldGoAndGivingItUpHoldsAgain)
{
    CAdapterModel adapter(16 * MS);
    Bytes out;
    adapter.Pass(0x79, 0, out);
    // Turning low latency on hands over the byte already held.
    adapter.SetLowLatency(true, out);
    EXPECT_EQ(out, (Bytes{0x79}));
    adapter.SetLowLatency(false, out);
    // With low latency off again the next byte is held, due at 1 + 16 = 17 ms.
    adapter.Pass(0x1F, 1 * MS, out);
    EXPECT_EQ(out, (Bytes{0x79}));
    EXPECT_EQ(adapter.ReleaseDue(), 17 * MS);
}

TEST(AdapterModel, WithoutALatencyNothingIsHeld)
{
    // Built without a latency, the adapter hands every byte straight to the host.
    CAdapterModel adapter;
    Bytes out;
    adapter.Pass(0x79, 0, out);
    EXPECT_EQ(out, (Bytes{0x79}));
    EXPECT_FALSE(adapter.Holds());
}
}
