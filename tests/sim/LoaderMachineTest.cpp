// The RAM loader as the tool ships it, run by the simulated chip: loaded
// through the bootloader, started with Go, then programming the flash over
// its own link. What it leaves in the flash is read back through the
// bootloader after a reset, so the loader never vouches for itself.
#include "ChipHarness.h"

#include "base/Lz4Block.h"
#include "chip/LoaderImage.h"
#include "chip/LoaderLink.h"
#include "sim/LoaderMachine.h"
#include "sim/TimedChip.h"

#include <gtest/gtest.h>

#include <random>

std::span<const CLoaderImage> WrongKeyLoaders();

namespace
{
constexpr uint8_t ACK = 0x79;
constexpr uint32_t FLASH = 0x08000000;

Bytes Pattern(size_t nLen, uint32_t nSeed)
{
    std::mt19937 random(nSeed);
    Bytes bytes(nLen);
    for (uint8_t& n : bytes)
        n = static_cast<uint8_t>(random());
    return bytes;
}

// A simulated chip with the loader started in it, and the host's end of the link.
class CLoadedChip
{
public:
    CLoadedChip(const char* pszFamily, const CLoaderImage& image, CCoreConfig core = {})
        : m_harness(Family(pszFamily)), m_machine(std::move(core))
    {
        m_harness.Chip().SetGoTarget(&m_machine);
        m_harness.Sync();
        Bytes code = PatchedLoader(image, 115200);
        for (size_t nAt = 0; nAt < code.size(); nAt += 256) {
            Bytes block(code.begin() + nAt, code.begin() + std::min(code.size(), nAt + 256));
            block.resize((block.size() + 3) & ~size_t{3}, 0);
            EXPECT_EQ(m_harness.Write(image.nOrigin + static_cast<uint32_t>(nAt), block), Bytes(3, ACK));
        }
        m_goAnswer = m_harness.Send(Concat({Command(BL_GO), Address(image.nOrigin)}));
    }

    std::optional<CLoaderAnswer> Ask(const Bytes& request)
    {
        m_link.Feed(m_harness.Send(request));
        return m_link.TakeAnswer();
    }

    CChipHarness& Harness() { return m_harness; }
    CLoaderMachine& Machine() { return m_machine; }
    const Bytes& GoAnswer() const { return m_goAnswer; }

private:
    CChipHarness m_harness;
    CLoaderMachine m_machine;
    CLoaderLink m_link;
    Bytes m_goAnswer;
};

const CLoaderImage& Shipped(const char* pszName)
{
    const CLoaderImage* pImage = FindLoaderImage(LoaderImages(), pszName);
    if (!pImage)
        throw std::logic_error(std::string("no loader built for ") + pszName);
    return *pImage;
}

struct CFamilyCase
{
    const char* pszFamily;      // the simulated chip
    const char* pszLoader;      // the loader build it takes
    uint8_t nLoaderFamily;
    uint32_t nClockHz;          // what the loader sets up
    uint32_t nBlockAddress;     // an erasable unit to program
    uint32_t nOtherUnit;        // one the test leaves alone
    bool bWrongKeyBusError = true;  // a wrong key is a bus error; else CR stays locked and the loader answers so
};

const CFamilyCase g_families[] = {
    {"f1", "f1", LOADER_FAMILY_F1, 64000000, FLASH + 0x2000, FLASH + 0x2800},
    {"f1xl", "f1", LOADER_FAMILY_F1, 64000000, FLASH + 0x4000, FLASH + 0x4800},
    {"f4", "f4", LOADER_FAMILY_F4, 84000000, FLASH + 0x8000, FLASH + 0xC000},
    {"l4", "l4", LOADER_FAMILY_L4, 72000000, FLASH + 0x8000, FLASH + 0x8800},
    {"g0", "g0", LOADER_FAMILY_G0, 64000000, FLASH + 0x8000, FLASH + 0x8800},
    {"h7", "h7", LOADER_FAMILY_H7, 64000000, FLASH + 0x20000, FLASH + 0x40000, false},
};

void PrintTo(const CFamilyCase& c, std::ostream* pOut)
{
    *pOut << c.pszFamily;
}

class LoaderOnChip : public testing::TestWithParam<CFamilyCase>
{
};

TEST_P(LoaderOnChip, StartsWithGoAndTakesOverClockAndLine)
{
    const CFamilyCase& c = GetParam();
    CLoadedChip chip(c.pszFamily, Shipped(c.pszLoader));
    EXPECT_EQ(chip.GoAnswer(), Bytes(2, ACK));
    ASSERT_TRUE(chip.Machine().IsRunning()) << chip.Machine().Fault();
    EXPECT_EQ(chip.Machine().SysClockHz(), c.nClockHz);
    EXPECT_NEAR(chip.Machine().LineBaud(), 115200.0, 115200 * 0.01);
    EXPECT_GT(chip.Machine().WatchdogFeeds(), 0u);

    std::optional<CLoaderAnswer> info = chip.Ask(CLoaderLink::Info());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->nStatus, LOADER_OK);
    ASSERT_EQ(info->payload.size(), 8u);
    EXPECT_EQ(info->payload[0], LOADER_VERSION);
    EXPECT_EQ(info->payload[1], c.nLoaderFamily);
    EXPECT_EQ(info->payload[2] | info->payload[3] << 8, LOADER_MAX_BLOCK);
    EXPECT_TRUE(chip.Machine().Violations().empty()) << chip.Machine().Violations().front();
}

TEST_P(LoaderOnChip, ProgramsFlashThatTheBootloaderReadsBackAfterReset)
{
    const CFamilyCase& c = GetParam();
    CLoadedChip chip(c.pszFamily, Shipped(c.pszLoader));
    Bytes data = Pattern(2048, 7);
    Bytes untouched = chip.Harness().Flash(c.nOtherUnit - FLASH, 16);

    std::optional<CLoaderAnswer> erased = chip.Ask(CLoaderLink::Erase(c.nBlockAddress));
    ASSERT_TRUE(erased);
    EXPECT_EQ(erased->nStatus, LOADER_OK);
    for (uint32_t nAt = 0; nAt < data.size(); nAt += LOADER_MAX_BLOCK) {
        std::span<const uint8_t> block(data.data() + nAt, LOADER_MAX_BLOCK);
        std::optional<CLoaderAnswer> written = chip.Ask(CLoaderLink::Write(c.nBlockAddress + nAt, block));
        ASSERT_TRUE(written);
        EXPECT_EQ(written->nStatus, LOADER_OK) << std::hex << written->FlashStatus();
    }
    EXPECT_EQ(chip.Harness().Flash(c.nOtherUnit - FLASH, 16), untouched);
    EXPECT_EQ(chip.Harness().Chip().Stats().nOverwrites, 0u);

    chip.Harness().Chip().ExternalReset();
    EXPECT_FALSE(chip.Machine().IsRunning());
    chip.Harness().Sync();
    Bytes readBack;
    for (uint32_t nAt = 0; nAt < data.size(); nAt += 256) {
        Bytes answer = chip.Harness().Read(c.nBlockAddress + nAt, 256);
        ASSERT_EQ(answer.size(), 3u + 256u);
        readBack.insert(readBack.end(), answer.begin() + 3, answer.end());
    }
    EXPECT_EQ(readBack, data);
}

TEST_P(LoaderOnChip, BuildWithAWrongUnlockKeyIsStoppedByTheController)
{
    const CFamilyCase& c = GetParam();
    const CLoaderImage* pWrong = FindLoaderImage(WrongKeyLoaders(), c.pszLoader);
    ASSERT_NE(pWrong, nullptr);
    CLoadedChip chip(c.pszFamily, *pWrong);
    Bytes before = chip.Harness().Flash(c.nBlockAddress - FLASH, 64);
    ASSERT_TRUE(chip.Ask(CLoaderLink::Info()));

    if (!c.bWrongKeyBusError) {
        // The H7 keeps the bank's CR locked until reset, without a bus
        // error: the loader reports it locked, again at the next try.
        for (int nTry = 0; nTry < 2; ++nTry) {
            std::optional<CLoaderAnswer> answer = chip.Ask(CLoaderLink::Erase(c.nBlockAddress));
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->nStatus, LOADER_LOCKED);
        }
        EXPECT_TRUE(chip.Machine().IsRunning()) << chip.Machine().Fault();
        EXPECT_EQ(chip.Harness().Flash(c.nBlockAddress - FLASH, 64), before);
        return;
    }
    // The silicon answers a wrong key with a bus error: the loader has no
    // fault handler, so it falls silent and the page is left as it was.
    EXPECT_FALSE(chip.Ask(CLoaderLink::Erase(c.nBlockAddress)));
    EXPECT_FALSE(chip.Machine().IsRunning());
    EXPECT_NE(chip.Machine().Fault().find("wrong key sequence"), std::string::npos) << chip.Machine().Fault();
    EXPECT_EQ(chip.Harness().Flash(c.nBlockAddress - FLASH, 64), before);
    EXPECT_FALSE(chip.Ask(CLoaderLink::Info()));
}

TEST_P(LoaderOnChip, AnswersADamagedRequestWithoutActingOnIt)
{
    const CFamilyCase& c = GetParam();
    CLoadedChip chip(c.pszFamily, Shipped(c.pszLoader));
    Bytes before = chip.Harness().Flash(c.nBlockAddress - FLASH, 64);
    Bytes request = CLoaderLink::Write(c.nBlockAddress, Pattern(64, 3));
    request[10] ^= 0x01;
    std::optional<CLoaderAnswer> answer = chip.Ask(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->nStatus, LOADER_BAD_FRAME);
    EXPECT_EQ(chip.Harness().Flash(c.nBlockAddress - FLASH, 64), before);
    // The link goes on: the next request is served.
    std::optional<CLoaderAnswer> info = chip.Ask(CLoaderLink::Info());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->nStatus, LOADER_OK);
}

TEST_P(LoaderOnChip, RefusesAddressesOutsideTheFlash)
{
    const CFamilyCase& c = GetParam();
    CLoadedChip chip(c.pszFamily, Shipped(c.pszLoader));
    uint32_t nEnd = FLASH + chip.Harness().Chip().Flash().Size();
    const std::pair<const char*, Bytes> cases[] = {
        {"erase below the flash", CLoaderLink::Erase(FLASH - 4)},
        {"erase past the end", CLoaderLink::Erase(nEnd)},
        {"write across the end", CLoaderLink::Write(nEnd - 4, Pattern(8, 1))},
        {"write into RAM", CLoaderLink::Write(0x20000000, Pattern(8, 1))},
    };
    for (const auto& [pszWhat, request] : cases) {
        std::optional<CLoaderAnswer> answer = chip.Ask(request);
        ASSERT_TRUE(answer) << pszWhat;
        EXPECT_EQ(answer->nStatus, LOADER_BAD_ADDRESS) << pszWhat;
    }
    EXPECT_TRUE(chip.Machine().IsRunning()) << chip.Machine().Fault();
}

// Code-like: words drawn mostly from a small vocabulary, as instructions repeat.
Bytes CodeLike(size_t nLen, uint32_t nSeed)
{
    std::mt19937 random(nSeed);
    Bytes vocabulary = Pattern(4 * 48, nSeed + 1), bytes;
    while (bytes.size() < nLen) {
        const size_t nWord = random() % 48;
        const bool bLiteral = random() % 8 == 0;
        for (size_t i = 0; i < 4; ++i)
            bytes.push_back(bLiteral ? static_cast<uint8_t>(random()) : vocabulary[4 * nWord + i]);
    }
    bytes.resize(nLen);
    return bytes;
}

// A packed WRITE is unpacked by the loader's own code on the core, then
// programmed; the bootloader reads it back after a reset.
TEST_P(LoaderOnChip, UnpacksAPackedWriteIntoTheFlash)
{
    const CFamilyCase& c = GetParam();
    CLoadedChip chip(c.pszFamily, Shipped(c.pszLoader));
    const Bytes data = CodeLike(2048, 9);
    const Bytes stream = CLz4Block::Pack(data);
    ASSERT_LT(stream.size(), data.size() * 4 / 5);
    for (uint32_t nPage : {c.nBlockAddress, c.nBlockAddress + 0x400})
        ASSERT_EQ(chip.Ask(CLoaderLink::Erase(nPage))->nStatus, LOADER_OK);
    std::optional<CLoaderAnswer> written = chip.Ask(CLoaderLink::WritePacked(c.nBlockAddress, 2048, stream));
    ASSERT_TRUE(written) << chip.Machine().Fault();
    EXPECT_EQ(written->nStatus, LOADER_OK) << std::hex << written->FlashStatus();

    chip.Harness().Chip().ExternalReset();
    chip.Harness().Sync();
    Bytes readBack;
    for (uint32_t nAt = 0; nAt < data.size(); nAt += 256) {
        Bytes answer = chip.Harness().Read(c.nBlockAddress + nAt, 256);
        ASSERT_EQ(answer.size(), 3u + 256u);
        readBack.insert(readBack.end(), answer.begin() + 3, answer.end());
    }
    EXPECT_EQ(readBack, data);
}

// A stream that does not unpack to the length it was sent with (a sound
// frame, so the crc cannot catch it) is refused before a byte is programmed.
TEST_P(LoaderOnChip, RefusesAPackedWriteThatDoesNotUnpackToItsLength)
{
    const CFamilyCase& c = GetParam();
    CLoadedChip chip(c.pszFamily, Shipped(c.pszLoader));
    const Bytes data = CodeLike(1024, 4);
    Bytes backwards = CLz4Block::Pack(data);
    backwards[backwards.size() / 2] ^= 0xFF;
    Bytes badOffset = CLz4Block::Pack(Bytes(64, 0x5A));
    badOffset[2] = 0x40;                 // the first match reaches back before the start
    const struct
    {
        const char* pszWhat;
        Bytes request;
        uint8_t nStatus;
    } cases[] = {
        {"longer than sent", CLoaderLink::WritePacked(c.nBlockAddress, 1000, CLz4Block::Pack(data)), LOADER_BAD_DATA},
        {"shorter than sent", CLoaderLink::WritePacked(c.nBlockAddress, 1028, CLz4Block::Pack(data)), LOADER_BAD_DATA},
        {"match before the start", CLoaderLink::WritePacked(c.nBlockAddress, 64, badOffset), LOADER_BAD_DATA},
        {"past the loader's buffer", CLoaderLink::WritePacked(c.nBlockAddress, LOADER_MAX_UNPACKED + 4, CLz4Block::Pack(Bytes(LOADER_MAX_UNPACKED + 4, 0))), LOADER_BAD_COMMAND},
        {"no length", CLoaderLink::Request(LOADER_WRITE_PACKED, Bytes{0x00, 0x00, 0x00, 0x08}), LOADER_BAD_COMMAND},
    };
    ASSERT_EQ(chip.Ask(CLoaderLink::Erase(c.nBlockAddress))->nStatus, LOADER_OK);
    for (const auto& tc : cases) {
        std::optional<CLoaderAnswer> answer = chip.Ask(tc.request);
        ASSERT_TRUE(answer) << tc.pszWhat << ": " << chip.Machine().Fault();
        EXPECT_EQ(answer->nStatus, tc.nStatus) << tc.pszWhat;
        EXPECT_EQ(chip.Harness().Flash(c.nBlockAddress - FLASH, 1024), Bytes(1024, 0xFF)) << tc.pszWhat;
    }
    // Damaged further in, the stream may still unpack to its length: then it
    // is the bootloader's verify that catches it. Here it must not stop the loader.
    std::optional<CLoaderAnswer> answer = chip.Ask(CLoaderLink::WritePacked(c.nBlockAddress, 1024, backwards));
    ASSERT_TRUE(answer) << chip.Machine().Fault();
    EXPECT_TRUE(chip.Machine().IsRunning()) << chip.Machine().Fault();
}

INSTANTIATE_TEST_SUITE_P(Families, LoaderOnChip, testing::ValuesIn(g_families),
                         [](const auto& info) { return std::string(info.param.pszFamily); });

// Every error bit the controller sets comes back to the host.
struct CFlashErrorCase
{
    const char* pszWhat;
    const char* pszFamily;
    bool bProtectFirstUnit;
    bool bWriteTwice;
    uint32_t nErrorBits;        // expected in the status register the loader reports
};

void PrintTo(const CFlashErrorCase& c, std::ostream* pOut)
{
    *pOut << c.pszWhat;
}

class LoaderFlashErrors : public testing::TestWithParam<CFlashErrorCase>
{
};

TEST_P(LoaderFlashErrors, AreReportedWithTheStatusRegister)
{
    const CFlashErrorCase& c = GetParam();
    CCoreConfig core;
    if (c.bProtectFirstUnit)
        core.protectedPages = {true};
    CLoadedChip chip(c.pszFamily, Shipped(c.pszFamily), core);
    Bytes data = Pattern(256, 11);
    uint32_t nAddress = c.bProtectFirstUnit ? FLASH : FLASH + 0x8000;
    if (c.bWriteTwice) {
        ASSERT_EQ(chip.Ask(CLoaderLink::Erase(nAddress))->nStatus, LOADER_OK);
        ASSERT_EQ(chip.Ask(CLoaderLink::Write(nAddress, data))->nStatus, LOADER_OK);
        data[0] ^= 0xFF;
    }
    std::optional<CLoaderAnswer> answer = chip.Ask(c.bWriteTwice ? CLoaderLink::Write(nAddress, data)
                                                                 : CLoaderLink::Erase(nAddress));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->nStatus, LOADER_FLASH_ERROR);
    EXPECT_EQ(answer->FlashStatus() & c.nErrorBits, c.nErrorBits) << std::hex << answer->FlashStatus();
    EXPECT_TRUE(chip.Machine().IsRunning()) << chip.Machine().Fault();
}

INSTANTIATE_TEST_SUITE_P(Cases, LoaderFlashErrors, testing::Values(
    CFlashErrorCase{"f1_page_not_erased", "f1", false, true, 0x04},          // PGERR
    CFlashErrorCase{"f1_write_protected_page", "f1", true, false, 0x10},     // WRPRTERR
    CFlashErrorCase{"f4_write_protected_sector", "f4", true, false, 0x10},   // WRPERR
    CFlashErrorCase{"l4_double_word_not_erased", "l4", false, true, 0x08},   // PROGERR
    CFlashErrorCase{"l4_write_protected_page", "l4", true, false, 0x10},     // WRPERR
    CFlashErrorCase{"g0_double_word_not_erased", "g0", false, true, 0x08},   // PROGERR
    CFlashErrorCase{"g0_write_protected_page", "g0", true, false, 0x10},     // WRPERR
    CFlashErrorCase{"h7_flash_word_not_erased", "h7", false, true, 1u << 26},   // DBECCERR
    CFlashErrorCase{"h7_write_protected_sector", "h7", true, false, 1u << 17}), // WRPERR
    [](const auto& info) { return std::string(info.param.pszWhat); });

// The rate is agreed by steps: RATE answered at the old rate, then an echo at the new one.
struct CRateCase
{
    const char* pszWhat;
    const char* pszFamily;
    uint32_t nAsked;
    uint32_t nHostGoesTo;       // what the host's port really runs at after the switch
    bool bAgreed;
};

void PrintTo(const CRateCase& c, std::ostream* pOut)
{
    *pOut << c.pszWhat;
}

class LoaderRate : public testing::TestWithParam<CRateCase>
{
};

TEST_P(LoaderRate, IsAgreedWithAnEchoOrGivenBack)
{
    const CRateCase& c = GetParam();
    CLoadedChip chip(c.pszFamily, Shipped(c.pszFamily));
    std::optional<CLoaderAnswer> rate = chip.Ask(CLoaderLink::Rate(c.nAsked));
    ASSERT_TRUE(rate);
    ASSERT_EQ(rate->nStatus, LOADER_OK);
    EXPECT_NEAR(chip.Machine().LineBaud(), c.nAsked, c.nAsked * 0.02);

    chip.Machine().SetHostBaud(c.nHostGoesTo);
    Bytes probe = Pattern(32, 5);
    std::optional<CLoaderAnswer> echo = chip.Ask(CLoaderLink::Echo(probe));
    EXPECT_EQ(echo.has_value(), c.bAgreed);
    if (c.bAgreed) {
        EXPECT_EQ(echo->payload, probe);
        return;
    }
    // The echo came broken: the loader is back at the bootloader's rate, and so is the host.
    EXPECT_GT(chip.Machine().BrokenBytes(), 0u);
    EXPECT_NEAR(chip.Machine().LineBaud(), 115200.0, 115200 * 0.01);
    chip.Machine().SetHostBaud(115200);
    std::optional<CLoaderAnswer> info = chip.Ask(CLoaderLink::Info());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->nStatus, LOADER_OK);
}

INSTANTIATE_TEST_SUITE_P(Steps, LoaderRate, testing::Values(
    CRateCase{"f1_2M", "f1", 2000000, 2000000, true},
    CRateCase{"f1_1M", "f1", 1000000, 1000000, true},
    CRateCase{"f4_3M", "f4", 3000000, 3000000, true},
    CRateCase{"f4_2M", "f4", 2000000, 2000000, true},
    CRateCase{"f4_port_stays_behind", "f4", 3000000, 115200, false},
    CRateCase{"f1_port_rounds_too_far", "f1", 2000000, 1900000, false},
    CRateCase{"l4_3M", "l4", 3000000, 3000000, true},
    CRateCase{"l4_2M", "l4", 2000000, 2000000, true},
    CRateCase{"l4_1M", "l4", 1000000, 1000000, true},
    CRateCase{"l4_port_stays_behind", "l4", 3000000, 115200, false},
    CRateCase{"g0_3M", "g0", 3000000, 3000000, true},
    CRateCase{"g0_2M", "g0", 2000000, 2000000, true},
    CRateCase{"g0_port_stays_behind", "g0", 2000000, 115200, false},
    CRateCase{"h7_3M", "h7", 3000000, 3000000, true},
    CRateCase{"h7_2M", "h7", 2000000, 2000000, true},
    CRateCase{"h7_1M", "h7", 1000000, 1000000, true},
    CRateCase{"h7_port_stays_behind", "h7", 3000000, 115200, false}),
    [](const auto& info) { return std::string(info.param.pszWhat); });

// On a 2 MiB H7 the banks meet at 0x08100000: one block runs from bank 1's
// last sector into bank 2's first, each half through its own bank's registers.
TEST(LoaderOnH7, WritesABlockAcrossTheBanks)
{
    CLoadedChip chip("h7", Shipped("h7"));
    const uint32_t nBank2 = FLASH + 0x100000, nAddress = nBank2 - 512;
    for (uint32_t nSector : {nBank2 - 0x20000, nBank2}) {
        chip.Harness().Chip().FlashCells().Program(nSector - FLASH, Pattern(32, 9).data(), 32);    // old data
        std::optional<CLoaderAnswer> erased = chip.Ask(CLoaderLink::Erase(nSector));
        ASSERT_TRUE(erased);
        ASSERT_EQ(erased->nStatus, LOADER_OK);
    }
    Bytes data = Pattern(LOADER_MAX_BLOCK, 13);
    std::optional<CLoaderAnswer> written = chip.Ask(CLoaderLink::Write(nAddress, data));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->nStatus, LOADER_OK) << std::hex << written->FlashStatus();
    EXPECT_EQ(chip.Harness().Flash(nAddress - FLASH, LOADER_MAX_BLOCK), data);
    EXPECT_EQ(chip.Harness().Chip().Stats().nOverwrites, 0u);
}

TEST(LoaderOnOtherFamilies, GoLeavesTheBootloaderWithoutACore)
{
    CLoaderMachine machine;
    CChipHarness harness(Family("f0"));
    harness.Chip().SetGoTarget(&machine);
    harness.Sync();
    EXPECT_EQ(harness.Send(Concat({Command(BL_GO), Address(0x20002000)})), Bytes(2, ACK));
    EXPECT_FALSE(machine.WasStarted());
    EXPECT_TRUE(harness.Chip().HasLeftBootloader());
}

// The loader on the timed line: the host's bytes arrive at the line's rate,
// the flash takes the datasheet's time, and the chip hears the line while
// it programs.
class CTimedLoader
{
public:
    explicit CTimedLoader(const char* pszFamily) : m_chip(Family(pszFamily)), m_timed(m_chip, CTimingConfig{true, 115200})
    {
        m_chip.SetGoTarget(&m_machine);
        m_machine.SetHostBaudSource([this] { return m_timed.HostBaud(); });
        const CLoaderImage& image = Shipped(pszFamily);
        Send({BL_SYNC});
        Bytes code = PatchedLoader(image, 115200);
        code.resize((code.size() + 3) & ~size_t{3}, 0);
        for (size_t nAt = 0; nAt < code.size(); nAt += 256) {
            Bytes block(code.begin() + nAt, code.begin() + std::min(code.size(), nAt + 256));
            // Frame by frame, each after its ACK: the bootloader does not listen while it answers.
            Send(Command(BL_WRITE));
            Send(Address(image.nOrigin + static_cast<uint32_t>(nAt)));
            Send(DataBlock(block));
        }
        Send(Command(BL_GO));
        Send(Address(image.nOrigin));
        Ask(CLoaderLink::Rate(3000000));
        m_timed.SetHostBaud(3000000);
    }

    // Sends at the moment the line is quiet; the answers with when each is due.
    std::vector<std::pair<int64_t, CLoaderAnswer>> Ask(const Bytes& request)
    {
        Send(request);
        std::vector<std::pair<int64_t, CLoaderAnswer>> answers;
        for (const auto& [nDue, nByte] : m_due) {
            m_link.Feed({&nByte, 1});
            if (std::optional<CLoaderAnswer> answer = m_link.TakeAnswer())
                answers.emplace_back(nDue, *answer);
        }
        return answers;
    }
    // A host that reacts: bytes sent now, then the next whole answer with when it was due.
    void SendNow(const Bytes& bytes) { m_timed.Receive(bytes.data(), bytes.size(), m_nNow); }
    std::optional<std::pair<int64_t, CLoaderAnswer>> NextAnswer()
    {
        Bytes out;
        while (std::optional<int64_t> due = Step(out)) {
            m_link.Feed(out);
            out.clear();
            if (std::optional<CLoaderAnswer> answer = m_link.TakeAnswer())
                return std::make_pair(*due, *answer);
        }
        return std::nullopt;
    }
    int64_t Now() const { return m_nNow; }
    int64_t ByteNanos() const { return m_timed.ByteNanos(); }
    CBootloader& Chip() { return m_chip; }
    CLoaderMachine& Machine() { return m_machine; }

private:
    // The chip's next answer byte, as the clock moves on to it; the core
    // woken on the way when it waits for the host's time. None when nothing more comes.
    std::optional<int64_t> Step(Bytes& out)
    {
        for (;;) {
            std::optional<int64_t> due = m_timed.NextDue(), wake = m_timed.GoTargetWakeAt();
            if (wake && (!due || *wake < *due)) {
                m_nNow = std::max(m_nNow, *wake);
                m_timed.ResumeGoTarget(m_nNow);
                continue;
            }
            if (due) {
                m_timed.TakeDue(*due, out);
                m_nNow = *due;
            }
            return due;
        }
    }

    void Send(const Bytes& bytes)
    {
        m_timed.Receive(bytes.data(), bytes.size(), m_nNow);
        m_due.clear();
        Bytes out;
        while (std::optional<int64_t> due = Step(out)) {
            for (uint8_t n : out)
                m_due.emplace_back(*due, n);
            out.clear();
        }
        m_nNow = std::max(m_nNow, m_nNow + 1000);
    }

    CBootloader m_chip;
    CLoaderMachine m_machine;
    CTimedChip m_timed;
    CLoaderLink m_link;
    std::vector<std::pair<int64_t, uint8_t>> m_due;
    int64_t m_nNow = 1000000000;
};

struct COverlapCase
{
    const char* pszFamily;
    uint32_t nAddress;
    int64_t nBlockProgramNanos;     // 1 KiB at the datasheet's time per unit
};

void PrintTo(const COverlapCase& c, std::ostream* pOut)
{
    *pOut << c.pszFamily;
}

class LoaderOnTheLine : public testing::TestWithParam<COverlapCase>
{
};

TEST_P(LoaderOnTheLine, TakesTheNextBlockWhileItProgramsTheLast)
{
    const COverlapCase& c = GetParam();
    CTimedLoader chip(c.pszFamily);
    ASSERT_TRUE(chip.Machine().IsRunning()) << chip.Machine().Fault();
    for (uint32_t nPage : {c.nAddress, c.nAddress + LOADER_MAX_BLOCK}) {
        auto erased = chip.Ask(CLoaderLink::Erase(nPage));
        ASSERT_EQ(erased.size(), 1u);
        ASSERT_EQ(erased[0].second.nStatus, LOADER_OK);
    }

    Bytes data = Pattern(2 * LOADER_MAX_BLOCK, 11);
    Bytes both = CLoaderLink::Write(c.nAddress, std::span(data).first(LOADER_MAX_BLOCK));
    Bytes second = CLoaderLink::Write(c.nAddress + LOADER_MAX_BLOCK, std::span(data).subspan(LOADER_MAX_BLOCK));
    both.insert(both.end(), second.begin(), second.end());
    const int64_t nFirstIn = chip.Now() + static_cast<int64_t>(second.size()) * chip.ByteNanos();
    auto answers = chip.Ask(both);

    ASSERT_EQ(answers.size(), 2u);
    for (const auto& [nDue, answer] : answers)
        EXPECT_EQ(answer.nStatus, LOADER_OK);
    // The second block came in while the first programmed: it is done one
    // block's programming after the first, not after its own line time too
    // (as when the host waits for each answer before the next block).
    const int64_t nLineBlock = static_cast<int64_t>(second.size()) * chip.ByteNanos();
    EXPECT_GE(answers[0].first, nFirstIn + c.nBlockProgramNanos);
    EXPECT_LT(answers[0].first, nFirstIn + c.nBlockProgramNanos + nLineBlock / 2);
    EXPECT_GE(answers[1].first, answers[0].first + c.nBlockProgramNanos);
    EXPECT_LT(answers[1].first, answers[0].first + c.nBlockProgramNanos + nLineBlock / 2);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.Chip().Flash().Bytes().begin() + (c.nAddress - FLASH)));
}

// The host keeps two blocks in flight and sends the next the moment an
// answer reaches it: the block comes in while the one before it programs,
// so the answers follow each other one block's programming apart and a
// little (0.1-0.2 ms: a byte taken as the flash finishes delays the next
// unit, and the loader answers and sets up between blocks), not a whole
// block's worth of taking bytes after the programming (0.9-1.3 ms).
TEST_P(LoaderOnTheLine, KeepsProgrammingWhileAHostThatReactsSendsTheNextBlock)
{
    const COverlapCase& c = GetParam();
    CTimedLoader chip(c.pszFamily);
    constexpr uint32_t BLOCKS = 6;
    for (uint32_t nAt = 0; nAt < BLOCKS * LOADER_MAX_BLOCK; nAt += 0x400) {
        auto erased = chip.Ask(CLoaderLink::Erase(c.nAddress + nAt));
        ASSERT_EQ(erased.size(), 1u);
        ASSERT_EQ(erased[0].second.nStatus, LOADER_OK);
    }
    Bytes data = Pattern(BLOCKS * LOADER_MAX_BLOCK, 12);
    auto block = [&](uint32_t n) {
        return CLoaderLink::Write(c.nAddress + n * LOADER_MAX_BLOCK, std::span(data).subspan(n * LOADER_MAX_BLOCK, LOADER_MAX_BLOCK));
    };
    chip.SendNow(block(0));
    chip.SendNow(block(1));
    std::vector<int64_t> dues;
    for (uint32_t n = 0; n < BLOCKS; ++n) {
        auto answer = chip.NextAnswer();
        ASSERT_TRUE(answer) << n << ": " << chip.Machine().Fault();
        EXPECT_EQ(answer->second.nStatus, LOADER_OK);
        dues.push_back(answer->first);
        if (n + 2 < BLOCKS)
            chip.SendNow(block(n + 2));
    }
    for (uint32_t n = 2; n < BLOCKS; ++n)
        EXPECT_LT(dues[n] - dues[n - 1], c.nBlockProgramNanos + 400000) << n;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.Chip().Flash().Bytes().begin() + (c.nAddress - FLASH)));
}

INSTANTIATE_TEST_SUITE_P(Families, LoaderOnTheLine, testing::Values(
    COverlapCase{"f1", FLASH + 0x2000, 512 * 52500},
    COverlapCase{"f4", FLASH + 0x8000, 256 * 16000},
    COverlapCase{"l4", FLASH + 0x8000, 128 * 81690},
    COverlapCase{"g0", FLASH + 0x8000, 128 * 85000}),
    [](const auto& info) { return std::string(info.param.pszFamily); });
}
