// quorvel-flash --list-ports on this machine: a simulated chip's
// pseudo-terminal, named as an extra device, is listed by its link.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;

TEST(ListPortsEndToEnd, ThePseudoTerminalOfAChipIsListedByItsLink)
{
    int hMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(hMaster, 0);
    ASSERT_EQ(grantpt(hMaster), 0);
    ASSERT_EQ(unlockpt(hMaster), 0);
    std::string strSlave = ptsname(hMaster);
    char szDir[] = "/tmp/quorvel-list-XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    std::string strDir = szDir;
    std::string strLink = strDir + "/quorvel-com1";
    std::filesystem::create_symlink(strSlave, strLink);

    setenv("QUORVEL_EXTRA_PORTS", strLink.c_str(), 1);
    CChildProcess child({QUORVEL_FLASH, "--list-ports"}, strDir + "/out.txt", strDir + "/err.txt");
    unsetenv("QUORVEL_EXTRA_PORTS");
    EXPECT_EQ(child.Wait(30s), 0);
    std::string strOut = ReadWholeFile(strDir + "/out.txt");
    EXPECT_NE(strOut.find(strSlave + "\t" + strLink + "\t-\t-\tpseudo-terminal\t-\n"), std::string::npos) << strOut;
    EXPECT_EQ(ReadWholeFile(strDir + "/err.txt"), "");

    std::filesystem::remove_all(strDir);
    close(hMaster);
}

}  // namespace
