// A host that only moves the modem lines, for the boot-line tests: opens
// PORT and runs its steps in order: dtr=0|1, rts=0|1 (TIOCMBIC/TIOCMBIS),
// sleep=MS; then prints the lines TIOCMGET reports. Run under LD_PRELOAD
// of the modem shim, a pty gets lines; without it the ioctls fail (exit 1).
// Its close leaves the lines as set, unless the step hupcl=1 asked for the
// hang-up on close, which drops them.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int nArgs, char** ppArgs)
{
    if (nArgs < 2) {
        std::fprintf(stderr, "usage: %s PORT [dtr=0|1] [rts=0|1] [sleep=MS]...\n", ppArgs[0]);
        return 2;
    }
    int hFd = open(ppArgs[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (hFd < 0) {
        std::perror(ppArgs[1]);
        return 1;
    }
    bool bHangUpOnClose = false;
    for (int i = 2; i < nArgs; ++i)
        bHangUpOnClose = bHangUpOnClose || std::string(ppArgs[i]) == "hupcl=1";
    struct termios settings;
    if (tcgetattr(hFd, &settings) == 0) {
        settings.c_cflag = bHangUpOnClose ? settings.c_cflag | HUPCL : settings.c_cflag & ~HUPCL;
        tcsetattr(hFd, TCSANOW, &settings);
    }
    for (int i = 2; i < nArgs; ++i) {
        std::string strStep = ppArgs[i];
        std::string strValue = strStep.substr(strStep.find('=') + 1);
        if (strStep == "hupcl=1")
            continue;
        if (strStep.rfind("sleep=", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(strValue)));
            continue;
        }
        int nBit = strStep.rfind("dtr=", 0) == 0 ? TIOCM_DTR : TIOCM_RTS;
        if (ioctl(hFd, strValue == "1" ? TIOCMBIS : TIOCMBIC, &nBit) != 0) {
            std::perror(strStep.c_str());
            return 1;
        }
    }
    int nLines = 0;
    if (ioctl(hFd, TIOCMGET, &nLines) != 0) {
        std::perror("TIOCMGET");
        return 1;
    }
    std::printf("dtr=%d rts=%d\n", (nLines & TIOCM_DTR) != 0, (nLines & TIOCM_RTS) != 0);
    close(hFd);
    return 0;
}
