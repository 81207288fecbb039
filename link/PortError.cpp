#include "link/PortError.h"

const char* PortErrorName(EPortError eKind)
{
    switch (eKind) {
    case EPortError::None: return "";
    case EPortError::Missing: return "missing";
    case EPortError::Permission: return "permission";
    case EPortError::Busy: return "busy";
    case EPortError::Other: return "other";
    }
    return "other";
}

std::string DescribePortError(const CPortError& error)
{
    const std::string& strDevice = error.strDevice;
    switch (error.eKind) {
    case EPortError::None:
        return "";
    case EPortError::Missing:
        return strDevice + " 장치가 없습니다 (연결 또는 포트 이름을 확인하십시오)";
    case EPortError::Permission:
        if (error.strDetail.empty())
            return strDevice + " 장치를 열 권한이 없습니다";
        // Membership takes effect at the next login.
        return strDevice + " 장치를 열 권한이 없습니다: " + error.strDetail +
               " 그룹에 가입하고 다시 로그인하십시오 (sudo usermod -aG " + error.strDetail + " $USER)";
    case EPortError::Busy:
        if (error.strDetail.empty())
            return strDevice + " 장치를 다른 프로그램이 사용 중입니다";
        return strDevice + " 장치를 다른 프로그램이 사용 중입니다: " + error.strDetail;
    case EPortError::Other:
        return strDevice + " 장치를 열 수 없습니다: " + error.strDetail;
    }
    return "";
}
