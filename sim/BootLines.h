// How a board wires the adapter's modem lines to the chip: one line to
// NRST, one to BOOT0, either polarity. "dtr=reset,rts=boot0" means DTR
// asserted holds the chip in reset and RTS asserted pulls BOOT0 high;
// "invert-dtr" / "invert-rts" turn a line's sense around (a transistor or
// an active-low pin between adapter and board).
#pragma once

#include <string>

class CBootLines
{
public:
    // false with strError set when the text is not such a wiring.
    bool Parse(const std::string& strText, std::string& strError);

    // nLines: TIOCM_DTR and TIOCM_RTS bits as the host set them.
    bool ResetHeld(int nLines) const { return Asserted(nLines, m_nResetLine, m_bInvertReset); }
    bool Boot0High(int nLines) const { return Asserted(nLines, m_nBoot0Line, m_bInvertBoot0); }
    const std::string& Text() const { return m_strText; }

private:
    static bool Asserted(int nLines, int nLine, bool bInvert) { return ((nLines & nLine) != 0) != bInvert; }

    std::string m_strText;
    int m_nResetLine = 0;
    int m_nBoot0Line = 0;
    bool m_bInvertReset = false;
    bool m_bInvertBoot0 = false;
};
