// The settings reader on any bytes: no crash, and an edit that it accepts
// reads back and leaves the other keys as they were.
#include "store/IniText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

std::string_view Trimmed(std::string_view text)
{
    // The store's blanks: a CR at the edge of a name or value is one too.
    const size_t nFirst = text.find_first_not_of(" \t\r");
    return nFirst == std::string_view::npos ? std::string_view() : text.substr(nFirst, text.find_last_not_of(" \t\r") - nFirst + 1);
}

bool IsName(std::string_view text, std::string_view name)
{
    text = Trimmed(text);
    if (text.size() != name.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if ((text[i] | 0x20) != name[i])
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string_view bytes(reinterpret_cast<const char*>(pData), nSize);
    CIniText ini = CIniText::Parse(bytes);
    (void)ini.Section("ports");
    const std::optional<std::string> port = ini.Value("setup", "port");
    if (ini.Text().size() < nSize)
        std::abort();   // a rewrite never drops bytes

    // The names come from the input too: its first line splits into section, key and value.
    const std::string_view head = bytes.substr(0, bytes.find('\n'));
    const size_t nBar = head.find('|');
    const size_t nBar2 = nBar == std::string_view::npos ? nBar : head.find('|', nBar + 1);
    if (nBar2 == std::string_view::npos)
        return 0;
    const std::string_view section = head.substr(0, nBar);
    const std::string_view key = head.substr(nBar + 1, nBar2 - nBar - 1);
    const std::string_view value = head.substr(nBar2 + 1);
    if (!ini.Set(section, key, value))
        return 0;
    const CIniText again = CIniText::Parse(ini.Text());
    const std::optional<std::string> stored = again.Value(section, key);
    if (!stored || *stored != Trimmed(value))
        std::abort();
    if (!(IsName(section, "setup") && IsName(key, "port")) && again.Value("setup", "port") != port)
        std::abort();
    return 0;
}
