#include "cli/PortListing.h"

namespace {

std::string Field(const std::string& strValue)
{
    // A tab inside a value would shift the columns.
    std::string strField = strValue.empty() ? "-" : strValue;
    for (char& c : strField)
        if (c == '\t' || c == '\n')
            c = ' ';
    return strField;
}

std::string Latency(const std::optional<uint32_t>& latencyMs)
{
    return latencyMs ? std::to_string(*latencyMs) + "ms" : "-";
}

}  // namespace

std::string FormatPortList(const std::vector<CPortInfo>& ports)
{
    std::string strText;
    for (const CPortInfo& port : ports)
        strText += Field(port.strDevice) + "\t" + Field(port.strStableName) + "\t" + Field(port.strVendorProduct) + "\t" +
                   Field(port.strSerial) + "\t" + Field(port.strDescription) + "\t" + Latency(port.latencyMs) + "\n";
    return strText;
}
