// The text of a HEX or S-record file, line by line: LF or CRLF endings,
// blanks around a record ignored, blank lines skipped, a leading UTF-8 BOM
// and a trailing Ctrl-Z (old DOS tools) taken as blank.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class CRecordText
{
public:
    CRecordText(const uint8_t* pData, size_t nSize);

    // The next non-blank line, trimmed; false at the end.
    bool Next(std::string_view& line);
    // 1-based number of the line Next() gave last.
    uint32_t LineNumber() const { return m_nLine; }

private:
    std::string_view m_text;
    size_t m_nPos = 0;
    uint32_t m_nLine = 0;
};

// Two hex digits a byte, either case; false on any other character or an
// odd count.
bool DecodeHexBytes(std::string_view hex, std::vector<uint8_t>& bytes);

// Whether the byte may appear in a record file.
bool IsRecordTextByte(uint8_t nByte);
