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

// A block larger than a shift's boards only keeps numbers from other stations.
constexpr int MAX_RESERVED_SERIALS = 10000;

// "0" to "10000", digits only; nullopt otherwise.
std::optional<int> ParseReserveCount(const std::string& strText);

// The station's block of strProduct's numbers, drawn from while the plant's
// server is away, topped up to nCount while the server answers. The numbers
// the block holds after; strError says why it was not topped up (a server
// away is no refusal: the block serves). Nullopt: the source keeps no block.
std::optional<int> TopUpSerials(CSerialSource& source, const std::string& strProduct, int nCount,
                                std::string& strError);

// Gives the station's unused reserved numbers of strProduct back to the
// plant's server at strUri, after telling it what became of those used while
// it was away. How many went back; nullopt with strError when the server or
// the journal did not answer (the block is kept).
std::optional<int> ReturnReservedSerials(const std::string& strUri, const std::string& strJournalPath,
                                         const std::string& strProduct, std::string& strError);

// strAddress: "0x0803F800" or decimal; strFormat: as CSerialFormat takes it.
// Nullopt with strError when either is refused.
std::optional<CSerialRequest> MakeSerialRequest(const std::string& strAddress, const std::string& strFormat,
                                                const std::string& strProduct, std::string& strError);
