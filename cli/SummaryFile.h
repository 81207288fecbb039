// Where quorvel-flash may write its summary, found out before anything is
// sent to the chip: a regular file or a name not taken yet, never one that
// would block on opening (a FIFO, a device), never the image or the settings.
#pragma once

#include <string>

// Why strJson cannot take the summary, "" when it can.
std::string SummaryFileRefusal(const std::string& strJson, const std::string& strImage, const std::string& strIni);
