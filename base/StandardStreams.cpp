#include "base/StandardStreams.h"

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

void OpenMissingStandardStreams()
{
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() returns the lowest free number, which is fd itself.
        const int nNull = ::open("/dev/null", O_RDWR);
        if (nNull < 0)
            ::_exit(127);   // nothing safe to open on: never let the port take the number
        if (nNull != fd) {
            ::dup2(nNull, fd);
            ::close(nNull);
        }
    }
#endif
}
