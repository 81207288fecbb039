#include "link/SerialPort.h"

int CSerialPort::StartOpen(const char* pszName, uint32_t nBaud, std::string& strDevice)
{
    if (m_bOpen)
        return 1;
    m_lastError = {};
    if (!pszName) {
        m_lastError = {EPortError::Missing, "", ""};
        return 0;
    }
    m_nPort = PortNumber(pszName);
    m_nBaud = nBaud;
    strDevice = DefaultPortDevice(pszName);
    return -1;
}
