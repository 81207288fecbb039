// The record a path names: the SQLite file where the build has SQLite, or,
// for a "postgresql://" (or "postgres://") URI, the plant's server with this
// station's journal in front of it. A build without either refuses it.
#pragma once

#include "job/DownloadRecord.h"

#include <memory>
#include <string>

bool IsCentralRecord(const std::string& strPath);
// Where a station keeps its journal when the settings name none:
// $XDG_DATA_HOME/quorvel/journal.db (~/.local/share/...), %LOCALAPPDATA%\Quorvel\journal.db on Windows.
std::string DefaultJournalPath();

// Null with strError when the record cannot be opened. strJournalPath: the
// journal for a server's record; empty for the default.
std::unique_ptr<CDownloadRecord> OpenDownloadRecord(const std::string& strPath, std::string& strError,
                                                    const std::string& strJournalPath = "");
// The record for reading its report: an existing file, never changed.
std::unique_ptr<CDownloadRecord> OpenDownloadRecordForReading(const std::string& strPath, std::string& strError);
