#include "cli/FlashSummary.h"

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
              "  \"image\": \"/tmp/a \\\"b\\\"\\\\c\\u000a.bin\",\n"
              "  \"image_size\": 49152,\n"
              "  \"image_code\": \"0A1F\",\n"
              "  \"bytes\": 49152,\n"
              "  \"port\": \"COM1\",\n"
              "  \"device\": \"/tmp/com1\",\n"
              "  \"verify\": true,\n"
              "  \"protect\": false,\n"
              "  \"unlock\": false,\n"
              "  \"run\": false,\n"
              "  \"progress\": 100,\n"
              "  \"time_ms\": 4321,\n"
              "  \"elapsed\": \"4.300\",\n"
              "  \"count\": 6,\n"
              "  \"ports\": [{\"port\": \"COM1\", \"device\": \"/tmp/com1\", \"outcome\": \"success\", \"exit_status\": 0,"
              " \"status\": \"다운로드 완료!\", \"progress\": 100, \"time_ms\": 4321, \"elapsed\": \"4.300\","
              " \"chip_pid\": null, \"chip_name\": null, \"chip_uid\": null}]\n"
              "}\n");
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
        port.chip.wChipId = 0x413;
        port.chip.strChipName = "STM32F405/407";
        port.chip.strChipUid = std::string(24, pszPort[3]);
        gang.ports.push_back(port);
    }
    const std::string strJson = FormatFlashSummary(gang);
    EXPECT_NE(strJson.find("  \"port\": null,\n  \"device\": null,\n"), std::string::npos) << strJson;
    EXPECT_NE(strJson.find("{\"port\": \"COM1\", \"device\": \"\", \"outcome\": \"success\""), std::string::npos) << strJson;
    EXPECT_NE(strJson.find("\"chip_pid\": \"0x0413\", \"chip_name\": \"STM32F405/407\", \"chip_uid\": \"222222222222222222222222\"}]\n}\n"),
              std::string::npos) << strJson;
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
    EXPECT_NE(strJson.find("\"bytes\": 0"), std::string::npos);
    EXPECT_NE(strJson.find("\"count\": null"), std::string::npos);
}

}  // namespace
