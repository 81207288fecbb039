// The text of a settings file with the semantics of Windows private-profile
// files: names case-insensitive and trimmed, value up to the end of the line,
// the first section of a name the one that counts. An edit changes one line
// and keeps every other byte: comments, order, each line's own line end and
// a UTF-8 byte-order mark.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CIniText
{
public:
    // Any bytes are accepted: a line that is neither a section nor a key is kept as it is.
    static CIniText Parse(std::string_view bytes);

    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // Every key=value of a section, in file order.
    std::vector<std::pair<std::string, std::string>> Section(std::string_view section) const;
    // False, with nothing changed, for names or a value that would break the file's lines.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    std::string Text() const;

private:
    struct CLine
    {
        std::string strText;
        std::string strEol;     // "\n", "\r\n", or "" for a last line without one
    };
    struct CKeyPlace
    {
        bool bSection = false;
        bool bKey = false;
        size_t nLine = 0;       // the key's line, else where a new key is inserted
    };

    CKeyPlace FindKey(std::string_view section, std::string_view key) const;
    void Insert(size_t nLine, std::string strText);

    std::vector<CLine> m_lines;
    bool m_bByteOrderMark = false;
#ifdef _WIN32
    std::string m_strEol = "\r\n";     // for new lines: the first line end of the file, else the system's
#else
    std::string m_strEol = "\n";
#endif
};

// Leading blanks, an optional sign and decimal digits, as the Windows call reads them.
int ParseProfileInt(std::string_view text);
