// quorvel-flash as a user runs it, against the simulated chip on a pty.
#include "ChildProcess.h"
#include "RecordWriter.h"
#include "SimulatedChip.h"
#include "SqliteRows.h"
#include "TestSupport.h"

#include "image/ImageCode.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <grp.h>
#include <pwd.h>
#include <random>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct CFlashResult
{
    int nExit;
    std::string strOut;
    std::string strErr;
};

bool Contains(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

// "12.045": whole seconds, a point, three digits.
bool IsSecondsAndMillis(const std::string& strText)
{
    size_t nPoint = strText.find('.');
    auto digits = [](const std::string& str) {
        return !str.empty() && str.find_first_not_of("0123456789") == std::string::npos;
    };
    return nPoint != std::string::npos && digits(strText.substr(0, nPoint)) && strText.size() - nPoint == 4 &&
           digits(strText.substr(nPoint + 1));
}

// A UTF-16 copy with its BOM, low byte first, CRLF: what a Windows shell's redirection saves.
std::string Utf16(const std::string& strText)
{
    std::string strCopy = "\xFF\xFE";
    for (char c : strText) {
        if (c == '\n')
            strCopy += {'\r', '\0'};
        strCopy += {c, '\0'};
    }
    return strCopy;
}

// The value of a key of the flat JSON summary, as its text ("" when missing).
std::string JsonValue(const std::string& strJson, const std::string& strKey)
{
    size_t nKey = strJson.find("\"" + strKey + "\": ");
    if (nKey == std::string::npos)
        return "";
    size_t nStart = nKey + strKey.size() + 4;
    return strJson.substr(nStart, strJson.find_first_of(",\n", nStart) - nStart);
}

class FlashEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strDir = MakeTempDir("cli");
        ASSERT_FALSE(m_strDir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(m_strDir); }

    std::string Path(const std::string& strName) const { return m_strDir + "/" + strName; }

    std::string WriteImage(size_t nSize, const std::string& strName = "image.bin")
    {
        std::mt19937 random(static_cast<unsigned>(nSize));
        m_image.resize(nSize);
        for (uint8_t& b : m_image)
            b = static_cast<uint8_t>(random());
        std::ofstream(Path(strName), std::ios::binary).write(reinterpret_cast<const char*>(m_image.data()), nSize);
        return Path(strName);
    }

    std::string WriteText(const std::string& strName, const std::string& strText)
    {
        std::ofstream(Path(strName), std::ios::binary) << strText;
        return Path(strName);
    }

    std::string ImageCodeText() const
    {
        char szCode[16];
        std::snprintf(szCode, sizeof szCode, "코드: %04X", ImageCode16(m_image.data(), static_cast<int32_t>(m_image.size())));
        return szCode;
    }

    // bProgram: the arguments are quorvel-flash's, else a whole command line.
    CFlashResult Flash(std::vector<std::string> args, bool bProgram = true)
    {
        if (bProgram)
            args.insert(args.begin(), QUORVEL_FLASH);
        CChildProcess child(args, Path("out.txt"), Path("err.txt"));
        int nExit = child.Wait(120s);
        return {nExit, ReadWholeFile(Path("out.txt")), ReadWholeFile(Path("err.txt"))};
    }

    std::string m_strDir;
    std::vector<uint8_t> m_image;
};

TEST_F(FlashEndToEnd, SuccessWritesAndVerifiesTheImageWithPlainLines)
{
    std::string strImage = WriteImage(5000);
    CSimulatedChip chip(m_strDir, {"--no-timing", "--expect", strImage});
    ASSERT_TRUE(chip.Ready());

    CFlashResult result = Flash({strImage, chip.Link(), "--json", Path("summary.json")});
    ASSERT_TRUE(chip.Stop());
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
    EXPECT_EQ(chip.Stat("nacks"), "0");

    // What the window would show, line by line, and nothing redrawn in place.
    const std::string strOut = result.strOut;
    size_t nAt = 0;
    for (const std::string& strLine : {std::string("크기: 5,000 바이트"), ImageCodeText(), "포트: " + chip.Link(),
                                       std::string("연결중..."),
                                       std::string("칩: STM32F10x medium density (ID 0x0410), 플래시 64 KB, 부트로더 2.2"),
                                       std::string("지우는 중..."), std::string("지우기 OK!"),
                                       std::string("다운로드 중..."), std::string("100% ("), std::string("검사 중..."),
                                       std::string("100% ("), std::string("다운로드 완료!"), std::string("다운로드 완료!")}) {
        size_t nFound = strOut.find(strLine + (strLine.back() == '(' ? "" : "\n"), nAt);
        ASSERT_NE(nFound, std::string::npos) << "missing or out of order: " << strLine << "\n" << strOut;
        nAt = nFound + strLine.size();
    }
    EXPECT_FALSE(Contains(strOut, "\r")) << "no in-place redraws off a terminal";
    EXPECT_FALSE(Contains(strOut, "\a"));
    EXPECT_FALSE(Contains(strOut, "갯수:")) << "no count without a settings file";
    const std::string strTimeLabel = "\n진행시간: ";
    size_t nTime = strOut.rfind(strTimeLabel);
    ASSERT_NE(nTime, std::string::npos) << strOut;
    EXPECT_TRUE(IsSecondsAndMillis(strOut.substr(nTime + strTimeLabel.size(), strOut.size() - nTime - strTimeLabel.size() - 1)))
        << strOut;
    EXPECT_EQ(strOut.back(), '\n');
    EXPECT_EQ(result.strErr, "");

    std::string strJson = ReadWholeFile(Path("summary.json"));
    for (const std::string& strField : {std::string("\"outcome\": \"success\""), std::string("\"exit_status\": 0"),
                                        std::string("\"status\": \"다운로드 완료!\""), std::string("\"image_size\": 5000"),
                                        "\"image_code\": \"" + ImageCodeText().substr(strlen("코드: ")) + "\"",
                                        std::string("\"bytes\": 5000"), std::string("\"progress\": 100"),
                                        std::string("\"verify\": true"), std::string("\"count\": null"),
                                        std::string("\"product_id\": \"0x0410\", \"flash_size\": 65536")})
        EXPECT_TRUE(Contains(strJson, strField)) << strField << "\n" << strJson;
    EXPECT_GT(std::stoul(JsonValue(strJson, "time_ms")), 0u) << strJson;
    std::string strElapsed = JsonValue(strJson, "elapsed");
    EXPECT_TRUE(strElapsed.size() > 2 && IsSecondsAndMillis(strElapsed.substr(1, strElapsed.size() - 2))) << strJson;
}

TEST_F(FlashEndToEnd, OptionsReachTheChip)
{
    std::string strImage = WriteImage(300);
    {
        CSimulatedChip chip(m_strDir, {"--no-timing", "--expect", strImage});
        ASSERT_TRUE(chip.Ready());
        CFlashResult result = Flash({"--no-verify", "--run", strImage, chip.Link()});
        ASSERT_TRUE(chip.Stop());
        EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
        EXPECT_EQ(chip.Stat("go_address"), std::to_string(0x08000000)) << chip.Stats();
        EXPECT_FALSE(Contains(result.strOut, "검사 중..."));
        EXPECT_TRUE(Contains(result.strOut, "MCU 실행...\n다운로드 완료!\n")) << result.strOut;
    }
    {
        CSimulatedChip chip(m_strDir, {"--no-timing", "--expect", strImage});
        ASSERT_TRUE(chip.Ready());
        CFlashResult result = Flash({"--protect", strImage, chip.Link()});
        ASSERT_TRUE(chip.Stop());
        EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        EXPECT_EQ(chip.Stat("protected"), "true") << chip.Stats();
        EXPECT_TRUE(Contains(result.strOut, "검사 중...\n"));
        EXPECT_TRUE(Contains(result.strOut, "프로텍션 중...\n다운로드,프로텍션 완료!\n")) << result.strOut;
    }
    {
        CSimulatedChip chip(m_strDir, {"--no-timing", "--protected", "--expect", strImage});
        ASSERT_TRUE(chip.Ready());
        CFlashResult result = Flash({"--unlock", strImage, chip.Link()});
        ASSERT_TRUE(chip.Stop());
        EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        EXPECT_EQ(chip.Stat("protected"), "false") << chip.Stats();
        EXPECT_EQ(chip.Stat("flash_equals_expected"), "true");
        EXPECT_TRUE(Contains(result.strOut, "프로텍션 해제 중...\n프로텍션 해제 완료\n연결중...\n")) << result.strOut;
    }
}

// Each way a download can fail ends with its text on the console and exit status 1.
TEST_F(FlashEndToEnd, EachFailureExitsOneWithItsText)
{
    struct CCase
    {
        const char* pszName;
        std::vector<std::string> simArgs;   // empty: no chip at all
        const char* pszText;                // null: whichever text the step that met it shows
    };
    const std::vector<CCase> cases = {
        {"port missing", {}, "포트를 열 수 없습니다!"},
        {"dead chip", {"--fault", "dead"}, "연결할 수 없습니다!"},
        {"erase refused", {"--fault", "nack:erase"}, "지우기 실패!"},
        {"chip locked", {"--protected"}, "디바이스가 잠겨 있습니다!"},
        {"write refused", {"--fault", "nack:write.data:3"}, "다운로드 오류!"},
        {"read back differs", {"--fault", "flip:2"}, "비교 오류!"},
        {"cable pulled", {"--fault", "hangup:700"}, nullptr},
    };
    std::string strImage = WriteImage(1000);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::unique_ptr<CSimulatedChip> pChip;
        std::string strPort = Path("no-such-port");
        if (!c.simArgs.empty()) {
            std::vector<std::string> args{"--no-timing"};
            args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
            pChip = std::make_unique<CSimulatedChip>(m_strDir, args);
            ASSERT_TRUE(pChip->Ready());
            strPort = pChip->Link();
        }
        CFlashResult result = Flash({strImage, strPort, "--json", Path("summary.json")});
        EXPECT_EQ(result.nExit, 1) << result.strOut << result.strErr;
        std::string strText = c.pszText ? c.pszText : "";
        EXPECT_TRUE(Contains(result.strOut, strText + "\n")) << result.strOut;
        EXPECT_FALSE(Contains(result.strOut, "다운로드 완료!"));
        EXPECT_TRUE(Contains(result.strErr, "the download failed")) << result.strErr;
        std::string strJson = ReadWholeFile(Path("summary.json"));
        EXPECT_TRUE(Contains(strJson, "\"outcome\": \"failure\"")) << strJson;
        EXPECT_TRUE(Contains(strJson, "\"exit_status\": 1"));
        EXPECT_TRUE(Contains(strJson, "\"status\": \"" + strText)) << strJson;
        EXPECT_TRUE(Contains(strJson, "\"bytes\": 0"));
    }
}

// An image the chip cannot hold, 70,000 bytes for 64 KiB: refused once the
// chip has said its size, before anything is erased or written.
TEST_F(FlashEndToEnd, AnImageLargerThanTheFlashIsRefusedBeforeAnyWrite)
{
    std::string strImage = WriteImage(70000);
    CSimulatedChip chip(m_strDir, {"--no-timing"});
    ASSERT_TRUE(chip.Ready());
    CFlashResult result = Flash({strImage, chip.Link(), "--json", Path("summary.json")});
    ASSERT_TRUE(chip.Stop());
    EXPECT_EQ(result.nExit, 2) << "a refusal, as the record says" << result.strOut << result.strErr;
    EXPECT_TRUE(Contains(result.strOut, "칩: STM32F10x medium density (ID 0x0410), 플래시 64 KB, 부트로더 2.2\n"))
        << result.strOut;
    EXPECT_TRUE(Contains(result.strOut, "이미지가 플래시보다 큽니다!\n")) << result.strOut;
    EXPECT_EQ(chip.Stat("erase_calls"), "[]") << chip.Stats();
    EXPECT_FALSE(Contains(chip.Stats(), "\"write\": ")) << chip.Stats();
    std::string strJson = ReadWholeFile(Path("summary.json"));
    EXPECT_TRUE(Contains(strJson, "\"status\": \"이미지가 플래시보다 큽니다!\"")) << strJson;
    EXPECT_TRUE(Contains(strJson, "\"flash_size\": 65536, \"flash_size_from\": \"register\"")) << strJson;
}

// --erase: only the sectors the image covers, or the whole flash.
TEST_F(FlashEndToEnd, EraseOptionChoosesTheImagesSectorsOrTheWholeFlash)
{
    std::string strImage = WriteImage(20000);
    for (const char* pszErase : {"--erase=pages", "--erase=all"}) {
        SCOPED_TRACE(pszErase);
        CSimulatedChip chip(m_strDir, {"--no-timing", "--family", "f4", "--flash-size", "524288", "--expect", strImage});
        ASSERT_TRUE(chip.Ready());
        CFlashResult result = Flash({strImage, chip.Link(), pszErase});
        ASSERT_TRUE(chip.Stop());
        EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        EXPECT_TRUE(Contains(result.strOut, "칩: STM32F405/407/415/417 (ID 0x0413), 플래시 512 KB, 부트로더 3.1\n"))
            << result.strOut;
        EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
        const bool bAll = std::string(pszErase) == "--erase=all";
        EXPECT_TRUE(Contains(chip.Stats(), bAll ? "\"what\": \"mass\"" : "\"what\": \"pages\", \"pages\": [0, 1]"))
            << chip.Stats();
    }
}

// Refusals come before anything is sent, with exit status 2.
TEST_F(FlashEndToEnd, RefusedArgumentsAndFilesExitTwoAndSendNothing)
{
    std::string strImage = WriteImage(1000);
    const std::string strImageBytes = ReadWholeFile(strImage);
    std::string strLarge = Path("large.bin");
    std::filesystem::resize_file(std::filesystem::path(WriteImage(1, "large.bin")), 0x100001);
    const std::string strFifo = Path("fifo");
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    const std::string strImageLink = Path("image-link.bin");
    std::filesystem::create_symlink(strImage, strImageLink);
    const std::string strIni = Path("Quorvel.ini");
    std::ofstream(strIni) << "[setup]\ncount=5\n";
    std::string strBadSum = HexFile({{0x08000000, std::vector<uint8_t>(32, 0x5A)}});
    strBadSum[strBadSum.find('\n', strBadSum.find('\n') + 1) - 1] ^= 1;   // the first data record's checksum
    const std::string strBroken = WriteText("broken.hex", strBadSum);
    const std::string strInRam = WriteText("ram.hex", HexFile({{0x20000000, std::vector<uint8_t>(16, 0xA5)}}));
    const std::string strWithNul =
        WriteText("nul.hex", HexFile({{0x08000000, std::vector<uint8_t>(32, 0x5A)}}) + std::string(512, '\0'));
    CSimulatedChip chip(m_strDir, {"--no-timing"});
    ASSERT_TRUE(chip.Ready());

    struct CCase
    {
        std::vector<std::string> args;
        const char* pszSaid;        // on stdout, or else on stderr
    };
    const std::vector<CCase> cases = {
        {{}, "the image file and the port are both needed"},
        {{strImage}, "the image file and the port are both needed"},
        {{"--speed=9600", strImage, chip.Link()}, "unknown option --speed=9600"},
        {{strImage, "LPT1"}, "unknown port"},
        {{strImage, chip.Link(), "--json", Path("no/such/dir/s.json")}, "cannot write the summary file"},
        {{Path("missing.bin"), chip.Link()}, "파일을 열 수 없습니다!\n"},
        {{strLarge, chip.Link()}, "파일 크기가 1MB 를 넘습니다!\n"},
        {{"", chip.Link()}, "the image file name is empty"},
        // A summary that would block, or destroy the image or the settings.
        {{strImage, chip.Link(), "--json", strFifo}, "not a regular file"},
        {{strImage, chip.Link(), "--json", "/dev/null"}, "not a regular file"},
        {{strImage, chip.Link(), "--json", strImage}, "is the image"},
        {{strImage, chip.Link(), "--json", strImageLink}, "is the image"},
        {{strImage, chip.Link(), "--ini", strIni, "--json", strIni}, "is the settings file"},
        {{strImage, chip.Link(), "--ini", Path("new.ini"), "--json", Path("./new.ini")}, "is the settings file"},
        // A broken record file is never written raw; the reason has a line of its own.
        {{strBroken, chip.Link()}, "파일을 열 수 없습니다!\nHEX 파일 오류 (2행): 체크섬 오류!\n"},
        {{strWithNul, chip.Link()}, "파일을 열 수 없습니다!\nHEX 파일 오류 (5행): 텍스트가 아닌 바이트!\n"},
        {{strInRam, chip.Link()},
         "플래시 영역 밖의 주소입니다!\n이미지 0x20000000-0x2000000F, 플래시 0x08000000-0x080FFFFF\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszSaid);
        CFlashResult result = Flash(c.args);
        EXPECT_EQ(result.nExit, 2) << result.strOut << result.strErr;
        EXPECT_TRUE(Contains(result.strOut + result.strErr, c.pszSaid)) << result.strOut << result.strErr;
    }

    CFlashResult refused = Flash({Path("missing.bin"), chip.Link(), "--json", Path("summary.json")});
    std::string strJson = ReadWholeFile(Path("summary.json"));
    EXPECT_TRUE(Contains(strJson, "\"outcome\": \"refused\"")) << strJson;
    EXPECT_TRUE(Contains(strJson, "\"exit_status\": 2"));
    EXPECT_TRUE(Contains(strJson, "\"status\": \"파일을 열 수 없습니다!\""));
    EXPECT_TRUE(Contains(strJson, "\"image_size\": null"));
    EXPECT_TRUE(Contains(strJson, "\"reason\": null")) << strJson;

    Flash({strBroken, chip.Link(), "--json", Path("summary.json")});
    strJson = ReadWholeFile(Path("summary.json"));
    EXPECT_TRUE(Contains(strJson, "\"outcome\": \"refused\"")) << strJson;
    EXPECT_TRUE(Contains(strJson, "\"reason\": \"HEX 파일 오류 (2행): 체크섬 오류!\"")) << strJson;

    ASSERT_TRUE(chip.Stop());
    EXPECT_EQ(chip.Stat("bytes_from_host"), "0") << "no refusal may reach the chip";
    EXPECT_EQ(ReadWholeFile(strImage), strImageBytes) << "the image is left whole";
    EXPECT_EQ(ReadWholeFile(strIni), "[setup]\ncount=5\n");
    EXPECT_FALSE(std::filesystem::exists(Path("new.ini")));
}

TEST_F(FlashEndToEnd, CountsOnlyInTheSettingsFileItIsGiven)
{
    std::string strImage = WriteImage(700);
    CSimulatedChip chip(m_strDir, {"--no-timing", "--reset-on-close"});
    ASSERT_TRUE(chip.Ready());
    std::string strIni = Path("Quorvel.ini");
    std::ofstream(strIni) << "[setup]\nfile=x.bin\ncount=5\nverify=1\n[ports]\nCOM1=" << chip.Link() << "\n";

    CFlashResult counted = Flash({strImage, "COM1", "--ini", strIni, "--json", Path("summary.json")});
    EXPECT_EQ(counted.nExit, 0) << counted.strOut << counted.strErr;
    EXPECT_TRUE(Contains(counted.strOut, "포트: COM1 (" + chip.Link() + ")\n")) << counted.strOut;
    EXPECT_TRUE(Contains(counted.strOut, "갯수: 6\n")) << counted.strOut;
    EXPECT_TRUE(Contains(ReadWholeFile(Path("summary.json")), "\"count\": 6"));
    std::string strSettings = ReadWholeFile(strIni);
    EXPECT_TRUE(Contains(strSettings, "count=6")) << strSettings;
    EXPECT_TRUE(Contains(strSettings, "file=x.bin"));
    EXPECT_TRUE(Contains(strSettings, "COM1=" + chip.Link()));

    CFlashResult uncounted = Flash({strImage, "COM1", "--map", "COM1=" + chip.Link()});
    EXPECT_EQ(uncounted.nExit, 0) << uncounted.strOut << uncounted.strErr;
    EXPECT_EQ(ReadWholeFile(strIni), strSettings) << "the file is left alone without --ini";
    auto exeDir = std::filesystem::path(QUORVEL_FLASH).parent_path();
    EXPECT_FALSE(std::filesystem::exists(exeDir / "Quorvel.ini"));
    EXPECT_FALSE(std::filesystem::exists("Quorvel.ini"));
}

// A record that cannot keep the run's row is never passed over in silence:
// one that refuses the row (a trigger of its own here) has the chip
// programmed and the console and the summary say the row was not kept, exit
// 5; one held by another program (a write transaction open on it, as the
// sqlite3 shell's BEGIN IMMEDIATE) is refused before the chip is touched.
TEST_F(FlashEndToEnd, ARecordThatCannotKeepTheRowIsSaid)
{
    std::string strImage = WriteImage(700);
    CSimulatedChip chip(m_strDir, {"--no-timing", "--reset-on-close"});
    ASSERT_TRUE(chip.Ready());
    const struct
    {
        const char* pszName;
        const char* pszOther;       // what another program does to the file during the run
        int nExit;
        const char* pszStatus;
        const char* pszError;
    } cases[] = {
        {"the row refused", "CREATE TRIGGER no_room BEFORE INSERT ON downloads BEGIN SELECT RAISE(FAIL, 'no room'); END",
         5, "다운로드 완료! 기록 저장 실패!", "no room"},
        {"the file held by another program", "BEGIN IMMEDIATE", 2, "기록 파일을 열 수 없습니다!", "database is locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strRecord = Path(std::string(c.pszName) + ".db");
        ASSERT_EQ(Flash({strImage, chip.Link(), "--record", strRecord}).nExit, 0);
        sqlite3* pOther = nullptr;
        ASSERT_EQ(sqlite3_open(strRecord.c_str(), &pOther), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(pOther, c.pszOther, nullptr, nullptr, nullptr), SQLITE_OK);
        CFlashResult result = Flash({strImage, chip.Link(), "--record", strRecord, "--json", Path("summary.json")});
        sqlite3_close(pOther);
        EXPECT_EQ(result.nExit, c.nExit) << result.strOut << result.strErr;
        EXPECT_TRUE(Contains(result.strErr, c.pszError)) << result.strErr;
        const std::string strJson = ReadWholeFile(Path("summary.json"));
        EXPECT_EQ(JsonValue(strJson, "status"), "\"" + std::string(c.pszStatus) + "\"") << strJson;
        EXPECT_EQ(JsonValue(strJson, "exit_status"), std::to_string(c.nExit));
        if (c.nExit == 5) {
            EXPECT_TRUE(Contains(result.strOut, std::string(c.pszStatus) + "\n")) << result.strOut;
        }
        EXPECT_EQ(SqliteRows(strRecord, "SELECT count(*) FROM downloads"), "1\n");
    }
}

// A disk that fills up (a file size limit of 1000 bytes here, which the
// console text stays under): the chip programmed but its count not stored
// exits 3 and says so; the summary not written exits 4. The count printed
// and in the summary is the one the file keeps.
TEST_F(FlashEndToEnd, ACountOrASummaryThatCannotBeStoredHasItsOwnExitStatus)
{
    std::string strImage = WriteImage(700);
    CSimulatedChip chip(m_strDir, {"--no-timing", "--reset-on-close"});
    ASSERT_TRUE(chip.Ready());
    const std::string strIni = Path("Quorvel.ini");
    const std::string strBigIni = "[setup]\ncount=7\n[notes]\n" + std::string(2000, 'x') + "=1\n";
    std::ofstream(strIni) << strBigIni;

    CFlashResult notCounted = Flash({"/usr/bin/prlimit", "--fsize=1000", QUORVEL_FLASH, strImage, chip.Link(), "--ini", strIni,
                                     "--json", Path("summary.json")}, false);
    EXPECT_EQ(notCounted.nExit, 3) << notCounted.strOut << notCounted.strErr;
    EXPECT_TRUE(Contains(notCounted.strOut, "다운로드 완료! 갯수 저장 실패!\n")) << notCounted.strOut;
    EXPECT_TRUE(Contains(notCounted.strOut, "갯수: 7\n")) << notCounted.strOut;
    EXPECT_FALSE(Contains(notCounted.strOut, "갯수: 8")) << notCounted.strOut;
    EXPECT_TRUE(Contains(notCounted.strErr, "the count could not be stored")) << notCounted.strErr;
    const std::string strJson = ReadWholeFile(Path("summary.json"));
    EXPECT_EQ(JsonValue(strJson, "outcome"), "\"success\"") << strJson;
    EXPECT_EQ(JsonValue(strJson, "exit_status"), "3");
    EXPECT_EQ(JsonValue(strJson, "status"), "\"다운로드 완료! 갯수 저장 실패!\"");
    EXPECT_EQ(JsonValue(strJson, "count"), "7");
    EXPECT_EQ(ReadWholeFile(strIni), strBigIni);

    // A summary longer than the limit: it names an image deep in long folders.
    std::string strDeep = m_strDir;
    for (int i = 0; i < 4; ++i)
        strDeep += "/" + std::string(250, 'd');
    std::filesystem::create_directories(strDeep);
    std::filesystem::copy_file(strImage, strDeep + "/image.bin");
    std::ofstream(strIni, std::ios::trunc) << "[setup]\ncount=7\n";
    std::ofstream(Path("summary.json"), std::ios::trunc) << "old";
    CFlashResult noSummary = Flash({"/usr/bin/prlimit", "--fsize=1000", QUORVEL_FLASH, strDeep + "/image.bin",
                                    chip.Link(), "--ini", strIni, "--json", Path("summary.json")}, false);
    EXPECT_EQ(noSummary.nExit, 4) << noSummary.strOut << noSummary.strErr;
    EXPECT_TRUE(Contains(noSummary.strOut, "갯수: 8\n")) << noSummary.strOut;
    EXPECT_TRUE(Contains(noSummary.strErr, "the summary could not be written")) << noSummary.strErr;
    EXPECT_FALSE(Contains(noSummary.strErr, "the download failed")) << noSummary.strErr;
    EXPECT_EQ(ReadWholeFile(Path("summary.json")), "old") << "the old summary stays whole";
    EXPECT_TRUE(Contains(ReadWholeFile(strIni), "count=8"));
    ASSERT_TRUE(chip.Stop());
}

// SIGINT or SIGTERM mid-run: the run is stopped and the summary written whole.
TEST_F(FlashEndToEnd, ASignalStopsTheRunAndLeavesAWholeSummary)
{
    std::string strImage = WriteImage(64 * 1024);
    for (int nSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(nSignal);
        CSimulatedChip chip(m_strDir, {});     // at line speed: the run takes seconds
        ASSERT_TRUE(chip.Ready());
        std::filesystem::remove(Path("summary.json"));
        CChildProcess child({QUORVEL_FLASH, strImage, chip.Link(), "--json", Path("summary.json")}, Path("out.txt"),
                            Path("err.txt"));
        for (auto deadline = std::chrono::steady_clock::now() + 30s;
             !Contains(ReadWholeFile(Path("out.txt")), "다운로드 중...") && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(20ms);
        child.Signal(nSignal);
        EXPECT_EQ(child.Wait(30s), 128 + nSignal) << ReadWholeFile(Path("out.txt")) << ReadWholeFile(Path("err.txt"));
        EXPECT_TRUE(Contains(ReadWholeFile(Path("out.txt")), "중단되었습니다!\n"));
        EXPECT_TRUE(Contains(ReadWholeFile(Path("err.txt")), "the download was interrupted"));
        const std::string strJson = ReadWholeFile(Path("summary.json"));
        EXPECT_EQ(JsonValue(strJson, "outcome"), "\"interrupted\"") << strJson;
        EXPECT_EQ(JsonValue(strJson, "exit_status"), std::to_string(128 + nSignal));
        EXPECT_EQ(JsonValue(strJson, "status"), "\"중단되었습니다!\"");
        EXPECT_EQ(JsonValue(strJson, "bytes"), "0");
        EXPECT_TRUE(strJson.ends_with("}\n"));
        ASSERT_TRUE(chip.Stop());
    }
}

// The board stays in its bootloader between invocations: the second and
// third meet a chip that is synchronised already and answers 0x7F with NACK.
TEST_F(FlashEndToEnd, ThreeDownloadsInARowOnABoardThatStaysInItsBootloader)
{
    std::string strImage = WriteImage(700);
    CSimulatedChip chip(m_strDir, {"--no-timing"});
    ASSERT_TRUE(chip.Ready());
    for (int nRun = 1; nRun <= 3; ++nRun) {
        CFlashResult result = Flash({strImage, chip.Link(), "--json", Path("summary.json")});
        EXPECT_EQ(result.nExit, 0) << nRun << result.strOut << result.strErr;
        std::string strJson = ReadWholeFile(Path("summary.json"));
        EXPECT_TRUE(Contains(strJson, "\"outcome\": \"success\"")) << strJson;
        EXPECT_TRUE(Contains(strJson, "\"status\": \"다운로드 완료!\"")) << strJson;
    }
    ASSERT_TRUE(chip.Stop());
    EXPECT_EQ(chip.Stat("resets"), "0") << "the chip never left its bootloader";
}

// On a terminal the bar is redrawn in place and left on a line of its own.
TEST_F(FlashEndToEnd, TerminalGetsABarRedrawnInPlace)
{
    std::string strImage = WriteImage(4096);
    CSimulatedChip chip(m_strDir, {"--no-timing"});
    ASSERT_TRUE(chip.Ready());
    int nMaster = -1;
    int nSlave = -1;
    ASSERT_EQ(::openpty(&nMaster, &nSlave, nullptr, nullptr, nullptr), 0);

    CChildProcess child({QUORVEL_FLASH, strImage, chip.Link()}, "", Path("err.txt"), nSlave);
    ::close(nSlave);
    std::string strOut;
    char buffer[4096];
    // Read until the child has gone and the pty is drained (a closed slave reads as EIO or 0).
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        pollfd fd{nMaster, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        ssize_t n = ::read(nMaster, buffer, sizeof buffer);
        if (n <= 0)
            break;
        strOut.append(buffer, static_cast<size_t>(n));
    }
    ::close(nMaster);
    EXPECT_EQ(child.Wait(10s), 0) << strOut;
    EXPECT_TRUE(Contains(strOut, "\r\033[K[")) << strOut;
    EXPECT_TRUE(Contains(strOut, "] 100%")) << strOut;
    EXPECT_TRUE(Contains(strOut, "\a")) << "the success beep";
    EXPECT_FALSE(Contains(strOut, "% (")) << "no plain progress lines on a terminal";
    EXPECT_TRUE(Contains(strOut, "다운로드 완료!\r\n"));
}

// HEX and S-record files land byte-exact where they say (S19 and S28 at the
// flash's alias at 0); below the image the flash is left erased, and the
// program is started at the image's first byte.
TEST_F(FlashEndToEnd, RecordFilesLandByteExactAtTheirAddress)
{
    std::vector<uint8_t> code(3000), constants(100);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<uint8_t>(i * 13 + (i >> 7));
    for (size_t i = 0; i < constants.size(); ++i)
        constants[i] = static_cast<uint8_t>(0xC0 ^ i);
    const CSegments high = {{0x08004000, code}, {0x08004000 + 0x1000, constants}};
    const CSegments low = {{0x4000, code}, {0x4000 + 0x1000, constants}};
    // The whole flash from 0x08000000 as it must read after the download.
    std::vector<uint8_t> flash(0x4000, 0xFF);
    const std::vector<uint8_t> bytes = Flattened(high);
    flash.insert(flash.end(), bytes.begin(), bytes.end());
    const std::string strExpected = WriteText("expected.bin", std::string(flash.begin(), flash.end()));

    struct CCase
    {
        const char* pszName;
        std::string strText;
    };
    const CCase cases[] = {
        {"image.hex", HexFile(high)},
        {"image.s37", SRecordFile(high, 3, 0x08004101)},
        {"image.s19", SRecordFile(low, 1)},
        {"image.s28", SRecordFile(low, 2)},
        {"image-utf16.hex", Utf16(HexFile(high))},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSimulatedChip chip(m_strDir, {"--no-timing", "--expect", strExpected});
        ASSERT_TRUE(chip.Ready());
        CFlashResult result = Flash({"--run", WriteText(c.pszName, c.strText), chip.Link(), "--json", Path("s.json")});
        ASSERT_TRUE(chip.Stop());
        EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
        EXPECT_EQ(chip.Stat("flash_equals_expected"), "true") << chip.Stats();
        EXPECT_EQ(chip.Stat("go_address"), std::to_string(0x08004000)) << chip.Stats();

        m_image = bytes;
        EXPECT_TRUE(Contains(result.strOut, "크기: 4,196 바이트\n" + ImageCodeText() + "\n주소: 0x08004000\n"))
            << result.strOut;
        const std::string strJson = ReadWholeFile(Path("s.json"));
        EXPECT_TRUE(Contains(strJson, "\"image_address\": \"0x08004000\"")) << strJson;
        EXPECT_TRUE(Contains(strJson, "\"bytes\": 4196")) << strJson;
    }
}

// A port that cannot be opened: the seed's text, then why on a line of its
// own, and both in --json; exit 1 as for any failed download.
void ExpectPortReason(const CFlashResult& result, const std::string& strJson, const std::string& strKind,
                      const std::string& strReason)
{
    EXPECT_EQ(result.nExit, 1) << result.strOut << result.strErr;
    EXPECT_TRUE(Contains(result.strOut, "포트를 열 수 없습니다!\n" + strReason)) << result.strOut;
    EXPECT_TRUE(Contains(strJson, "\"port_error\": \"" + strKind + "\"")) << strJson;
    EXPECT_TRUE(Contains(strJson, "\"reason\": \"" + strReason)) << strJson;
}

TEST_F(FlashEndToEnd, APortThatCannotBeOpenedSaysWhy)
{
    const std::string strImage = WriteImage(100);
    CFlashResult result = Flash({strImage, Path("ttyNone"), "--json", Path("s.json")});
    ExpectPortReason(result, ReadWholeFile(Path("s.json")), "missing", Path("ttyNone") + " 장치가 없습니다");

    CSimulatedChip chip(m_strDir, {"--no-timing"});
    ASSERT_TRUE(chip.Ready());
    // Held as a terminal program holds it.
    const int hHolder = ::open(chip.Link().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(hHolder, 0);
    ASSERT_EQ(::flock(hHolder, LOCK_EX | LOCK_NB), 0);
    result = Flash({strImage, chip.Link(), "--json", Path("s.json")});
    ::close(hHolder);
    ExpectPortReason(result, ReadWholeFile(Path("s.json")), "busy", chip.Link() + " 장치를 다른 프로그램이 사용 중입니다");
    ASSERT_TRUE(chip.Stop());
    EXPECT_EQ(chip.Stat("bytes_from_host"), "0");
}

// The chip's port belongs to root and dialout (0660), as a USB adapter's
// does, and quorvel-flash runs as the unprivileged user nobody.
TEST_F(FlashEndToEnd, APortTheUserMayNotOpenNamesTheGroupToJoin)
{
    const group* pDialout = ::getgrnam("dialout");
    const passwd* pNobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !pDialout || !pNobody)
        GTEST_SKIP() << "needs root, the group dialout and the user nobody";
    CSimulatedChip chip(m_strDir, {"--no-timing"});
    ASSERT_TRUE(chip.Ready());
    const std::string strDevice = std::filesystem::canonical(chip.Link()).string();
    ASSERT_EQ(::chown(strDevice.c_str(), 0, pDialout->gr_gid), 0);
    ASSERT_EQ(::chmod(strDevice.c_str(), 0660), 0);
    // What nobody reads and writes lies in a folder open to it.
    const std::string strShared = Path("shared");
    std::filesystem::create_directory(strShared);
    ASSERT_EQ(::chmod(m_strDir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(strShared.c_str(), 0777), 0);
    const std::string strImage = WriteImage(100, "shared/image.bin");

    CChildProcess child({"/usr/bin/setpriv", "--reuid=" + std::to_string(pNobody->pw_uid),
                         "--regid=" + std::to_string(pNobody->pw_gid), "--clear-groups", QUORVEL_FLASH, strImage,
                         chip.Link(), "--json", strShared + "/s.json"},
                        Path("out.txt"), Path("err.txt"));
    CFlashResult result{child.Wait(60s), ReadWholeFile(Path("out.txt")), ReadWholeFile(Path("err.txt"))};
    ExpectPortReason(result, ReadWholeFile(strShared + "/s.json"), "permission",
                     chip.Link() + " 장치를 열 권한이 없습니다: dialout 그룹에 가입하고 다시 로그인하십시오");
    ASSERT_TRUE(chip.Stop());
}

}  // namespace
