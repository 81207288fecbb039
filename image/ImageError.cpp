#include "image/ImageError.h"

#include <cstdio>

namespace
{
const char* Reason(EImageError eCode)
{
    switch (eCode) {
    case EImageError::None: return "";
    case EImageError::BadRecordStart: return "레코드 시작 문자 오류";
    case EImageError::NotText: return "텍스트가 아닌 바이트";
    case EImageError::BadHexDigit: return "16진수가 아닌 문자";
    case EImageError::BadRecordLength: return "레코드 길이 오류";
    case EImageError::BadChecksum: return "체크섬 오류";
    case EImageError::BadRecordType: return "알 수 없는 레코드";
    case EImageError::BadRecordCount: return "레코드 개수 오류";
    case EImageError::MissingEnd: return "끝 레코드가 없습니다";
    case EImageError::DataAfterEnd: return "끝 레코드 뒤에 내용이 있습니다";
    case EImageError::Overlap: return "같은 주소에 다른 데이터";
    case EImageError::AddressOverflow: return "주소가 4GB 를 넘습니다";
    case EImageError::TooLarge: return "주소 범위가 너무 넓습니다";
    case EImageError::NoData: return "데이터가 없습니다";
    }
    return "";
}
}

std::string CImageError::Text() const
{
    if (eCode == EImageError::None)
        return "";
    char szText[160];
    if (eCode == EImageError::Overlap || eCode == EImageError::AddressOverflow)
        std::snprintf(szText, sizeof szText, "%s 파일 오류 (%u행, 0x%08X): %s!", pszFormat, nLine, nAddress,
                      Reason(eCode));
    else if (nLine)
        std::snprintf(szText, sizeof szText, "%s 파일 오류 (%u행): %s!", pszFormat, nLine, Reason(eCode));
    else
        std::snprintf(szText, sizeof szText, "%s 파일 오류: %s!", pszFormat, Reason(eCode));
    return szText;
}
