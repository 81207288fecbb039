// Why a port could not be opened: missing, busy, permission, each found by
// the real port on a pseudo-terminal, and the line the operator reads.
#include "PtyPair.h"
#include "link/PortError.h"
#include "link/PortMap.h"
#include "link/PortName.h"
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace
{
// Runs fnChild in a forked process and returns what it wrote to the pipe.
// fnChild gets the pipe's write end and must not return to the test.
struct CChild
{
    pid_t nPid = -1;
    int hFromChild = -1;
    int hToChild = -1;

    explicit CChild(const std::function<void(int hOut, int hIn)>& fnChild)
    {
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0)
            return;
        nPid = fork();
        if (nPid == 0) {
            close(out[0]);
            close(in[1]);
            fnChild(out[1], in[0]);
            _exit(0);
        }
        close(out[1]);
        close(in[0]);
        hFromChild = out[0];
        hToChild = in[1];
    }
    ~CChild()
    {
        close(hToChild);    // lets a waiting child end
        ReadAll();
        if (nPid > 0)
            waitpid(nPid, nullptr, 0);
        close(hFromChild);
    }
    std::string ReadAll() const
    {
        std::string strText;
        char szBuffer[256];
        ssize_t n;
        while ((n = read(hFromChild, szBuffer, sizeof szBuffer)) > 0)
            strText.append(szBuffer, static_cast<size_t>(n));
        return strText;
    }
    std::string ReadLine() const
    {
        std::string strLine;
        char c;
        while (read(hFromChild, &c, 1) == 1 && c != '\n')
            strLine += c;
        return strLine;
    }
};

void WriteText(int hFd, const std::string& strText)
{
    (void)!write(hFd, strText.data(), strText.size());
}

TEST(PortOpenError, NoneAfterASuccessfulOpen)
{
    CPtyPair pty;
    CSerialPort port;
    ASSERT_EQ(port.Open(pty.SlavePath().c_str(), 115200), 1);
    EXPECT_EQ(port.LastOpenError(), CPortError{});
}

TEST(PortOpenError, MissingDeviceByPathAndByMappedComName)
{
    CSerialPort port;
    EXPECT_EQ(port.Open("/dev/quorvel-no-such-port", 115200), 0);
    EXPECT_EQ(port.LastOpenError(), (CPortError{EPortError::Missing, "/dev/quorvel-no-such-port", ""}));

    CPortMap map;
    map.Set("COM7", "/dev/serial/by-id/quorvel-unplugged");
    EXPECT_EQ(port.Open(map.Resolve("COM7").c_str(), 115200), 0);
    EXPECT_EQ(port.LastOpenError(), (CPortError{EPortError::Missing, "/dev/serial/by-id/quorvel-unplugged", ""}));

    // A later success forgets the earlier reason.
    CPtyPair pty;
    ASSERT_EQ(port.Open(pty.SlavePath().c_str(), 115200), 1);
    EXPECT_EQ(port.LastOpenError().eKind, EPortError::None);
}

TEST(PortOpenError, BusyWhileThisProcessHoldsThePort)
{
    CPtyPair pty;
    CSerialPort first, second;
    ASSERT_EQ(first.Open(pty.SlavePath().c_str(), 115200), 1);
    EXPECT_EQ(second.Open(pty.SlavePath().c_str(), 115200), 0);
    EXPECT_EQ(second.LastOpenError(), (CPortError{EPortError::Busy, pty.SlavePath(), ""}));
}

TEST(PortOpenError, BusyNamesTheOtherProgramHoldingThePort)
{
    CPtyPair pty;
    CChild holder([&](int hOut, int hIn) {
        CSerialPort port;
        WriteText(hOut, port.Open(pty.SlavePath().c_str(), 115200) ? "open\n" : "failed\n");
        char c;
        (void)!read(hIn, &c, 1);     // hold it until the test is done
    });
    ASSERT_EQ(holder.ReadLine(), "open");

    CSerialPort port;
    EXPECT_EQ(port.Open(pty.SlavePath().c_str(), 115200), 0);
    CPortError error = port.LastOpenError();
    EXPECT_EQ(error.eKind, EPortError::Busy);
    EXPECT_NE(error.strDetail.find("(pid " + std::to_string(holder.nPid) + ")"), std::string::npos) << error.strDetail;
}

// The device belongs to root and the group dialout (mode 0660), as a USB
// adapter's does; the child opens it as the unprivileged user nobody.
TEST(PortOpenError, PermissionNamesTheGroupToJoin)
{
    const group* pDialout = getgrnam("dialout");
    const passwd* pNobody = getpwnam("nobody");
    if (geteuid() != 0 || !pDialout || !pNobody)
        GTEST_SKIP() << "needs root, the group dialout and the user nobody";
    CPtyPair pty;
    ASSERT_EQ(chown(pty.SlavePath().c_str(), 0, pDialout->gr_gid), 0);
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0660), 0);
    const gid_t nGid = pNobody->pw_gid;
    const uid_t nUid = pNobody->pw_uid;

    CChild nobody([&](int hOut, int) {
        if (setgroups(0, nullptr) != 0 || setgid(nGid) != 0 || setuid(nUid) != 0) {
            WriteText(hOut, "cannot become nobody\n");
            return;
        }
        CSerialPort port;
        int nOpened = port.Open(pty.SlavePath().c_str(), 115200);
        CPortError error = port.LastOpenError();
        WriteText(hOut, std::to_string(nOpened) + "\n" + PortErrorName(error.eKind) + "\n" + error.strDetail + "\n" +
                            DescribePortError(error) + "\n");
    });
    EXPECT_EQ(nobody.ReadLine(), "0");
    EXPECT_EQ(nobody.ReadLine(), "permission");
    EXPECT_EQ(nobody.ReadLine(), "dialout");
    EXPECT_EQ(nobody.ReadLine(), pty.SlavePath() +
                                     " 장치를 열 권한이 없습니다: dialout 그룹에 가입하고 다시 로그인하십시오 "
                                     "(sudo usermod -aG dialout $USER)");
}

TEST(PortOpenError, NoGroupToJoinWhenOnlyTheOwnerMayOpen)
{
    const passwd* pNobody = getpwnam("nobody");
    if (geteuid() != 0 || !pNobody)
        GTEST_SKIP() << "needs root and the user nobody";
    CPtyPair pty;
    ASSERT_EQ(chown(pty.SlavePath().c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0600), 0);
    const gid_t nGid = pNobody->pw_gid;
    const uid_t nUid = pNobody->pw_uid;

    CChild nobody([&](int hOut, int) {
        if (setgroups(0, nullptr) != 0 || setgid(nGid) != 0 || setuid(nUid) != 0)
            return;
        CSerialPort port;
        port.Open(pty.SlavePath().c_str(), 115200);
        WriteText(hOut, DescribePortError(port.LastOpenError()) + "\n");
    });
    EXPECT_EQ(nobody.ReadLine(), pty.SlavePath() + " 장치를 열 권한이 없습니다");
}

TEST(PortOpenError, OperatorLines)
{
    const struct
    {
        CPortError error;
        const char* pszName;
        const char* pszLine;
    } cases[] = {
        {{}, "", ""},
        {{EPortError::Missing, "/dev/ttyUSB0", ""}, "missing", "/dev/ttyUSB0 장치가 없습니다 (연결 또는 포트 이름을 확인하십시오)"},
        {{EPortError::Busy, "COM3", ""}, "busy", "COM3 장치를 다른 프로그램이 사용 중입니다"},
        {{EPortError::Busy, "/dev/ttyACM0", "minicom (pid 42)"}, "busy",
         "/dev/ttyACM0 장치를 다른 프로그램이 사용 중입니다: minicom (pid 42)"},
        {{EPortError::NotSerial, "/tmp/fw.bin", ""}, "not_serial", "/tmp/fw.bin 은(는) 시리얼 포트가 아닙니다"},
        {{EPortError::Other, "/dev/ttyS0", "Input/output error"}, "other",
         "/dev/ttyS0 장치를 열 수 없습니다: Input/output error"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(PortErrorName(c.error.eKind), c.pszName);
        EXPECT_EQ(DescribePortError(c.error), c.pszLine);
    }
}
}
