// Motorola S-records (S19, S28, S37): S0 header, S1/S2/S3 data, S5/S6
// record count, S7/S8/S9 termination with the entry point. A bad digit,
// length, checksum or count, a missing termination or text after it
// refuses the whole file.
#pragma once

#include "image/RecordParser.h"

class CSRecordParser : public CRecordParser
{
public:
    explicit CSRecordParser(CFirmwareImage& image) : CRecordParser(image, "S-record") {}

private:
    EImageError ParseRecord(std::string_view line, uint32_t& nAddress) override;

    uint32_t m_nDataRecords = 0;
};
