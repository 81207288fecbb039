// The port list's entries after COM1..COM9: the serial devices present, and
// the chosen device while it is absent, so that the choice stays in sight.
#pragma once

#include "link/PortList.h"
#include "link/PortMap.h"

#include <optional>
#include <string>
#include <vector>

class CPortChoices
{
public:
    // The template's COM1..COM9 come first in a port list, these entries after them.
    static constexpr int COM_ENTRIES = 9;

    // strChosen: the device the window uses now ("" while a COM entry is
    // chosen); listed as absent when none of ports is it.
    void Refresh(const std::vector<CPortInfo>& ports, const std::string& strChosen);

    size_t Count() const { return m_entries.size(); }
    // What the list shows: "/dev/ttyUSB0 (FT232R USB UART)".
    const std::string& Label(size_t nIndex) const { return m_entries[nIndex].strLabel; }
    // What is stored and opened: the name that survives re-plugging, where there is one.
    const std::string& Name(size_t nIndex) const { return m_entries[nIndex].strName; }
    // The entry of a stored name, by that name or by its device.
    std::optional<size_t> Find(const std::string& strName) const;
    // The tip of the closed list, whose box is too narrow for a device's
    // name: the chosen entry whole, or the COM port and the device it opens.
    std::string Tip(const std::string& strChosen, int nComPort, const CPortMap& portMap) const;
    // The list's entry of the port in use: a stored device stays chosen while
    // absent; a COM number outside 1..9 is used though the list shows none (-1).
    int ListIndex(const std::string& strChosen, int nComPort) const;

private:
    struct CEntry
    {
        std::string strLabel;
        std::string strName;
        std::string strDevice;
    };

    std::vector<CEntry> m_entries;
};
