// The text --report prints: downloads per day (a run stopped by the operator
// is interrupted, not failed), then the failures and refusals by text.
#pragma once

#include "job/DownloadRecord.h"

#include <string>

std::string FormatRecordReport(const CRecordReport& report);
