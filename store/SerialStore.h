// A station's serial numbers as its settings name them: where they come
// from (the plant's server behind a postgresql:// record, else a counter in
// the station's SQLite file), and the request made from an address, a
// format and a product.
#pragma once

#include "job/SerialRequest.h"
#include "job/SerialSource.h"

#include <memory>
#include <optional>
#include <string>

// The product a serial counts in when the settings name none.
extern const char* const g_pszDefaultProduct;

// strRecordPath: a postgresql:// URI (numbers from the server, the journal
// strJournalPath in front of it), a record file (its own counter), or empty
// (the journal's counter). An empty journal path is the default one.
// Null with strError when the store cannot be opened.
std::unique_ptr<CSerialSource> OpenSerialSource(const std::string& strRecordPath, const std::string& strJournalPath,
                                                std::string& strError);

// strAddress: "0x0803F800" or decimal; strFormat: as CSerialFormat takes it.
// Nullopt with strError when either is refused.
std::optional<CSerialRequest> MakeSerialRequest(const std::string& strAddress, const std::string& strFormat,
                                                const std::string& strProduct, std::string& strError);
