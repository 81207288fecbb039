// The text --report prints: downloads per day (a run stopped by the operator
// is interrupted, not failed), then the failures and refusals by text.
#pragma once

#include "job/DownloadRecord.h"

#include <string>

std::string FormatRecordReport(const CRecordReport& report);
// "전송 대기: 3건": rows of this station not on the plant's server yet.
std::string WaitingText(long long nRows);
