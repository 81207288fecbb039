#include "sim/BootLines.h"

#include <sys/ioctl.h>

#include <sstream>

bool CBootLines::Parse(const std::string& strText, std::string& strError)
{
    m_strText = strText;
    bool bInvertDtr = false, bInvertRts = false;
    std::istringstream items(strText);
    std::string strItem;
    while (std::getline(items, strItem, ',')) {
        if (strItem == "dtr=reset" || strItem == "rts=reset")
            m_nResetLine = strItem[0] == 'd' ? TIOCM_DTR : TIOCM_RTS;
        else if (strItem == "dtr=boot0" || strItem == "rts=boot0")
            m_nBoot0Line = strItem[0] == 'd' ? TIOCM_DTR : TIOCM_RTS;
        else if (strItem == "invert-dtr" || strItem == "invert-rts")
            (strItem.back() == 'r' ? bInvertDtr : bInvertRts) = true;
        else {
            strError = "--boot-lines: unknown item \"" + strItem + "\" (dtr=reset, rts=boot0, invert-dtr, ...)";
            return false;
        }
    }
    if (!m_nResetLine || !m_nBoot0Line || m_nResetLine == m_nBoot0Line) {
        strError = "--boot-lines needs one line for reset and the other for boot0";
        return false;
    }
    m_bInvertReset = m_nResetLine == TIOCM_DTR ? bInvertDtr : bInvertRts;
    m_bInvertBoot0 = m_nBoot0Line == TIOCM_DTR ? bInvertDtr : bInvertRts;
    return true;
}
