#include "link/BootLinePlan.h"

#include <charconv>
#include <sstream>
#include <system_error>
#include <utility>

namespace
{
struct CWiring
{
    EModemLine eReset = EModemLine::Dtr;
    EModemLine eBoot0 = EModemLine::Rts;
    bool bInvertReset = false;
    bool bInvertBoot0 = false;
};

CLineStep Set(EModemLine eLine, bool bAsserted)
{
    return {false, eLine, bAsserted, 0};
}

CLineStep Wait(uint32_t nMillis)
{
    return {true, EModemLine::Dtr, false, nMillis};
}

std::vector<std::string> Items(const std::string& strText)
{
    std::vector<std::string> items;
    std::istringstream in(strText);
    std::string strItem;
    while (std::getline(in, strItem, ','))
        items.push_back(strItem);
    // A trailing comma is an empty item too, and refused as one.
    if (!strText.empty() && strText.back() == ',')
        items.emplace_back();
    return items;
}

EModemLine LineOf(const std::string& strItem)
{
    return strItem.rfind("dtr", 0) == 0 ? EModemLine::Dtr : EModemLine::Rts;
}

bool ParseWiring(const std::string& strText, CWiring& wiring, std::string& strError)
{
    int nReset = 0, nBoot0 = 0;
    bool bInvertDtr = false, bInvertRts = false;
    for (const std::string& strItem : Items(strText)) {
        if (strItem == "dtr=reset" || strItem == "rts=reset") {
            wiring.eReset = LineOf(strItem);
            ++nReset;
        } else if (strItem == "dtr=boot0" || strItem == "rts=boot0") {
            wiring.eBoot0 = LineOf(strItem);
            ++nBoot0;
        } else if (strItem == "invert-dtr" || strItem == "invert-rts") {
            (strItem == "invert-dtr" ? bInvertDtr : bInvertRts) = true;
        } else {
            strError = "unknown item \"" + strItem + "\" (dtr=reset, rts=boot0, invert-dtr, invert-rts)";
            return false;
        }
    }
    if (nReset != 1 || nBoot0 != 1 || wiring.eReset == wiring.eBoot0) {
        strError = "one line for reset and the other for boot0, e.g. dtr=reset,rts=boot0";
        return false;
    }
    wiring.bInvertReset = wiring.eReset == EModemLine::Dtr ? bInvertDtr : bInvertRts;
    wiring.bInvertBoot0 = wiring.eBoot0 == EModemLine::Dtr ? bInvertDtr : bInvertRts;
    return true;
}

// NRST pulled low, then released: the chip samples BOOT0 as it starts.
CLineSteps ResetWith(const CWiring& wiring, bool bBoot0High)
{
    return {
        Set(wiring.eBoot0, bBoot0High != wiring.bInvertBoot0),
        Set(wiring.eReset, !wiring.bInvertReset),
        Wait(CBootLinePlan::RESET_PULSE_MS),
        Set(wiring.eReset, wiring.bInvertReset),
    };
}

bool ParseSteps(const std::string& strText, CLineSteps& result, std::string& strError)
{
    CLineSteps steps;
    for (const std::string& strItem : Items(strText)) {
        const size_t nEq = strItem.find('=');
        const std::string strName = strItem.substr(0, nEq);
        const std::string strValue = nEq == std::string::npos ? "" : strItem.substr(nEq + 1);
        uint32_t nValue = 0;
        const char* pEnd = strValue.data() + strValue.size();
        // A number too large for nValue is no number: it would read as 0.
        const std::from_chars_result number = std::from_chars(strValue.data(), pEnd, nValue);
        const bool bNumber = !strValue.empty() && number.ptr == pEnd && number.ec == std::errc();
        if ((strName == "dtr" || strName == "rts") && (strValue == "0" || strValue == "1"))
            steps.push_back(Set(LineOf(strName), strValue == "1"));
        else if (strName == "wait" && bNumber && nValue <= CBootLinePlan::MAX_WAIT_MS)
            steps.push_back(Wait(nValue));
        else {
            strError = "unknown step \"" + strItem + "\" (dtr=0|1, rts=0|1, wait=MS up to " +
                       std::to_string(CBootLinePlan::MAX_WAIT_MS) + ")";
            return false;
        }
    }
    if (steps.empty()) {
        strError = "no steps (dtr=0|1, rts=0|1, wait=MS)";
        return false;
    }
    // Each wait is bounded, so the sum cannot overflow.
    uint64_t nTotal = 0;
    for (const CLineStep& step : steps)
        nTotal += step.nMillis;
    if (nTotal > CBootLinePlan::MAX_WAIT_MS) {
        strError = "the waits add up to " + std::to_string(nTotal) + " ms, more than " +
                   std::to_string(CBootLinePlan::MAX_WAIT_MS);
        return false;
    }
    result = std::move(steps);
    return true;
}
}

bool CBootLinePlan::SetWiring(const std::string& strWiring, std::string& strError)
{
    CWiring wiring;
    if (!ParseWiring(strWiring, wiring, strError))
        return false;
    m_enter = ResetWith(wiring, true);
    m_enter.push_back(Wait(BOOTLOADER_START_MS));
    m_exit = ResetWith(wiring, false);
    return true;
}

bool CBootLinePlan::SetEnterSteps(const std::string& strSteps, std::string& strError)
{
    return ParseSteps(strSteps, m_enter, strError);
}

bool CBootLinePlan::SetExitSteps(const std::string& strSteps, std::string& strError)
{
    return ParseSteps(strSteps, m_exit, strError);
}

int CBootLinePlan::SetAll(const std::string& strWiring, const std::string& strEnter, const std::string& strExit,
                          std::string& strError)
{
    if (!strWiring.empty() && !SetWiring(strWiring, strError))
        return 1;
    if (!strEnter.empty() && !SetEnterSteps(strEnter, strError))
        return 2;
    if (!strExit.empty() && !SetExitSteps(strExit, strError))
        return 3;
    return 0;
}

std::string CBootLinePlan::Describe(const CLineSteps& steps)
{
    std::string strText;
    for (const CLineStep& step : steps) {
        if (!strText.empty())
            strText += ',';
        if (step.bWait)
            strText += "wait=" + std::to_string(step.nMillis);
        else
            strText += std::string(step.eLine == EModemLine::Dtr ? "dtr=" : "rts=") + (step.bAsserted ? "1" : "0");
    }
    return strText;
}
