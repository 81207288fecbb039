// Why a port could not be opened, as the port found out, and the line that
// tells the operator what to do about it.
#pragma once

#include <string>

enum class EPortError {
    None,           // the last Open succeeded (or none was tried)
    Missing,        // no such device: unplugged, or a wrong name
    Permission,     // the user may not open it; strDetail: the device's group
    Busy,           // another program holds it; strDetail: that program, when known
    Other,          // anything else; strDetail: the system's message
};

struct CPortError
{
    EPortError eKind = EPortError::None;
    std::string strDevice;      // what was opened
    std::string strDetail;

    bool operator==(const CPortError&) const = default;
};

// "missing", "permission", "busy", "other"; "" for None. For summaries.
const char* PortErrorName(EPortError eKind);

// One short Korean line for the operator, "" for None.
std::string DescribePortError(const CPortError& error);
