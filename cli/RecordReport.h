// The text --report prints: downloads per day, then the failures by text.
#pragma once

#include "job/DownloadRecord.h"

#include <string>

std::string FormatRecordReport(const CRecordReport& report);
