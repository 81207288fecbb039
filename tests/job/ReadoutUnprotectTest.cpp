#include "FlashProgramFixture.h"

namespace
{
struct CUnprotectCase
{
    const char* pszName;
    void (*pScript)(CScriptedPort& port);
    bool bResult;
    std::vector<std::string> calls;
};

void PrintTo(const CUnprotectCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

std::vector<std::string> Then(std::vector<std::string> calls, const std::vector<std::string>& more)
{
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

const std::vector<std::string> g_toCommand{Status("연결중..."), Status("프로텍션 해제 중...")};

const CUnprotectCase g_cases[] = {
    {"Removed", [](CScriptedPort& p) { p.Expect("7F").Ack(); p.Expect("92 6D").Reply("79 79"); }, true, g_toCommand},
    {"RemovedOnSecondSync",
     [](CScriptedPort& p) {
         p.Expect("7F").Silence();
         p.Expect("7F").Ack();
         p.Expect("92 6D").Reply("79 79");
     },
     true,
     {Status("연결중..."), Elapsed(7), Status("프로텍션 해제 중...")}},
    {"NeverAnswers",
     [](CScriptedPort& p) {
         p.Expect("7F");
         p.Expect("7F");
     },
     false,
     Then({Status("연결중..."), Elapsed(7), Elapsed(7)}, Failure("연결할 수 없습니다!"))},
    {"CommandRefused",
     [](CScriptedPort& p) {
         p.Expect("7F").Ack();
         p.Expect("92 6D").Nack();
     },
     false,
     Then(g_toCommand, Failure("프로텍션 해제 명령 오류!"))},
    {"CommandSilent",
     [](CScriptedPort& p) {
         p.Expect("7F").Ack();
         p.Expect("92 6D");
     },
     false,
     Then(g_toCommand, Failure("프로텍션 해제 명령 오류!"))},
    {"SecondByteMissing",
     [](CScriptedPort& p) {
         p.Expect("7F").Ack();
         p.Expect("92 6D").Ack();
     },
     false,
     Then(g_toCommand, Failure("프로텍션 해제 실행 오류!"))},
    {"SecondByteLate",
     [](CScriptedPort& p) {
         p.Expect("7F").Ack();
         p.Expect("92 6D").Ack().Late("79");
     },
     false,
     Then(g_toCommand, Failure("프로텍션 해제 실행 오류!"))},
    {"SecondByteRefused",
     [](CScriptedPort& p) {
         p.Expect("7F").Ack();
         p.Expect("92 6D").Reply("79 1F");
     },
     false,
     Then(g_toCommand, Failure("프로텍션 해제 실행 오류!"))},
};

class CUnprotect : public CFlashProgramTest, public testing::WithParamInterface<CUnprotectCase>
{
};

// The progress bar is never touched: only status texts, seconds and beeps.
TEST_P(CUnprotect, ShowsItsStepsAndReportsFailuresOnce)
{
    GetParam().pScript(m_port);
    EXPECT_EQ(Unprotect(), GetParam().bResult);
    EXPECT_EQ(Calls(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Replies, CUnprotect, testing::ValuesIn(g_cases),
                         [](const auto& info) { return std::string(info.param.pszName); });
}
