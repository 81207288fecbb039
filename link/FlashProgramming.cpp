// Puts the loaded image into the flash: sync, global erase, write in blocks
// of at most 256 bytes, read back and compare, readout protection, go.
#include "job/DownloadJob.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint8_t CMD_ERASE = 0x43;
constexpr uint8_t ERASE_ALL = 0xFF;
constexpr uint8_t CMD_WRITE_MEMORY = 0x31;
constexpr uint8_t CMD_READ_MEMORY = 0x11;
constexpr uint8_t CMD_READOUT_PROTECT = 0x82;
constexpr uint8_t CMD_GO = 0x21;
constexpr uint32_t BLOCK_SIZE = 256;
constexpr uint32_t FRAME_SIZE = BLOCK_SIZE + 2;     // length byte, data, checksum

bool Fail(CDownloadJob& job, const char* pszText)
{
    job.ReportFailure(pszText);
    return false;
}

// The address, most significant byte first, and its checksum.
bool SendAddress(CDownloadJob& job, uint32_t nAddress)
{
    uint8_t frame[5] = {
        static_cast<uint8_t>(nAddress >> 24),
        static_cast<uint8_t>(nAddress >> 16),
        static_cast<uint8_t>(nAddress >> 8),
        static_cast<uint8_t>(nAddress),
    };
    return job.SendFrame(frame, 4);
}

// A command, or any single byte, with its complement.
bool SendByte(CDownloadJob& job, uint8_t nByte)
{
    uint8_t frame[2] = {nByte};
    return job.SendFrame(frame, 1);
}

uint32_t BlockLength(uint32_t nImageLen, uint32_t nDone)
{
    return std::min(nImageLen - nDone, BLOCK_SIZE);
}
}

bool CDownloadJob::Program()
{
    SetProgressRange();
    ShowText(m_nStatusId, "연결중...");
    if (!Synchronise() || !EraseFlash() || !WritePass())
        return false;
    if (m_bVerify && !VerifyPass())
        return false;
    ShowText(m_nStatusId, "다운로드 완료!");
    if (m_bProtect && !ProtectFlash())
        return false;
    if (m_bRunTarget)
        StartTarget();
    return true;
}

bool CDownloadJob::EraseFlash()
{
    if (!SendByte(*this, CMD_ERASE))
        return Fail(*this, "지우기 실패!");
    ShowText(m_nStatusId, "지우는 중...");
    // Acknowledged only once the whole flash is erased.
    if (!SendByte(*this, ERASE_ALL))
        return Fail(*this, "지우기 실패!");
    ShowText(m_nStatusId, "지우기 OK!");
    ShowText(m_nStatusId, "다운로드 중...");
    return true;
}

bool CDownloadJob::WritePass()
{
    uint8_t frame[FRAME_SIZE];
    for (uint32_t nDone = 0; nDone < m_nImageLen;) {
        // A refusal on the very first block means the flash is read-protected.
        if (!SendByte(*this, CMD_WRITE_MEMORY))
            return Fail(*this, nDone == 0 ? "디바이스가 잠겨 있습니다!" : "다운로드 오류!");
        if (!SendAddress(*this, FLASH_START + nDone))
            return Fail(*this, "체크섬 오류!");
        uint32_t nLen = BlockLength(m_nImageLen, nDone);
        frame[0] = static_cast<uint8_t>(nLen - 1);
        std::memcpy(frame + 1, m_pImage.get() + nDone, nLen);
        if (!SendFrame(frame, nLen + 1))
            return Fail(*this, "다운로드 오류!");
        nDone += nLen;
        ShowBlockDone(nDone);
    }
    return true;
}

bool CDownloadJob::VerifyPass()
{
    ShowText(m_nStatusId, "검사 중...");
    uint8_t received[BLOCK_SIZE];
    for (uint32_t nDone = 0; nDone < m_nImageLen;) {
        if (!SendByte(*this, CMD_READ_MEMORY))
            return Fail(*this, "읽기 오류!");
        if (!SendAddress(*this, FLASH_START + nDone))
            return Fail(*this, "읽기 체크섬 오류!");
        uint32_t nLen = BlockLength(m_nImageLen, nDone);
        if (!SendByte(*this, static_cast<uint8_t>(nLen - 1)))
            return Fail(*this, "읽기 사이즈 오류!");
        // Only a whole block is compared: the rest of a short one would be
        // left over from the block before.
        if (Link().Read(received, nLen) != static_cast<int>(nLen))
            return Fail(*this, "읽기 데이터 오류!");
        if (std::memcmp(received, m_pImage.get() + nDone, nLen) != 0)
            return Fail(*this, "비교 오류!");
        nDone += nLen;
        ShowBlockDone(nDone);
    }
    return true;
}

void CDownloadJob::ShowBlockDone(uint32_t nDone)
{
    // nDone <= 0x200000, so the product fits in 32 bits.
    SetProgressPos(nDone * 100 / m_nImageLen);
    ShowElapsedSeconds();
}

bool CDownloadJob::ProtectFlash()
{
    ShowText(m_nStatusId, "프로텍션 중...");
    if (!SendByte(*this, CMD_READOUT_PROTECT))
        return Fail(*this, "프로텍션 명령 오류!");
    // The second acknowledge follows the first with no purge between them.
    uint8_t nReply = 0;
    if (Link().Read(&nReply, 1) != 1)
        return Fail(*this, "프로텍션 응답 오류!");
    if (nReply != ACK)
        return Fail(*this, "프로텍션 실행 오류!");
    return true;
}

// Starting the program never fails the download: its texts are replaced at
// once and nothing beeps.
void CDownloadJob::StartTarget()
{
    if (!SendByte(*this, CMD_GO))
        ShowText(m_nStatusId, "MCU 실행 실패!");
    if (!SendAddress(*this, FLASH_START))
        ShowText(m_nStatusId, "MCU 실행 실패2!");
    ShowText(m_nStatusId, "MCU 실행...");
}
