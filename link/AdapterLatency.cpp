#include "link/AdapterLatency.h"

std::string SlowAdapterNote(uint32_t nLatencyMs, const std::string& strDevice)
{
    const std::string strDelay = "어댑터 지연 " + std::to_string(nLatencyMs) + " ms: 느립니다. ";
#ifdef _WIN32
    (void)strDevice;
    return strDelay + "장치 관리자 > 포트 설정 > 고급 > 지연 타이머를 1 ms로 낮추세요.";
#else
    const size_t nSlash = strDevice.rfind('/');
    const std::string strName = nSlash == std::string::npos ? strDevice : strDevice.substr(nSlash + 1);
    return strDelay + "1 ms로 낮추세요: echo 1 | sudo tee /sys/bus/usb-serial/devices/" + strName + "/latency_timer";
#endif
}
