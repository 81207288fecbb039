#include "cli/FlashSummary.h"
#include "base/JsonObject.h"

#include <gtest/gtest.h>

namespace {

TEST(FlashSummary, JsonOfASuccess)
{
    CFlashSummary summary;
    summary.strOutcome = "success";
    summary.nExitStatus = 0;
    summary.strStatus = "다운로드 완료!";
    summary.strImage = "/tmp/a \"b\"\\c\n.bin";
    summary.bImageLoaded = true;
    summary.nImageSize = 49152;
    summary.wCode = 0x0A1F;
    summary.nImageAddress = 0x08004000;
    summary.strPort = "COM1";
    summary.strDevice = "/tmp/com1";
    summary.nProgress = 100;
    summary.nTimeMs = 4321;
    summary.strElapsed = "4.300";
    summary.bCounted = true;
    summary.nCount = 6;
    EXPECT_EQ(FormatFlashSummary(summary),
              "{\n"
              "  \"outcome\": \"success\",\n"
              "  \"exit_status\": 0,\n"
              "  \"status\": \"다운로드 완료!\",\n"
              "  \"reason\": null,\n"
              "  \"image\": \"/tmp/a \\\"b\\\"\\\\c\\u000a.bin\",\n"
              "  \"image_size\": 49152,\n"
              "  \"image_code\": \"0A1F\",\n"
              "  \"image_address\": \"0x08004000\",\n"
              "  \"bytes\": 49152,\n"
              "  \"port\": \"COM1\",\n"
              "  \"device\": \"/tmp/com1\",\n"
              "  \"port_error\": null,\n"
              "  \"verify\": true,\n"
              "  \"protect\": false,\n"
              "  \"unlock\": false,\n"
              "  \"run\": false,\n"
              "  \"progress\": 100,\n"
              "  \"time_ms\": 4321,\n"
              "  \"elapsed\": \"4.300\",\n"
              "  \"chip\": null,\n"
              "  \"count\": 6\n"
              "}\n");
    summary.strChipUid = "30003a001251343539313733";
    EXPECT_NE(FormatFlashSummary(summary).find("  \"count\": 6,\n  \"chip_uid\": \"30003a001251343539313733\"\n}\n"),
              std::string::npos)
        << "a recorded run adds the chip's unique ID";
    summary.bForwarded = false;
    summary.nRowsWaiting = 3;
    EXPECT_NE(FormatFlashSummary(summary).find("  \"forwarded\": false,\n  \"rows_waiting\": 3\n}\n"), std::string::npos)
        << "a plant's record says whether the run's row reached the server";
}

TEST(FlashSummary, TheChipAsItSaidItself)
{
    CFlashSummary summary;
    summary.chip.bIdentified = true;
    summary.chip.nBootloaderVersion = 0x31;
    summary.chip.commands = {0x00, 0x44, 0xA1};
    summary.chip.wProductId = 0x0413;
    summary.chip.pDevice = FindDevice(0x0413);
    summary.chip.nFlashSize = 512 * 1024;
    summary.chip.bSizeFromRegister = true;
    EXPECT_NE(FormatFlashSummary(summary).find(
                  "  \"chip\": {\"name\": \"STM32F405/407/415/417\", \"product_id\": \"0x0413\", \"flash_size\": 524288, "
                  "\"flash_size_from\": \"register\", \"bootloader\": \"3.1\", \"commands\": [\"0x00\", \"0x44\", "
                  "\"0xA1\"]},\n"),
              std::string::npos)
        << FormatFlashSummary(summary);

    summary.chip.pDevice = nullptr;
    summary.chip.wProductId = 0x0499;
    summary.chip.nFlashSize = 0;
    EXPECT_NE(FormatFlashSummary(summary).find("{\"name\": null, \"product_id\": \"0x0499\", \"flash_size\": null, "
                                               "\"flash_size_from\": null,"),
              std::string::npos)
        << FormatFlashSummary(summary);
}

// Only a run that read the option bytes says what they held.
TEST(FlashSummary, TheProtectionWhereTheOptionBytesWereRead)
{
    CFlashSummary summary;
    EXPECT_EQ(FormatFlashSummary(summary).find("\"protection\""), std::string::npos);
    summary.protection.bRead = true;
    summary.protection.nRdpLevel = 1;
    summary.protection.units = {0, 3};
    EXPECT_NE(FormatFlashSummary(summary).find("  \"protection\": {\"rdp\": 1, \"write_protected\": [0, 3]}\n"),
              std::string::npos)
        << FormatFlashSummary(summary);
    summary.protection.units.clear();
    EXPECT_NE(FormatFlashSummary(summary).find("\"write_protected\": []}"), std::string::npos) << FormatFlashSummary(summary);

    // A gang run: each port's entry says what its own chip held.
    CFlashSummary gang;
    gang.ports.push_back(summary);
    gang.ports.back().protection.units = {12};
    gang.ports.emplace_back();
    gang.ports.push_back(summary);
    gang.ports.back().protection.nRdpLevel = 0;
    const std::string strJson = FormatFlashSummary(gang);
    EXPECT_NE(strJson.find("\"protection\": {\"rdp\": 1, \"write_protected\": [12]}, \"chip\": null"), std::string::npos)
        << strJson;
    EXPECT_NE(strJson.find("\"protection\": {\"rdp\": 0, \"write_protected\": []}, \"chip\": null"), std::string::npos)
        << strJson;
    EXPECT_EQ(strJson.find("  \"protection\""), std::string::npos) << "none at the top: " << strJson;
    size_t nCount = 0;
    for (size_t n = strJson.find("\"protection\""); n != std::string::npos; n = strJson.find("\"protection\"", n + 1))
        ++nCount;
    EXPECT_EQ(nCount, 2u) << "the port that read none has none: " << strJson;
}

TEST(FlashSummary, AGangRunHasOneEntryPerPortAndNoSinglePortAtTheTop)
{
    CFlashSummary gang;
    gang.strOutcome = "failure";
    gang.nExitStatus = 1;
    for (const char* pszPort : {"COM1", "COM2"}) {
        CFlashSummary port;
        port.strPort = pszPort;
        port.strOutcome = pszPort[3] == '1' ? "success" : "failure";
        port.chip.bIdentified = true;
        port.chip.wProductId = 0x0413;
        port.chip.pDevice = FindDevice(0x0413);
        port.strChipUid = std::string(24, pszPort[3]);
        gang.ports.push_back(port);
    }
    const std::string strJson = FormatFlashSummary(gang);
    EXPECT_NE(strJson.find("  \"port\": null,\n  \"device\": null,\n"), std::string::npos) << strJson;
    EXPECT_NE(strJson.find("  \"chip\": null,\n"), std::string::npos) << strJson;
    EXPECT_NE(strJson.find("{\"port\": \"COM1\", \"device\": \"\", \"outcome\": \"success\""), std::string::npos) << strJson;
    EXPECT_NE(strJson.find("\"product_id\": \"0x0413\""), std::string::npos) << strJson;
    EXPECT_NE(strJson.find("\"chip_uid\": \"222222222222222222222222\"}]\n}\n"), std::string::npos) << strJson;
}

CFlashSummary SerialSummary()
{
    CFlashSummary summary;
    summary.strChipUid = "30003a001251343539313733";
    summary.nSerial = 42;
    summary.strSerialText = "KR00000042";
    return summary;
}

TEST(FlashSummary, TheSerialWrittenAtTheEndAndInItsPortsEntry)
{
    const CFlashSummary summary = SerialSummary();
    EXPECT_NE(FormatFlashSummary(summary).find("  \"chip_uid\": \"30003a001251343539313733\",\n  \"serial\": 42,\n"
                                               "  \"serial_text\": \"KR00000042\"\n}\n"),
              std::string::npos)
        << FormatFlashSummary(summary);

    CFlashSummary gang;
    gang.ports.push_back(SerialSummary());
    gang.ports.emplace_back();
    const std::string strJson = FormatFlashSummary(gang);
    EXPECT_NE(strJson.find("\"serial\": 42, \"serial_text\": \"KR00000042\", \"chip\": null, \"chip_uid\""),
              std::string::npos)
        << strJson;
    EXPECT_EQ(strJson.find("\"serial\"", strJson.find("\"serial\"") + 1), std::string::npos)
        << "a port without a serial has none: " << strJson;
}

TEST(FlashSummary, ARefusedImageHasNoSizeCodeOrBytes)
{
    CFlashSummary summary;
    summary.nImageSize = 123;   // a failed load leaves no valid image
    std::string strJson = FormatFlashSummary(summary);
    EXPECT_NE(strJson.find("\"outcome\": \"refused\""), std::string::npos);
    EXPECT_NE(strJson.find("\"exit_status\": 2"), std::string::npos);
    EXPECT_NE(strJson.find("\"image_size\": null"), std::string::npos);
    EXPECT_NE(strJson.find("\"image_code\": null"), std::string::npos);
    EXPECT_NE(strJson.find("\"image_address\": null"), std::string::npos);
    EXPECT_NE(strJson.find("\"bytes\": 0"), std::string::npos);
    EXPECT_NE(strJson.find("\"count\": null"), std::string::npos);
}

// File names are bytes: whatever is not UTF-8 becomes U+FFFD, one per byte,
// and every well-formed character passes as it is.
TEST(FlashSummary, StringsStayValidUtf8WhateverTheBytes)
{
    const struct
    {
        const char* pszCase;
        std::string strIn;
        std::string strJson;
    } cases[] = {
        {"Korean passes", "펌웨어.hex", "\"펌웨어.hex\""},
        {"four bytes pass", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"Latin-1 0xE9", "caf\xE9.bin", "\"caf\\ufffd.bin\""},
        {"a stray continuation byte", "a\x80" "b", "\"a\\ufffdb\""},
        {"0xFF and 0xFE", "\xFF\xFE", "\"\\ufffd\\ufffd\""},
        {"an overlong slash", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"a surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"cut short at the end", "x\xE3\x81", "\"x\\ufffd\\ufffd\""},
        {"cut short by a quote", "\xE3\"", "\"\\ufffd\\\"\""},
        {"control bytes", "\x01\t", "\"\\u0001\\u0009\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.strIn), c.strJson) << c.pszCase;

    CFlashSummary summary;
    summary.strImage = "/srv/\xC4\xE4.hex";
    summary.strReason = "\xFF";
    const std::string strJson = FormatFlashSummary(summary);
    EXPECT_NE(strJson.find("\"image\": \"/srv/\\ufffd\\ufffd.hex\""), std::string::npos) << strJson;
    EXPECT_NE(strJson.find("\"reason\": \"\\ufffd\""), std::string::npos) << strJson;
}

}  // namespace
