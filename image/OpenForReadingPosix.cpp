#include "image/OpenForReading.h"

#include <fcntl.h>

int OpenForReading(const std::string& strPath)
{
    // Non-blocking, so a fifo or device picked by mistake cannot hang the window.
    return ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}
