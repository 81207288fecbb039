// Intel HEX and S-record text for the tests: single records with their
// checksums, and whole files holding given bytes at given addresses.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using CSegments = std::map<uint32_t, std::vector<uint8_t>>;

// One Intel HEX record: ':', count, 16-bit offset, type, data, checksum.
std::string HexRecord(unsigned nType, unsigned nOffset, const std::vector<uint8_t>& data);
// One S-record of type nType (S0..S9); the address takes the type's width.
std::string SRecord(unsigned nType, uint32_t nAddress, const std::vector<uint8_t>& data);

// A whole HEX file: type-04 records whenever the upper half of the address
// changes, data records of at most nPerLine bytes, the end-of-file record.
std::string HexFile(const CSegments& segments, size_t nPerLine = 16);
// A whole S-record file with data records S1, S2 or S3 (nDataType), an S0
// header and the matching termination record (S9, S8 or S7) naming nEntry.
std::string SRecordFile(const CSegments& segments, unsigned nDataType, uint32_t nEntry = 0, size_t nPerLine = 16);

// The bytes segments describe from their lowest address on, gaps 0xFF.
std::vector<uint8_t> Flattened(const CSegments& segments);
