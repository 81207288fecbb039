// The record a path names: the SQLite file where the build has SQLite;
// a build without it refuses every record.
#pragma once

#include "job/DownloadRecord.h"

#include <memory>
#include <string>

// Null with strError when the record cannot be opened.
std::unique_ptr<CDownloadRecord> OpenDownloadRecord(const std::string& strPath, std::string& strError);
// The record for reading its report: an existing file, never changed.
std::unique_ptr<CDownloadRecord> OpenDownloadRecordForReading(const std::string& strPath, std::string& strError);
