// The bootloader core in-process: what it answers, byte for byte, and what
// its memories hold afterwards.
#include "ChipHarness.h"

#include <gtest/gtest.h>

namespace
{
// Base address of flash in the chip's map; chip.Flash offsets are relative to it.
constexpr uint32_t FLASH = 0x08000000;
const Bytes ACK{BL_ACK};
const Bytes NACK{BL_NACK};
const Bytes GET_ID_F1{0x79, 0x01, 0x04, 0x10, 0x79};

// Steps by 7 modulo 256 from the seed, e.g. seed 3 gives 3, 10, 17, so a byte stored at the wrong
// offset does not match its neighbour's value.
Bytes Pattern(size_t nLen, uint8_t nSeed)
{
    Bytes bytes(nLen);
    for (size_t i = 0; i < nLen; ++i)
        bytes[i] = static_cast<uint8_t>(nSeed + i * 7);
    return bytes;
}

// Bytes sent to a chip of a family, and its answer.
struct CFamilyCase
{
    // Names the case in failure messages.
    const char* pszName;
    const char* pszFamily;
    // The whole frame sequence sent after a successful sync.
    Bytes sent;
    // Every byte the chip sends back for it, in order.
    Bytes answer;
};

struct CSequenceCase
{
    const char* pszName;
    Bytes sent;
    Bytes answer;
};

TEST(Bootloader, SynchronisationRules)
{
    // After sync, 0x7F is taken as a command byte waiting for its complement 0x80; a third 0x7F is
    // not that complement and is NACKed, while 0x7F 0x80 completes a frame but names no command.
    // 0x31 0x00 fails the complement check, and 0x55 0xAA passes it but is unknown. The last case
    // shows that 0x02 0xFD still gets the full GET_ID answer after a NACK.
    const CSequenceCase cases[] = {
        {"noise before sync is ignored", {0x00, 0x31, 0xCE, 0xFF, 0x7F}, {0x79}},
        {"a second 7F waits for its complement", {0x7F, 0x7F}, {0x79}},
        {"a second 7F then another is NACKed", {0x7F, 0x7F, 0x7F}, {0x79, 0x1F}},
        {"7F with its complement is no command", {0x7F, 0x7F, 0x80}, {0x79, 0x1F}},
        {"a command without its complement", {0x7F, 0x31, 0x00}, {0x79, 0x1F}},
        {"an unknown command", {0x7F, 0x55, 0xAA}, {0x79, 0x1F}},
        {"after a NACK the next command is taken", {0x7F, 0x31, 0x00, 0x02, 0xFD}, {0x79, 0x1F, 0x79, 0x01, 0x04, 0x10, 0x79}},
    };
    for (const CSequenceCase& c : cases) {
        // A fresh chip per case, so no case starts already synchronised.
        CChipHarness chip;
        EXPECT_EQ(chip.Send(c.sent), c.answer) << c.pszName;
    }
}

TEST(Bootloader, InformationCommandsOfEachFamily)
{
    // Each answer is ACK, a count N with N + 1 bytes after it, then ACK: GET has 0x0B and twelve
    // bytes, GET_ID has 0x01 and two. The F1 list carries 0x43 where the F4 carries 0x44, matching
    // which erase command each accepts below.
    struct CCase
    {
        const char* pszFamily;
        uint8_t nCommand;
        Bytes answer;
    } cases[] = {
        {"f1", BL_GET, {0x79, 0x0B, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x63, 0x73, 0x82, 0x92, 0x79}},
        {"f4", BL_GET, {0x79, 0x0B, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92, 0x79}},
        {"f1", BL_GET_VERSION, {0x79, 0x22, 0x00, 0x00, 0x79}},
        {"f4", BL_GET_VERSION, {0x79, 0x31, 0x00, 0x00, 0x79}},
        {"f1", BL_GET_ID, {0x79, 0x01, 0x04, 0x10, 0x79}},
        {"f4", BL_GET_ID, {0x79, 0x01, 0x04, 0x13, 0x79}},
        {"f1xl", BL_GET_ID, {0x79, 0x01, 0x04, 0x30, 0x79}},
    };
    for (const CCase& c : cases) {
        CChipHarness chip(Family(c.pszFamily));
        chip.Sync();
        EXPECT_EQ(chip.Send(Command(c.nCommand)), c.answer) << c.pszFamily << " " << CommandName(c.nCommand);
    }
}

TEST(Bootloader, WrittenBlocksReadBackExactlyAndNothingElseChanges)
{
    struct CCase
    {
        uint32_t nOffset;
        size_t nLen;
    } cases[] = {{0, 1}, {0x100, 3}, {0x300, 232}, {0x400, 256}, {0xFF00, 256}};
    for (const CCase& c : cases) {
        CChipHarness chip;
        chip.Sync();
        Bytes data = Pattern(c.nLen, static_cast<uint8_t>(c.nLen));
        // Three ACKs: the command, the address frame and the data block.
        EXPECT_EQ(chip.Write(FLASH + c.nOffset, data), Concat({ACK, ACK, ACK})) << c.nLen;
        // Three ACKs for the command, address and length frames, then the data with nothing after
        // it.
        EXPECT_EQ(chip.Read(FLASH + c.nOffset, static_cast<uint32_t>(c.nLen)), Concat({ACK, ACK, ACK, data}))
            << "exactly N bytes after the length frame";
        EXPECT_EQ(chip.Flash(c.nOffset, static_cast<uint32_t>(c.nLen)), data);
        uint32_t nOutside = 0;
        // Counts every byte outside [offset, offset + len) that is no longer erased to 0xFF; any
        // such byte means the write spilled.
        for (uint32_t i = 0; i < chip.Chip().Flash().Size(); ++i)
            nOutside += (i < c.nOffset || i >= c.nOffset + c.nLen) && chip.Chip().Flash().Data()[i] != 0xFF;
        EXPECT_EQ(nOutside, 0u);
        // The flash starts erased, so writing into it is never an overwrite.
        EXPECT_EQ(chip.Chip().Stats().nOverwrites, 0u);
    }
}

TEST(Bootloader, BadFramesAreRefusedAndTheChipTakesTheNextCommand)
{
    // Where the NACK falls shows which frame was refused. The address 08 00 00 00 needs checksum
    // 0x08, not 0x00. The data N = 1, AA, BB needs 0x01 ^ 0xAA ^ 0xBB = 0x10. The page list 01,
    // 00, 01 needs 0x00, not 0x07. Page 64 is past the 64 one-KiB pages, and 0xFFFC + 8 and 0xFF80
    // + 256 both end past 0x10000. A command the family lacks is refused at its first frame with a
    // single NACK.
    const CFamilyCase cases[] = {
        {"address checksum", "f1", Concat({Command(BL_WRITE), {0x08, 0x00, 0x00, 0x00, 0x00}}), {0x79, 0x1F}},
        {"address past the flash", "f1", Concat({Command(BL_WRITE), Address(FLASH + 0x10000)}), {0x79, 0x1F}},
        {"address where nothing is", "f1", Concat({Command(BL_READ), Address(0x00000000)}), {0x79, 0x1F}},
        {"address in the bootloader's RAM", "f1", Concat({Command(BL_WRITE), Address(0x20000000)}), {0x79, 0x1F}},
        {"data checksum", "f1", Concat({Command(BL_WRITE), Address(FLASH), {0x01, 0xAA, 0xBB, 0x00}}), {0x79, 0x79, 0x1F}},
        {"data past the end of flash", "f1", Concat({Command(BL_WRITE), Address(FLASH + 0xFFFC), DataBlock(Pattern(8, 1))}),
         {0x79, 0x79, 0x1F}},
        {"read length without complement", "f1", Concat({Command(BL_READ), Address(FLASH), {0xFF, 0x01}}), {0x79, 0x79, 0x1F}},
        {"read past the end of flash", "f1", Concat({Command(BL_READ), Address(FLASH + 0xFF80), Command(0xFF)}),
         {0x79, 0x79, 0x1F}},
        {"global erase code FF without 00", "f1", Concat({Command(BL_ERASE), {0xFF, 0x01}}), {0x79, 0x1F}},
        {"page list checksum", "f1", Concat({Command(BL_ERASE), {0x01, 0x00, 0x01, 0x07}}), {0x79, 0x1F}},
        {"page that does not exist", "f1", Concat({Command(BL_ERASE), WithChecksum({0x00, 64})}), {0x79, 0x1F}},
        {"go where nothing is", "f1", Concat({Command(BL_GO), Address(0x10000000)}), {0x79, 0x1F}},
        {"F1 has no extended erase", "f1", Command(BL_EXTENDED_ERASE), {0x1F}},
        {"F4 has no erase 0x43", "f4", Command(BL_ERASE), {0x1F}},
        {"F4 has one bank", "f4", Concat({Command(BL_EXTENDED_ERASE), {0xFF, 0xFE, 0x01}}), {0x79, 0x1F}},
        {"extended page list checksum", "f4", Concat({Command(BL_EXTENDED_ERASE), {0x00, 0x00, 0x00, 0x01, 0x00}}),
         {0x79, 0x1F}},
    };
    for (const CFamilyCase& c : cases) {
        CChipHarness chip(Family(c.pszFamily));
        chip.Sync();
        // Known contents laid down before the bad frame, so the next check can prove a refusal
        // changed nothing.
        chip.Write(FLASH, {0x12, 0x34, 0xFF, 0xFF});
        EXPECT_EQ(chip.Send(c.sent), c.answer) << c.pszName;
        EXPECT_EQ(chip.Flash(0, 4), (Bytes{0x12, 0x34, 0xFF, 0xFF})) << c.pszName << ": memory untouched";
        // A full five-byte GET_ID answer shows the chip has left the refused frame and is waiting
        // for a new command.
        EXPECT_EQ(chip.Send(Command(BL_GET_ID)).size(), 5u) << c.pszName << ": the chip waits for a command";
    }
}

TEST(Bootloader, ProgrammingOnlyClearsBitsAndCountsOverwrites)
{
    CChipHarness chip;
    chip.Sync();
    chip.Write(FLASH + 0x10, {0xF0, 0xF0, 0xFF});
    // Programming ANDs into the old value: 0xF0 & 0x0F = 0x00, 0xF0 & 0xFF = 0xF0, 0xFF & 0x3C =
    // 0x3C.
    EXPECT_EQ(chip.Write(FLASH + 0x10, {0x0F, 0xFF, 0x3C}), Concat({ACK, ACK, ACK}));
    EXPECT_EQ(chip.Flash(0x10, 3), (Bytes{0x00, 0xF0, 0x3C}));
    // Only the first two target bytes already held programmed values, so only they count as
    // overwrites.
    EXPECT_EQ(chip.Chip().Stats().nOverwrites, 2u) << "the third byte was still erased";
}

TEST(Bootloader, GlobalAndPageErase)
{
    CChipHarness chip;
    chip.Sync();
    // F1 pages are 1 KiB, so this marks the first byte of pages 0, 1 and 2.
    for (uint32_t nPage = 0; nPage < 3; ++nPage)
        chip.Write(FLASH + nPage * 1024, {0x00});
    // The list N = 0 with page 1 erases one page; only the middle marker goes back to 0xFF.
    EXPECT_EQ(chip.Send(Concat({Command(BL_ERASE), WithChecksum({0x00, 0x01})})), Concat({ACK, ACK}));
    EXPECT_EQ(chip.BusyNanos("page erase"), 20000000);
    EXPECT_EQ(chip.Flash(0, 1), Bytes{0x00});
    EXPECT_EQ(chip.Flash(1024, 1), Bytes{0xFF});
    EXPECT_EQ(chip.Flash(2048, 1), Bytes{0x00});

    // 0xFF 0x00 selects global erase, which takes 40 ms against 20 ms for one page.
    EXPECT_EQ(chip.Send(Concat({Command(BL_ERASE), {0xFF, 0x00}})), Concat({ACK, ACK}));
    EXPECT_EQ(chip.BusyNanos("mass erase"), 40000000);
    EXPECT_EQ(chip.Flash(0, 1), Bytes{0xFF});
    EXPECT_EQ(chip.Flash(2048, 1), Bytes{0xFF});
}

TEST(Bootloader, ExtendedEraseOfTheF4)
{
    CChipConfig config = Family("f4");
    config.nFlashSize = 128 * 1024;
    CChipHarness chip(config);
    chip.Sync();
    // The 128 KiB split into four 16 KiB sectors and one 64 KiB sector.
    EXPECT_EQ(chip.Chip().Flash().PageCount(), 5u) << "16, 16, 16, 16, 64 KiB";
    const Bytes word{0x00, 0x00, 0x00, 0x00};
    chip.Write(FLASH, word);
    chip.Write(FLASH + 0x4000, word);
    chip.Write(FLASH + 0x8000, word);
    // Sectors 0 and 2: N = 1, then two 16-bit numbers.
    EXPECT_EQ(chip.Send(Concat({Command(BL_EXTENDED_ERASE), WithChecksum({0x00, 0x01, 0x00, 0x00, 0x00, 0x02})})),
              Concat({ACK, ACK}));
    EXPECT_EQ(chip.Flash(0, 1), Bytes{0xFF});
    EXPECT_EQ(chip.Flash(0x4000, 1), Bytes{0x00});
    EXPECT_EQ(chip.Flash(0x8000, 1), Bytes{0xFF});
    // Two 16 KiB sectors at 250 ms each make 500 ms.
    EXPECT_EQ(chip.BusyNanos("page erase"), 500000000) << "two 16 KiB sectors, 250 ms each";
    // 0xFFFF selects mass erase; at 8 s per MiB, 128 KiB (1/8 MiB) takes 1 s.
    EXPECT_EQ(chip.Send(Concat({Command(BL_EXTENDED_ERASE), {0xFF, 0xFF, 0x00}})), Concat({ACK, ACK}));
    EXPECT_EQ(chip.Flash(0x4000, 1), Bytes{0xFF});
    EXPECT_EQ(chip.BusyNanos("mass erase"), 1000000000) << "8 s per MiB";
}

TEST(Bootloader, ProgrammingTakesItsTimePerHalfWord)
{
    struct CCase
    {
        uint32_t nOffset;
        size_t nLen;
        int64_t nHalfWords;
    } cases[] = {{0, 256, 128}, {0, 1, 1}, {1, 1, 1}, {1, 2, 2}, {0x100, 232, 116}};
    for (const CCase& c : cases) {
        CChipHarness chip;
        chip.Sync();
        chip.Write(FLASH + c.nOffset, Pattern(c.nLen, 0));
        EXPECT_EQ(chip.BusyNanos("program"), c.nHalfWords * 52500) << c.nOffset << "+" << c.nLen;
    }
}

TEST(Bootloader, ReadoutProtectionRefusesTheMemoryCommands)
{
    struct CCase
    {
        uint8_t nCommand;
        bool bAnswered;
    } cases[] = {
        {BL_GET, true}, {BL_GET_VERSION, true}, {BL_GET_ID, true}, {BL_READ, false}, {BL_WRITE, false},
        {BL_GO, false}, {BL_ERASE, false}, {BL_WRITE_PROTECT, false}, {BL_WRITE_UNPROTECT, false},
        {BL_READOUT_PROTECT, false},
    };
    for (const CCase& c : cases) {
        // The second argument builds a readout-protected chip; only the first answer byte is
        // checked, the ACK or NACK to the command itself.
        CChipHarness chip(Family("f1", true));
        chip.Sync();
        Bytes answer = chip.Send(Command(c.nCommand));
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer[0], c.bAnswered ? BL_ACK : BL_NACK) << CommandName(c.nCommand);
    }
}

TEST(Bootloader, ReadoutProtectAnswersTwiceThenResets)
{
    CChipHarness chip;
    chip.Sync();
    // Two ACKs, for the command and for the work done, before the chip resets.
    EXPECT_EQ(chip.Send(Command(BL_READOUT_PROTECT)), Concat({ACK, ACK}));
    EXPECT_EQ(chip.BusyNanos("reset"), 30000000);
    EXPECT_TRUE(chip.Chip().IsProtected());
    EXPECT_FALSE(chip.Chip().IsSynchronised());
    // The reset has cleared the synchronisation, so the command gets no answer at all.
    EXPECT_EQ(chip.Send(Command(BL_GET_ID)), Bytes{}) << "forgot the sync";
    EXPECT_EQ(chip.Sync(), ACK);
    EXPECT_EQ(chip.Send(Command(BL_READ)), NACK);
    EXPECT_EQ(chip.Chip().Stats().nResets, 1u);
}

TEST(Bootloader, ReadoutUnprotectErasesEverythingThenResets)
{
    CChipHarness chip;
    chip.Sync();
    chip.Write(FLASH, {0x11, 0x22});
    chip.Send(Command(BL_READOUT_PROTECT));
    chip.Sync();
    // Unprotecting mass-erases for 40 ms, then resets for 30 ms, leaving every byte at 0xFF.
    EXPECT_EQ(chip.Send(Command(BL_READOUT_UNPROTECT)), Concat({ACK, ACK}));
    EXPECT_EQ(chip.BusyNanos("mass erase"), 40000000);
    EXPECT_EQ(chip.BusyNanos("reset"), 30000000);
    EXPECT_FALSE(chip.Chip().IsProtected());
    EXPECT_EQ(chip.Flash(0, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(chip.Send(Command(BL_READ)), Bytes{}) << "forgot the sync";
    chip.Sync();
    EXPECT_EQ(chip.Read(FLASH, 2), Concat({ACK, ACK, ACK, {0xFF, 0xFF}}));
}

TEST(Bootloader, GoLeavesTheBootloaderUntilReset)
{
    CChipHarness chip;
    chip.Sync();
    // Two ACKs, for the command and for the address.
    EXPECT_EQ(chip.Send(Concat({Command(BL_GO), Address(FLASH)})), Concat({ACK, ACK}));
    EXPECT_TRUE(chip.Chip().HasLeftBootloader());
    EXPECT_EQ(chip.Chip().Stats().goAddress, FLASH);
    // After Go even a fresh sync and a GET_ID get no answer until ExternalReset.
    EXPECT_EQ(chip.Send({0x7F, 0x02, 0xFD}), Bytes{});
    chip.Chip().ExternalReset();
    EXPECT_EQ(chip.Sync(), ACK);
}

TEST(Bootloader, FaultsOnDemand)
{
    const Bytes write = Concat({Command(BL_WRITE), Address(FLASH), DataBlock({0xAB})});
    // A four-byte read at the start of flash: the length byte 0x03 asks for N + 1 bytes.
    const Bytes read = Concat({Command(BL_READ), Address(FLASH), Command(0x03)});
    struct CCase
    {
        std::initializer_list<const char*> faults;
        bool bProtected;
        Bytes sent;     // after a successful sync unless the fault is on the sync
        Bytes answer;
    } cases[] = {
        {{"nack:write"}, false, Command(BL_WRITE), {0x1F}},
        {{"nack:0x31:2"}, false, Concat({write, Command(BL_WRITE)}), {0x79, 0x79, 0x79, 0x1F}},
        {{"nack:write.addr"}, false, Concat({Command(BL_WRITE), Address(FLASH)}), {0x79, 0x1F}},
        {{"nack:write.data"}, false, write, {0x79, 0x79, 0x1F}},
        {{"silence:read.len"}, false, read, {0x79, 0x79}},
        {{"stray:get_id"}, false, Command(BL_GET_ID), {0x00, 0x79, 0x01, 0x04, 0x10, 0x79}},
        {{"nack:erase.code"}, false, Concat({Command(BL_ERASE), {0xFF, 0x00}}), {0x79, 0x1F}},
        {{"nack:readout_protect.done"}, false, Command(BL_READOUT_PROTECT), {0x79, 0x1F}},
        {{"silence:readout_unprotect.done"}, true, Command(BL_READOUT_UNPROTECT), {0x79}},
        {{"short:1"}, false, read, {0x79, 0x79, 0x79, 0xFF, 0xFF, 0xFF}},
        {{"short:1:0"}, false, read, {0x79, 0x79, 0x79}},
        {{"flip:1"}, false, read, {0x79, 0x79, 0x79, 0xFF, 0xFF, 0xFE, 0xFF}},
        {{"flip:2"}, false, read, {0x79, 0x79, 0x79, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const CCase& c : cases) {
        CChipHarness chip(Family("f1", c.bProtected), Faults(c.faults));
        ASSERT_EQ(chip.Sync(), ACK);
        EXPECT_EQ(chip.Send(c.sent), c.answer) << *c.faults.begin();
    }
}

TEST(Bootloader, FaultsThatStopTheWorkLeaveTheChipAsItWas)
{
    // A refused data stage leaves the target byte erased.
    CChipHarness nacked(Family("f1"), Faults({"nack:write.data"}));
    nacked.Sync();
    nacked.Write(FLASH, {0x00});
    EXPECT_EQ(nacked.Flash(0, 1), Bytes{0xFF});

    // A refused unprotect keeps the chip protected, and with no reset it stays synchronised.
    CChipHarness unprotect(Family("f1", true), Faults({"nack:readout_unprotect.done"}));
    unprotect.Sync();
    unprotect.Send(Command(BL_READOUT_UNPROTECT));
    EXPECT_TRUE(unprotect.Chip().IsProtected());
    EXPECT_TRUE(unprotect.Chip().IsSynchronised());
}

TEST(Bootloader, FaultsOnTheSync)
{
    struct CCase
    {
        const char* pszFault;
        // After a good sync the second 0x7F only waits for its complement, so any second answer
        // belongs to a sync that failed first: nack:sync NACKs the first, and the second still
        // ACKs.
        Bytes answer;   // to 7F, 7F
    } cases[] = {
        {"silence:sync", {0x79}},
        {"silence:sync:2", {0x79}},
        {"nack:sync", {0x1F, 0x79}},
        {"stray", {0x00, 0x79}},
        {"dead", {}},
    };
    for (const CCase& c : cases) {
        CChipHarness chip(Family("f1"), Faults({c.pszFault}));
        EXPECT_EQ(chip.Send({0x7F, 0x7F}), c.answer) << c.pszFault;
    }
}

TEST(Bootloader, LateEraseHoldsTheAckEvenWithoutTiming)
{
    // late-erase:700 stretches the global erase to 700 ms, recorded as one forced busy step even
    // though the harness runs without timing.
    CChipHarness chip(Family("f1"), Faults({"late-erase:700"}));
    chip.Sync();
    EXPECT_EQ(chip.Send(Concat({Command(BL_ERASE), {0xFF, 0x00}})), Concat({ACK, ACK}));
    ASSERT_EQ(chip.BusySteps().size(), 1u);
    EXPECT_EQ(chip.BusySteps()[0].nNanos, 700000000);
    EXPECT_TRUE(chip.BusySteps()[0].bForced);
}

TEST(Bootloader, AStuckCellHoldsItsValueFromTheStartAndThroughEveryErase)
{
    // stuck:1500:90 holds offset 1500 at 0x5A; it lies in page 1 (1024 to 2047), so the page erase
    // reaches it and leaves it as it was.
    CChipHarness chip(Family("f1"), Faults({"stuck:1500:90"}));
    chip.Sync();
    EXPECT_EQ(chip.Flash(1499, 3), (Bytes{0xFF, 0x5A, 0xFF}));
    chip.Send(Concat({Command(BL_ERASE), WithChecksum({0x00, 0x01})}));
    EXPECT_EQ(chip.Flash(1500, 1), Bytes{0x5A}) << "page 1 erased";
    chip.Send(Concat({Command(BL_ERASE), {0xFF, 0x00}}));
    EXPECT_EQ(chip.Flash(1499, 3), (Bytes{0xFF, 0x5A, 0xFF})) << "the whole flash erased";
    chip.Write(FLASH + 1500, {0xF0, 0x0F, 0xFF, 0xFF});
    // 0xF0 programmed onto the stuck 0x5A gives 0x5A & 0xF0 = 0x50; the next byte takes 0x0F as
    // usual.
    EXPECT_EQ(chip.Flash(1500, 2), (Bytes{0x50, 0x0F})) << "programming still clears bits";
}

TEST(Bootloader, OldDataHoldsItsValueUntilItsPageIsErased)
{
    // Offset 1500 is in page 1 and offset 3000 in page 2 (2048 to 3071), so only the first old
    // value is erased.
    CChipHarness chip(Family("f1"), Faults({"old:1500:90", "old:3000:247"}));
    chip.Sync();
    EXPECT_EQ(chip.Flash(1499, 3), (Bytes{0xFF, 0x5A, 0xFF}));
    chip.Send(Concat({Command(BL_ERASE), WithChecksum({0x00, 0x01})}));
    EXPECT_EQ(chip.Flash(1500, 1), Bytes{0xFF}) << "page 1 erased";
    EXPECT_EQ(chip.Flash(3000, 1), Bytes{0xF7}) << "page 2 not";
}

TEST(Bootloader, StatsCountFramesNacksAndResets)
{
    CChipHarness chip;
    // The 0x00 before the sync is the one ignored byte counted.
    chip.Send({0x00, 0x7F});
    chip.Write(FLASH, {0x01});
    chip.Write(FLASH + 0x100, {0x02});
    // One past BL_ERASE is counted as extended_erase; the F1 refuses it, giving the single NACK.
    chip.Send(Command(BL_ERASE + 1));
    // Readout protect resets the chip, the one reset counted.
    chip.Send(Command(BL_READOUT_PROTECT));
    const CChipStats& stats = chip.Chip().Stats();
    EXPECT_EQ(stats.frames.at("sync"), 1u);
    EXPECT_EQ(stats.frames.at("write"), 2u);
    EXPECT_EQ(stats.frames.at("extended_erase"), 1u) << "refused by this chip, still counted";
    EXPECT_EQ(stats.frames.at("readout_protect"), 1u);
    EXPECT_EQ(stats.nNacks, 1u);
    EXPECT_EQ(stats.nResets, 1u);
    EXPECT_EQ(stats.nIgnored, 1u);
}
}

namespace
{
TEST(Families, FlashSizeAndUniqueIdReadAtTheirAddressesAndNothingWritesThere)
{
    for (const CChipFamily* pFamily : ChipFamilies()) {
        CChipConfig config = Family(pFamily->pszName);
        config.uid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        CChipHarness chip(config);
        chip.Sync();
        // The flash-size register holds KiB, two bytes low first, e.g. 64 KiB reads as 0x40, 0x00.
        uint32_t nKiB = pFamily->nDefaultFlash / 1024;
        EXPECT_EQ(chip.Read(pFamily->nFlashSizeAddress, 2),
                  Concat({ACK, ACK, ACK, {static_cast<uint8_t>(nKiB), static_cast<uint8_t>(nKiB >> 8)}}))
            << pFamily->pszName;
        EXPECT_EQ(chip.Read(pFamily->nUidAddress, 12), Concat({ACK, ACK, ACK, Bytes(config.uid.begin(), config.uid.end())}))
            << pFamily->pszName;
        // The address frame is refused after the command's ACK; nothing in the unique-ID registers
        // is writable.
        EXPECT_EQ(chip.Send(Concat({Command(BL_WRITE), Address(pFamily->nUidAddress)})), Concat({ACK, NACK}))
            << pFamily->pszName << ": read-only";
        // Reading 256 bytes from just past the 12-byte ID is refused by its last frame, with at
        // most the three answers before it.
        Bytes past = chip.Read(pFamily->nUidAddress + 12, 256);
        EXPECT_TRUE(past.size() <= 3 && past.back() == BL_NACK) << pFamily->pszName << ": no more than the registers";
    }
}

TEST(Families, WriteMemoryKeepsToTheProgramUnit)
{
    const Bytes word{0x11, 0x22, 0x33, 0x44};
    // Each case follows a good write of four bytes at FLASH. With ECC, a double word (8 bytes on
    // the L4) or flash word (32 bytes on the H7) already programmed refuses more data: FLASH + 4
    // lies in bytes 0 to 7, and FLASH + 28 in bytes 0 to 31.
    const CFamilyCase cases[] = {
        {"v2.2 takes a single byte", "f1", Concat({Command(BL_WRITE), Address(FLASH + 1), DataBlock({0x55})}), {0x79, 0x79, 0x79}},
        {"v3.x: N + 1 not a multiple of 4", "f4", Concat({Command(BL_WRITE), Address(FLASH), DataBlock({1, 2, 3})}), {0x79, 0x79, 0x1F}},
        {"v3.x: address not a multiple of 4", "f0", Concat({Command(BL_WRITE), Address(FLASH + 2)}), {0x79, 0x1F}},
        {"v3.x: RAM takes any length", "f4", Concat({Command(BL_WRITE), Address(0x20002001), DataBlock({1})}), {0x79, 0x79, 0x79}},
        {"ECC: the rest of the double word is taken", "l4", Concat({Command(BL_WRITE), Address(FLASH + 4), DataBlock(word)}), {0x79, 0x79, 0x1F}},
        {"ECC: the next double word is free", "l4", Concat({Command(BL_WRITE), Address(FLASH + 8), DataBlock(word)}), {0x79, 0x79, 0x79}},
        {"ECC: the 32-byte flash word is taken", "h7", Concat({Command(BL_WRITE), Address(FLASH + 28), DataBlock(word)}), {0x79, 0x79, 0x1F}},
        {"ECC: the next flash word is free", "h7", Concat({Command(BL_WRITE), Address(FLASH + 32), DataBlock(word)}), {0x79, 0x79, 0x79}},
        {"no ECC: a second write stores the AND", "f4", Concat({Command(BL_WRITE), Address(FLASH + 4), DataBlock(word)}), {0x79, 0x79, 0x79}},
    };
    for (const CFamilyCase& c : cases) {
        CChipHarness chip(Family(c.pszFamily));
        chip.Sync();
        ASSERT_EQ(chip.Write(FLASH, word), Concat({ACK, ACK, ACK})) << c.pszName;
        EXPECT_EQ(chip.Send(c.sent), c.answer) << c.pszName;
    }
    CChipHarness l4(Family("l4"));
    l4.Sync();
    l4.Write(FLASH, word);
    // N = 0 with page 0 erases the page holding the double word, so FLASH + 4 can be programmed
    // again.
    l4.Send(Concat({Command(BL_EXTENDED_ERASE), WithChecksum({0x00, 0x00, 0x00, 0x00})}));
    EXPECT_EQ(l4.Write(FLASH + 4, word), Concat({ACK, ACK, ACK})) << "erased, the double word takes a write again";
    EXPECT_EQ(l4.BusyNanos("program"), 81690) << "one double word";
}

TEST(Families, BankEraseOnDualBankChipsAndEraseTimes)
{
    CChipHarness h7(Family("h7"));
    h7.Sync();
    const Bytes word(32, 0x00);
    h7.Write(FLASH, word);
    // 0x100000 is 1 MiB in, the start of the second bank.
    h7.Write(FLASH + 0x100000, word);
    EXPECT_EQ(h7.Send(Concat({Command(BL_EXTENDED_ERASE), {0xFF, 0xFD, 0x02}})), Concat({ACK, ACK}));
    EXPECT_EQ(h7.Flash(0, 1), Bytes{0x00}) << "bank 1 kept";
    EXPECT_EQ(h7.Flash(0x100000, 1), Bytes{0xFF}) << "bank 2 erased";
    // At 8 s per MiB, erasing the 1 MiB bank takes 8 s, and one 128 KiB sector takes 1 s.
    EXPECT_EQ(h7.BusyNanos("bank erase"), 8000000000) << "a MiB bank";
    EXPECT_EQ(h7.Send(Concat({Command(BL_EXTENDED_ERASE), WithChecksum({0x00, 0x00, 0x00, 0x01})})), Concat({ACK, ACK}));
    EXPECT_EQ(h7.BusyNanos("page erase"), 1000000000) << "one 128 KiB sector";
    const CChipStats& stats = h7.Chip().Stats();
    ASSERT_EQ(stats.eraseCalls.size(), 2u);
    EXPECT_EQ(stats.eraseCalls[0].strWhat, "bank2");
    // The bank-2 erase starts at sector 8, the first after the eight 128 KiB sectors of bank 1.
    EXPECT_EQ(stats.eraseCalls[0].pages.front(), 8u);
    EXPECT_EQ(stats.eraseCalls[1].pages, std::vector<uint32_t>{1});

    CChipHarness l4(Family("l4"));
    l4.Sync();
    // The L4 has one bank, so the bank-erase code is refused after the command's ACK.
    EXPECT_EQ(l4.Send(Concat({Command(BL_EXTENDED_ERASE), {0xFF, 0xFE, 0x01}})), Concat({ACK, NACK})) << "one bank";
    l4.Send(Concat({Command(BL_EXTENDED_ERASE), WithChecksum({0x00, 0x01, 0x00, 0x00, 0x00, 0x07})}));
    // Pages 0 and 7 at 22.02 ms each.
    EXPECT_EQ(l4.BusyNanos("page erase"), 2 * 22020000);
}

// A word 0x12345678 (bytes 78 56 34 12 in flash) gives 0xDF8A8A2B on the STM32 CRC unit.
TEST(Families, GetChecksumFramesAndTheCrcOfTheCrcUnit)
{
    // A 32-bit value, most significant byte first, followed by its XOR checksum.
    auto Word = [](uint32_t n) { return WithChecksum({uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}); };
    CChipHarness chip(Family("g0"));
    chip.Sync();
    chip.Write(FLASH, {0x78, 0x56, 0x34, 0x12});
    // Address, length 1, the CRC-32 polynomial and an all-ones start value; the answer is six
    // ACKs, the CRC most significant byte first, then the XOR of its four bytes.
    Bytes answer = chip.Send(Concat({Command(BL_GET_CHECKSUM), Word(FLASH), Word(1), Word(0x04C11DB7), Word(0xFFFFFFFF)}));
    EXPECT_EQ(answer, (Bytes{0x79, 0x79, 0x79, 0x79, 0x79, 0x79, 0xDF, 0x8A, 0x8A, 0x2B, 0xDF ^ 0x8A ^ 0x8A ^ 0x2B}));
    EXPECT_EQ(chip.Chip().Stats().frames.at("get_checksum"), 1u);

    // Refused in turn: an address off a word boundary, a zero length, a length of 0x20000000, and
    // a frame whose checksum 0x00 does not match 0x01.
    const Bytes refusals[] = {
        Concat({Command(BL_GET_CHECKSUM), Word(FLASH + 2)}),
        Concat({Command(BL_GET_CHECKSUM), Word(FLASH), Word(0)}),
        Concat({Command(BL_GET_CHECKSUM), Word(FLASH), Word(0x20000000)}),
        Concat({Command(BL_GET_CHECKSUM), Word(FLASH), {0x00, 0x00, 0x00, 0x01, 0x00}}),
    };
    for (const Bytes& sent : refusals) {
        Bytes refused = chip.Send(sent);
        EXPECT_EQ(refused.back(), BL_NACK);
        EXPECT_EQ(chip.Send(Command(BL_GET_ID)).size(), 5u) << "the chip waits for a command";
    }
    CChipHarness f4(Family("f4"));
    f4.Sync();
    // A command missing from this family's list is refused at its first frame.
    EXPECT_EQ(f4.Send(Command(BL_GET_CHECKSUM)), NACK) << "not listed";
}

TEST(Families, ResetHeldAndReleasedFollowsBoot0)
{
    CChipHarness chip;
    // The application ignores the sync, and so does a chip held in reset or released with BOOT0
    // low.
    chip.Chip().RunApplication();
    EXPECT_EQ(chip.Sync(), Bytes{}) << "the application ignores the sync";
    chip.Chip().HoldInReset();
    EXPECT_EQ(chip.Sync(), Bytes{});
    chip.Chip().ReleaseReset(false);
    EXPECT_EQ(chip.Sync(), Bytes{});
    chip.Chip().HoldInReset();
    chip.Chip().ReleaseReset(true);
    EXPECT_EQ(chip.Sync(), ACK);
    // One count each shows the direct RunApplication call is not among the application starts.
    EXPECT_EQ(chip.Chip().Stats().nStartedApplication, 1u);
    EXPECT_EQ(chip.Chip().Stats().nEnteredBootloader, 1u);
}
}
