#include "base/StationName.h"

#include <climits>
#include <unistd.h>

std::string StationName()
{
    char szName[256] = {};
    if (::gethostname(szName, sizeof szName - 1) != 0)
        return "";
    return szName;
}
