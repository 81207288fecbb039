#include "job/BoardSerial.h"

bool CBoardSerial::Allocate(const std::optional<std::string>& strChipUid, std::string& strError)
{
    if (!m_pSource) {
        strError = "no source of serial numbers";
        return false;
    }
    CSerialGrant grant;
    if (!m_pSource->Allocate(m_pRequest->strProduct, strChipUid, grant, strError))
        return false;
    m_grant = grant;
    return m_pRequest->encode(grant.nSerial, m_bytes, strError);
}

std::string CBoardSerial::Text() const
{
    return m_pRequest && m_pRequest->text ? m_pRequest->text(Number()) : std::to_string(Number());
}

bool CBoardSerial::Confirm(std::string& strError)
{
    if (!m_grant)
        return true;
    // A number the chip held already was confirmed with its first download.
    if (!m_grant->bReused && !m_pSource->Confirm(m_pRequest->strProduct, m_grant->nSerial, strError))
        return false;
    m_grant.reset();
    return true;
}

// A void that fails leaves the number allocated to this chip: never given to another.
void CBoardSerial::Release()
{
    if (!m_grant)
        return;
    std::string strIgnored;
    if (!m_grant->bReused)
        m_pSource->Void(m_pRequest->strProduct, m_grant->nSerial, strIgnored);
    m_grant.reset();
}
