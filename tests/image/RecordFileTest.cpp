// HEX and S-record files read into images: good files byte-exact, broken
// ones refused with the reason and the line.
#include "image/ImageFormat.h"

#include "RecordWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t LIMIT = 0x100000;   // 1 MiB, as the download takes

const std::string HEX_EOF = ":00000001FF\n";

struct CRead
{
    bool bOk;
    CImageError error;
    EImageFormat eFormat;
    CFirmwareImage image{LIMIT};
};

CRead Read(const std::string& strFile, uint32_t nBinaryBase = 0x08000000)
{
    CRead read{};
    read.bOk = ReadImageFile(reinterpret_cast<const uint8_t*>(strFile.data()), strFile.size(), nBinaryBase,
                             read.image, read.error, &read.eFormat);
    return read;
}

std::string ReplaceAll(std::string strText, const std::string& strFrom, const std::string& strTo)
{
    for (size_t n = 0; (n = strText.find(strFrom, n)) != std::string::npos; n += strTo.size())
        strText.replace(n, strFrom.size(), strTo);
    return strText;
}

// The text as a UTF-16 copy: each byte a character.
std::string Utf16(const std::string& strText, bool bLittleEndian, bool bBom)
{
    std::string strCopy;
    if (bBom)
        strCopy = bLittleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : strText)
        strCopy += bLittleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    return strCopy;
}

struct CBrokenFile
{
    const char* pszWhat;
    std::string strFile;
    EImageError eCode;
    uint32_t nLine;
};

void ExpectRefused(std::span<const CBrokenFile> cases, EImageFormat eFormat)
{
    for (const CBrokenFile& c : cases) {
        const CRead read = Read(c.strFile);
        EXPECT_EQ(read.eFormat, eFormat) << c.pszWhat;
        EXPECT_FALSE(read.bOk) << c.pszWhat;
        EXPECT_EQ(read.error.eCode, c.eCode) << c.pszWhat << ": " << read.error.Text();
        EXPECT_EQ(read.error.nLine, c.nLine) << c.pszWhat;
    }
}

TEST(IntelHex, ReadsAFileAsPublishedByteForByte)
{
    const CRead read = Read(":10010000214601360121470136007EFE09D2190140\n"
                            ":100110002146017E17C20001FF5F16002148011928\n"
                            ":10012000194E79234623965778239EDA3F01B2CAA7\n"
                            ":100130003F0156702B5E712B722B732146013421C7\n"
                            ":00000001FF\n");
    ASSERT_TRUE(read.bOk) << read.error.Text();
    EXPECT_EQ(read.eFormat, EImageFormat::IntelHex);
    EXPECT_EQ(read.image.BaseAddress(), 0x0100u);
    const std::vector<uint8_t> bytes = read.image.Flatten();
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0x21, 0x46, 0x01, 0x36}));
    EXPECT_EQ(bytes[63], 0x21);
    EXPECT_EQ(read.image.Entry().eKind, EEntryKind::None);
}

TEST(IntelHex, ExtendedLinearAddressPlacesTheDataAndGapsAreTheCallersFill)
{
    const std::string strFile = HexRecord(4, 0, {0x08, 0x00}) + HexRecord(0, 0x0000, {1, 2, 3, 4}) +
                                HexRecord(0, 0x0008, {5, 6}) + HexRecord(5, 0, {0x08, 0x00, 0x01, 0x31}) + HEX_EOF;
    const CRead read = Read(strFile);
    ASSERT_TRUE(read.bOk) << read.error.Text();
    EXPECT_EQ(read.image.BaseAddress(), 0x08000000u);
    EXPECT_EQ(read.image.Span(), 10u);
    EXPECT_EQ(read.image.DefinedBytes(), 6u);
    EXPECT_EQ(read.image.Flatten(), (std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 5, 6}));
    EXPECT_EQ(read.image.Flatten(0x00), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 5, 6}));
    EXPECT_FALSE(read.image.Defined(0x08000004));
    const auto segments = read.image.Segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments.at(0x08000008), (std::vector<uint8_t>{5, 6}));
    EXPECT_EQ(read.image.Entry().eKind, EEntryKind::Linear);
    EXPECT_EQ(read.image.Entry().nValue, 0x08000131u);
}

TEST(IntelHex, ExtendedSegmentAddressWrapsWithinItsSixtyFourKiB)
{
    std::vector<uint8_t> data(16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    const CRead read =
        Read(HexRecord(2, 0, {0x10, 0x00}) + HexRecord(0, 0xFFF8, data) + HexRecord(3, 0, {0, 0, 0x12, 0x34}) + HEX_EOF);
    ASSERT_TRUE(read.bOk) << read.error.Text();
    const auto segments = read.image.Segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments.at(0x10000), (std::vector<uint8_t>{8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(segments.at(0x1FFF8), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(read.image.Entry().eKind, EEntryKind::SegmentCsIp);
    EXPECT_EQ(read.image.Entry().nValue, 0x1234u);
}

TEST(IntelHex, LineEndingsCaseAndBlankLinesDoNotChangeTheImage)
{
    const std::string strFile = HexRecord(4, 0, {0x08, 0x00}) + HexRecord(0, 0x0100, {0xAB, 0xCD, 0xEF, 0x01}) + HEX_EOF;
    const CRead lf = Read(strFile);
    ASSERT_TRUE(lf.bOk) << lf.error.Text();
    const std::string variants[] = {
        ReplaceAll(strFile, "\n", "\r\n"),
        ReplaceAll(ReplaceAll(strFile, "AB", "ab"), "CD", "cd"),
        "\xEF\xBB\xBF\n\n  " + ReplaceAll(strFile, "\n", " \n\n") + "\x1a",
        strFile.substr(0, strFile.size() - 1),   // no newline after the last record
    };
    for (const std::string& strVariant : variants) {
        const CRead read = Read(strVariant);
        ASSERT_TRUE(read.bOk) << read.error.Text();
        EXPECT_EQ(read.eFormat, EImageFormat::IntelHex);
        EXPECT_EQ(read.image.BaseAddress(), lf.image.BaseAddress());
        EXPECT_EQ(read.image.Flatten(), lf.image.Flatten());
    }
}

TEST(IntelHex, BrokenFilesAreRefusedWithReasonAndLine)
{
    const std::string strData = HexRecord(0, 0x0000, {1, 2, 3, 4});
    const CBrokenFile cases[] = {
        {"bad checksum", ":0400000001020304F1\n" + HEX_EOF, EImageError::BadChecksum, 1},
        {"count says more", ":0500000001020304F2\n" + HEX_EOF, EImageError::BadRecordLength, 1},
        {"odd digits", ":040000000102030F2\n" + HEX_EOF, EImageError::BadRecordLength, 1},
        {"too short", strData + ":0000\n" + HEX_EOF, EImageError::BadRecordLength, 2},
        {"bad digit", ":04000000010G0304F2\n" + HEX_EOF, EImageError::BadHexDigit, 1},
        {"no end record", strData, EImageError::MissingEnd, 0},
        {"text after the end", strData + HEX_EOF + strData, EImageError::DataAfterEnd, 3},
        {"unknown type", strData + HexRecord(6, 0, {}) + HEX_EOF, EImageError::BadRecordType, 2},
        {"end record with data", strData + HexRecord(1, 0, {0}), EImageError::BadRecordLength, 2},
        {"address record of 3 bytes", HexRecord(4, 0, {8, 0, 0}) + strData + HEX_EOF, EImageError::BadRecordLength, 1},
        {"a line without a colon", strData + "0400000001020304F2\n" + HEX_EOF, EImageError::BadRecordStart, 2},
        {"same address, other bytes", strData + HexRecord(0, 0x0002, {3, 5}) + HEX_EOF, EImageError::Overlap, 2},
        {"past 4 GiB", HexRecord(4, 0, {0xFF, 0xFF}) + HexRecord(0, 0xFFFE, {1, 2, 3, 4}) + HEX_EOF,
         EImageError::AddressOverflow, 2},
        {"spanning more than the limit",
         HexRecord(4, 0, {0x08, 0x00}) + strData + HexRecord(4, 0, {0x08, 0x10}) + strData + HEX_EOF,
         EImageError::TooLarge, 4},
        {"spanning 4 GiB", strData + HexRecord(4, 0, {0xFF, 0xFF}) + HexRecord(0, 0xFFF0, {1}) + HEX_EOF,
         EImageError::TooLarge, 3},
        {"no data", HEX_EOF, EImageError::NoData, 0},
    };
    ExpectRefused(cases, EImageFormat::IntelHex);
}

TEST(IntelHex, TheSameBytesGivenTwiceAreAccepted)
{
    const CRead read = Read(HexRecord(0, 0, {1, 2, 3, 4}) + HexRecord(0, 2, {3, 4, 5}) + HEX_EOF);
    ASSERT_TRUE(read.bOk) << read.error.Text();
    EXPECT_EQ(read.image.Flatten(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST(IntelHex, TheRefusalReadsAsTheUsersText)
{
    const CRead read = Read(HexRecord(0, 0, {1, 2}) + ":0400000001020304F1\n" + HEX_EOF);
    EXPECT_EQ(read.error.Text(), "HEX 파일 오류 (2행): 체크섬 오류!");
    const CRead overlap = Read(HexRecord(0, 0, {1, 2}) + HexRecord(0, 1, {3}) + HEX_EOF);
    EXPECT_EQ(overlap.error.Text(), "HEX 파일 오류 (2행, 0x00000001): 같은 주소에 다른 데이터!");
    EXPECT_EQ(Read(HexRecord(0, 0, {1})).error.Text(), "HEX 파일 오류: 끝 레코드가 없습니다!");
}

TEST(SRecord, ReadsAFileAsPublishedByteForByte)
{
    const CRead read = Read("S00F000068656C6C6F202020202000003C\n"
                            "S11F00007C0802A6900100049421FFF07C6C1B787C8C23783C6000003863000026\n"
                            "S11F001C4BFFFFE5398000007D83637880010014382100107C0803A64E800020E9\n"
                            "S111003848656C6C6F20776F726C642E0A0042\n"
                            "S5030003F9\n"
                            "S9030000FC\n");
    ASSERT_TRUE(read.bOk) << read.error.Text();
    EXPECT_EQ(read.eFormat, EImageFormat::SRecord);
    EXPECT_EQ(read.image.BaseAddress(), 0u);
    const std::vector<uint8_t> bytes = read.image.Flatten();
    ASSERT_EQ(bytes.size(), 0x46u);
    EXPECT_EQ(std::string(bytes.begin() + 0x38, bytes.end()), std::string("Hello world.\n\0", 14));
    EXPECT_EQ(read.image.Entry().nValue, 0u);
}

TEST(SRecord, S19S28AndS37GiveTheSameImage)
{
    const std::vector<uint8_t> data = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11};
    const std::string files[] = {
        SRecord(0, 0, {'x'}) + SRecord(1, 0x1000, data) + SRecord(5, 1, {}) + SRecord(9, 0x1000, {}),
        SRecord(2, 0x1000, data) + SRecord(8, 0x1000, {}),
        SRecord(3, 0x1000, data) + SRecord(7, 0x1000, {}),
        ReplaceAll(ReplaceAll(SRecord(3, 0x1000, data) + SRecord(7, 0x1000, {}), "\n", "\r\n"), "DEADBEEF", "deadbeef"),
    };
    for (const std::string& strFile : files) {
        const CRead read = Read(strFile);
        ASSERT_TRUE(read.bOk) << strFile << read.error.Text();
        EXPECT_EQ(read.image.BaseAddress(), 0x1000u);
        EXPECT_EQ(read.image.Flatten(), data);
        EXPECT_EQ(read.image.Entry().eKind, EEntryKind::Linear);
        EXPECT_EQ(read.image.Entry().nValue, 0x1000u);
    }

    const CRead high = Read(SRecord(3, 0x08000000, data) + SRecord(3, 0x08000100, {1}) + SRecord(7, 0x08000101, {}));
    ASSERT_TRUE(high.bOk) << high.error.Text();
    EXPECT_EQ(high.image.BaseAddress(), 0x08000000u);
    EXPECT_EQ(high.image.Span(), 0x101u);
    EXPECT_EQ(high.image.Entry().nValue, 0x08000101u);
}

TEST(SRecord, BrokenFilesAreRefusedWithReasonAndLine)
{
    const std::string strData = SRecord(1, 0x0000, {1, 2, 3, 4});   // S1070000010203 04 F1
    const std::string strEnd = SRecord(9, 0, {});
    const CBrokenFile cases[] = {
        {"bad checksum", "S10700000102030400\n" + strEnd, EImageError::BadChecksum, 1},
        {"count says more", "S1080000010203040F0\n" + strEnd, EImageError::BadRecordLength, 1},
        {"count below the address", "S1020000FD\n" + strEnd, EImageError::BadRecordLength, 1},
        {"bad digit", "S107000001020Z04F0\n" + strEnd, EImageError::BadHexDigit, 1},
        {"no termination", strData, EImageError::MissingEnd, 0},
        {"text after the termination", strData + strEnd + strData, EImageError::DataAfterEnd, 3},
        {"reserved S4", strData + "S4030000FC\n" + strEnd, EImageError::BadRecordType, 2},
        {"no type digit", strData + "SX030000FC\n" + strEnd, EImageError::BadRecordType, 2},
        {"wrong record count", strData + SRecord(5, 2, {}) + strEnd, EImageError::BadRecordCount, 2},
        {"termination with data", strData + SRecord(9, 0, {1}), EImageError::BadRecordLength, 2},
        {"a line of another kind", strData + ":00000001FF\n" + strEnd, EImageError::BadRecordStart, 2},
        {"same address, other bytes", strData + SRecord(1, 3, {5}) + strEnd, EImageError::Overlap, 2},
        {"past 4 GiB", SRecord(3, 0xFFFFFFFE, {1, 2, 3}) + strEnd, EImageError::AddressOverflow, 1},
        {"spanning 4 GiB", SRecord(3, 0, {1}) + SRecord(3, 0xFFFFFFF0, {1}) + strEnd, EImageError::TooLarge, 2},
        {"header only", SRecord(0, 0, {'x'}) + strEnd, EImageError::NoData, 0},
    };
    ExpectRefused(cases, EImageFormat::SRecord);
}

TEST(ImageFormat, TellsTheFormatByContent)
{
    using namespace std::string_literals;
    const struct
    {
        const char* pszWhat;
        std::string strFile;
        EImageFormat eFormat;
    } cases[] = {
        {"HEX", HexRecord(0, 0, {1}) + HEX_EOF, EImageFormat::IntelHex},
        {"HEX after blank lines", "\r\n\n  " + HEX_EOF, EImageFormat::IntelHex},
        {"HEX after a BOM", "\xEF\xBB\xBF" + HEX_EOF, EImageFormat::IntelHex},
        {"broken HEX is still HEX", ":zz\n", EImageFormat::IntelHex},
        {"S19", SRecord(9, 0, {}), EImageFormat::SRecord},
        {"vector table", "\x00\x50\x00\x20\x09\x01\x00\x08"s, EImageFormat::Binary},
        {"binary starting with a colon", ":\x50\x00\x20\x09\x01\x00\x08"s, EImageFormat::Binary},
        {"binary starting with S1", "S1\x00\x20\x09\x01\x00\x08"s, EImageFormat::Binary},
        {"HEX with a stray control byte", HexRecord(0, 0, {1}) + "\x01" + HEX_EOF, EImageFormat::IntelHex},
        {"HEX with a NUL appended", HexRecord(0, 0, {1}) + HEX_EOF + '\0', EImageFormat::IntelHex},
        {"HEX after NULs", std::string(512, '\0') + HEX_EOF, EImageFormat::IntelHex},
        {"HEX with 0xFF in its first record", ":0100000001\xFF" + HEX_EOF, EImageFormat::IntelHex},
        {"S37 with a NUL appended", SRecord(7, 0, {}) + '\0', EImageFormat::SRecord},
        {"UTF-16 HEX", Utf16(HEX_EOF, true, true), EImageFormat::IntelHex},
        {"UTF-16 HEX, high byte first, no BOM", Utf16(HEX_EOF, false, false), EImageFormat::IntelHex},
        {"UTF-16 S-record, no BOM", Utf16(SRecord(9, 0, {}), true, false), EImageFormat::SRecord},
        {"binary starting with a colon and digits", ":0123\x00\x20\x09\x01\x00\x08"s, EImageFormat::Binary},
        {"binary starting with S1 and digits", "S1234567\x00\x20\x09\x01\x00\x08"s, EImageFormat::Binary},
        {"stack pointer ending in 0x3A", "\x3A\x00\x00\x20\x09\x01\x00\x08"s, EImageFormat::Binary},
        {"binary after a UTF-16 BOM", "\xFF\xFE\x3A\x00\x00\x20\x09\x01\x00\x08"s, EImageFormat::Binary},
        {"other text", "hello\n", EImageFormat::Binary},
        {"S without a digit", "Some notes\n", EImageFormat::Binary},
        {"empty", "", EImageFormat::Binary},
        {"blank", " \n", EImageFormat::Binary},
    };
    for (const auto& c : cases) {
        const auto* pData = reinterpret_cast<const uint8_t*>(c.strFile.data());
        EXPECT_EQ(DetectImageFormat(pData, c.strFile.size()), c.eFormat) << c.pszWhat;
    }
    EXPECT_EQ(DetectImageFormat(nullptr, 0), EImageFormat::Binary);
}

// What an editor, a shell or a transfer makes of a record file: a stray byte
// is a broken record file, refused at its line, never a binary.
TEST(ImageFormat, ARecordFileWithAByteThatIsNotTextIsRefusedAtItsLine)
{
    using namespace std::string_literals;
    const std::string strHex = HexRecord(4, 0, {0x08, 0x00}) + HexRecord(0, 0, {1, 2, 3, 4}) + HEX_EOF;
    const std::string strData = HexRecord(0, 0, {1, 2, 3, 4});
    const CBrokenFile hexCases[] = {
        {"a NUL appended", strHex + '\0', EImageError::NotText, 4},
        {"512 NULs appended", strHex + std::string(512, '\0'), EImageError::NotText, 4},
        {"a NUL ending the last line", strHex.substr(0, strHex.size() - 1) + '\0', EImageError::NotText, 3},
        {"NULs before", std::string(512, '\0') + strHex, EImageError::NotText, 1},
        {"0xFF inside a record", strData + ":04000000010\xFF" "20304F2\n" + HEX_EOF, EImageError::NotText, 2},
        {"a Latin-1 space after a record", strData + strData.substr(0, strData.size() - 1) + "\xA0\n" + HEX_EOF,
         EImageError::NotText, 2},
        {"a NUL inside the first record", ":0400\x00" "00001020304F2\n"s + HEX_EOF, EImageError::NotText, 1},
        {"UTF-16 with a character beyond Latin-1", Utf16(strData, true, true) + "\x28\x20\n\0"s +
                                                       Utf16(HEX_EOF, true, false),
         EImageError::NotText, 2},
        {"a stray byte and trailing junk", strHex + "\x01junk\n", EImageError::NotText, 4},
        {"trailing text", strHex + "junk\n", EImageError::DataAfterEnd, 4},
    };
    ExpectRefused(hexCases, EImageFormat::IntelHex);

    const std::string strS37 = SRecord(3, 0x08000000, {1, 2, 3, 4}) + SRecord(7, 0x08000000, {});
    const CBrokenFile sCases[] = {
        {"S37 with a NUL appended", strS37 + '\0', EImageError::NotText, 3},
        {"S37 with 0xFF inside", strS37.substr(0, 12) + "\xFF" + strS37.substr(13), EImageError::NotText, 1},
    };
    ExpectRefused(sCases, EImageFormat::SRecord);

    EXPECT_EQ(Read(strHex + '\0').error.Text(), "HEX 파일 오류 (4행): 텍스트가 아닌 바이트!");
}

TEST(ImageFormat, AUtf16CopyOfARecordFileReadsAsTheFileItself)
{
    const std::string files[] = {
        HexRecord(4, 0, {0x08, 0x00}) + HexRecord(0, 0x10, {1, 2, 3, 4}) + HexRecord(0, 0x20, {5}) + HEX_EOF,
        SRecord(0, 0, {'x'}) + SRecord(3, 0x08000010, {1, 2, 3, 4}) + SRecord(3, 0x08000020, {5}) +
            SRecord(7, 0x08000010, {}),
    };
    for (const std::string& strFile : files) {
        const CRead original = Read(strFile);
        ASSERT_TRUE(original.bOk) << original.error.Text();
        for (const bool bLittleEndian : {true, false}) {
            for (const bool bBom : {true, false}) {
                SCOPED_TRACE(testing::Message() << strFile << (bLittleEndian ? "LE" : "BE") << (bBom ? " BOM" : ""));
                const CRead copy = Read(Utf16(ReplaceAll(strFile, "\n", "\r\n"), bLittleEndian, bBom));
                ASSERT_TRUE(copy.bOk) << copy.error.Text();
                EXPECT_EQ(copy.eFormat, original.eFormat);
                EXPECT_EQ(copy.image.BaseAddress(), 0x08000010u);
                EXPECT_EQ(copy.image.Flatten(), original.image.Flatten());
            }
        }
        const CRead odd = Read(Utf16(strFile, true, true) + '\0');
        EXPECT_FALSE(odd.bOk) << "an odd byte at the end is not text";
        EXPECT_EQ(odd.error.eCode, EImageError::NotText);
    }
}

TEST(ImageFormat, ABinaryLandsWholeAtTheBaseGiven)
{
    using namespace std::string_literals;
    const std::string strFile = "\x00\x50\x00\x20\x09\x01\x00\x08:S1"s;
    const CRead read = Read(strFile, 0x08004000);
    ASSERT_TRUE(read.bOk) << read.error.Text();
    EXPECT_EQ(read.eFormat, EImageFormat::Binary);
    EXPECT_EQ(read.image.BaseAddress(), 0x08004000u);
    EXPECT_EQ(read.image.Flatten(), std::vector<uint8_t>(strFile.begin(), strFile.end()));

    const CRead large = Read(std::string(LIMIT + 1, '\0'));
    EXPECT_FALSE(large.bOk);
    EXPECT_EQ(large.error.eCode, EImageError::TooLarge);
    EXPECT_TRUE(large.image.Empty());
}

TEST(FirmwareImage, RecordsInAnyOrderMakeOneRun)
{
    CFirmwareImage image(LIMIT);
    for (uint32_t i = 64; i-- > 0;) {
        const uint8_t nByte = static_cast<uint8_t>(i);
        ASSERT_EQ(image.Add(0x08000000 + i * 100, &nByte, 1), EImageError::None);
        std::vector<uint8_t> fill(99, nByte);
        ASSERT_EQ(image.Add(0x08000000 + i * 100 + 1, fill.data(), fill.size()), EImageError::None);
    }
    const auto segments = image.Segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments.begin()->first, 0x08000000u);
    ASSERT_EQ(segments.begin()->second.size(), 6400u);
    EXPECT_EQ(segments.begin()->second[4095], 40);
    EXPECT_EQ(segments.begin()->second[4096], 40);
    EXPECT_EQ(image.Flatten(), segments.begin()->second);
}

// A record that disagrees with bytes already there is refused whole: nothing
// of it is stored and the bounds stay, so the image still flattens (a record
// reaching below the first one used to leave bytes outside them).
TEST(FirmwareImage, ARefusedAddLeavesTheImageAsItWas)
{
    CFirmwareImage image(LIMIT);
    const std::vector<uint8_t> first = {1, 2, 3, 4};
    ASSERT_EQ(image.Add(0x08000004, first.data(), first.size()), EImageError::None);
    const std::vector<uint8_t> clash = {9, 9, 9, 9, 1, 7};
    uint32_t nConflict = 0;
    EXPECT_EQ(image.Add(0x08000000, clash.data(), clash.size(), &nConflict), EImageError::Overlap);
    EXPECT_EQ(nConflict, 0x08000005u);
    EXPECT_EQ(image.BaseAddress(), 0x08000004u);
    EXPECT_EQ(image.DefinedBytes(), 4u);
    EXPECT_FALSE(image.Defined(0x08000000));
    EXPECT_EQ(image.Flatten(), first);
}
}
