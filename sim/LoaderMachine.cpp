#include "sim/LoaderMachine.h"

#include "base/HexText.h"

#include "sim/Bootloader.h"

#include <unicorn/unicorn.h>

#include <algorithm>

namespace
{
constexpr uint32_t PERIPH_BASE = 0x40000000;
constexpr uint32_t PERIPH_SIZE = 0x30000;
constexpr uint32_t BLOCK = 0x400;
constexpr uint32_t IWDG = 0x40003000;
// A loop that waits for the line runs less code than this between two
// polls of the USART; a program that polls in the midst of work (unpacking,
// say) runs more, and is not waiting.
constexpr uint64_t WAIT_LOOP_CODE_BYTES = 160;
// How far past the host's time a flash wait may go (the host is that late to
// react at the least), and how much further each wake-up lets it go.
constexpr int64_t LOOKAHEAD_PICOS = 300000000;
constexpr int64_t QUANTUM_PICOS = 500000000;
// Reacting to an answer, the host's first byte arrives no sooner than the
// answer's last byte, give or take the rounding of the two ends' rates.
constexpr int64_t REACTION_SLACK_PICOS = 20000000;
// Bytes written further apart than this are separate answers.
constexpr int64_t SEND_GAP_NANOS = 20000;

struct CAddresses { uint32_t nRcc, nFlash, nGpioa, nUsart; };
constexpr uint32_t PWR_CR1 = 0x40007000;    // L4, G0 (RM0394 5.4.1, RM0444 4.4.1)
// H7 (RM0433 2.3): IWDG1, RCC and GPIOA in the D3 domain's range, the flash
// registers on the D1 domain's AHB, USART1 on APB2 as on the F4.
constexpr uint32_t H7_IWDG1 = 0x58004800;
constexpr uint32_t H7_D3_BASE = 0x58000000, H7_D3_SIZE = 0x20000;
constexpr uint32_t H7_RCC_PAGE = 0x58024000;
constexpr uint32_t H7_FLASH_REGS = 0x52002000;

// RM0008 3.3, RM0090 2.3, RM0394 2.2.2 and RM0444 2.2: the memory maps of
// the F1, F4, L4 and G0 peripherals (the L4's GPIOA on AHB2, the G0's on its
// IOPORT bus, outside the others' range).
CAddresses AddressesOf(ECoreKind eKind)
{
    if (eKind == ECoreKind::F1)
        return {0x40021000, 0x40022000, 0x40010800, 0x40013800};
    if (eKind == ECoreKind::L4)
        return {0x40021000, 0x40022000, 0x48000000, 0x40013800};
    if (eKind == ECoreKind::G0)
        return {0x40021000, 0x40022000, 0x50000000, 0x40013800};
    if (eKind == ECoreKind::H7)
        return {0x58024400, H7_FLASH_REGS, 0x58020000, 0x40011000};
    return {0x40023800, 0x40023C00, 0x40020000, 0x40011000};
}

uint32_t RoundUp4K(uint32_t n)
{
    return (n + 0xFFF) & ~0xFFFu;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t nAt)
{
    return bytes[nAt] | bytes[nAt + 1] << 8 | bytes[nAt + 2] << 16 | static_cast<uint32_t>(bytes[nAt + 3]) << 24;
}

}

#if defined(__SANITIZE_ADDRESS__)
// libunicorn 2.0.1 keeps the bitmap it builds when a program writes into a
// page of its own translated code (tb_invalidate_phys_page_fast) past
// uc_close; the loader's stack shares its pages. Not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libunicorn.so\n";
}
#endif

CLoaderMachine::CLoaderMachine(CCoreConfig config) : m_config(std::move(config))
{
    // The emulator's first engine in a process costs some 20 ms (its
    // translator set up, its buffers touched); at Go that would hold the
    // chip's ACK back that long, which no chip does. Paid here, up front.
    uc_engine* pUc = nullptr;
    if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &pUc) == UC_ERR_OK) {
        uc_mem_map(pUc, SIM_RAM_BASE, 0x1000, UC_PROT_ALL);
        uc_close(pUc);
    }
}

CLoaderMachine::~CLoaderMachine()
{
    Stop();
}

void CLoaderMachine::Stop()
{
    if (m_pUc)
        uc_close(m_pUc);
    m_pUc = nullptr;
}

void CLoaderMachine::Halt(const std::string& strWhy)
{
    if (m_strFault.empty())
        m_strFault = strWhy;
    uc_emu_stop(m_pUc);
}

void CLoaderMachine::Start(CBootloader& chip, uint32_t nAddress, CChipReply& reply, int64_t nAtNanos)
{
    std::optional<ECoreKind> eKind = CoreKindOf(*chip.Config().pFamily);
    if (!eKind)
        return;
    Stop();
    m_pChip = &chip;
    m_eKind = *eKind;
    m_bStarted = true;
    m_strFault.clear();
    m_nBytesIn = 0;
    m_pClock = MakeClockUnit(m_eKind);
    m_nCyclePicos = CyclePicos();
    m_pUsart = MakeUsartModel(m_eKind, *m_pClock, [this] { return PinsReady(); });
    m_pFlash = MakeFlashController(m_eKind, *chip.Config().pFamily, chip.FlashCells(), m_config.protectedPages);
    m_gpioa.clear();
    if (m_eKind == ECoreKind::F1)
        m_gpioa = {{0x00, 0x44444444}, {0x04, 0x44444444}};
    else if (m_eKind == ECoreKind::L4)
        m_gpioa = {{0x00, 0xABFFFFFF}, {0x24, 0}};     // RM0394 8.5.1: analog mode but for the debug pins
    else if (m_eKind == ECoreKind::G0)
        m_gpioa = {{0x00, 0xEBFFFFFF}, {0x24, 0}};     // RM0444 7.4.1
    else if (m_eKind == ECoreKind::H7)
        m_gpioa = {{0x00, 0xABFFFFFF}, {0x24, 0}};     // as the L4's (RM0433's reset value not at hand)
    else
        m_gpioa = {{0x00, 0xA8000000}, {0x24, 0}};
    m_others.clear();

    uc_engine* pUc = nullptr;
    if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &pUc) != UC_ERR_OK) {
        m_strFault = "the core emulator did not start";
        return;
    }
    m_pUc = pUc;
    uc_ctl_set_cpu_model(pUc, m_eKind == ECoreKind::F1   ? UC_CPU_ARM_CORTEX_M3
                              : m_eKind == ECoreKind::G0 ? UC_CPU_ARM_CORTEX_M0
                              : m_eKind == ECoreKind::H7 ? UC_CPU_ARM_CORTEX_M7
                                                         : UC_CPU_ARM_CORTEX_M4);

    const std::vector<uint8_t>& ram = chip.Ram();
    uc_mem_map(pUc, SIM_RAM_BASE, RoundUp4K(static_cast<uint32_t>(ram.size())), UC_PROT_ALL);
    uc_mem_write(pUc, SIM_RAM_BASE, ram.data(), ram.size());
    uint32_t nFlashSize = chip.Flash().Size();
    uc_mmio_map(pUc, SIM_FLASH_BASE, RoundUp4K(nFlashSize), &CLoaderMachine::OnFlashRead, this,
                &CLoaderMachine::OnFlashWrite, this);
    uc_mmio_map(pUc, PERIPH_BASE, PERIPH_SIZE, &CLoaderMachine::OnPeripheralRead, this,
                &CLoaderMachine::OnPeripheralWrite, this);
    uint32_t nGpioa = AddressesOf(m_eKind).nGpioa;
    if (nGpioa >= PERIPH_BASE + PERIPH_SIZE)
        uc_mmio_map(pUc, nGpioa, 0x1000, &CLoaderMachine::OnGpioRead, this, &CLoaderMachine::OnGpioWrite, this);
    m_windows.clear();
    if (m_eKind == ECoreKind::H7) {
        MapWindow(H7_D3_BASE, H7_D3_SIZE);
        MapWindow(H7_RCC_PAGE, 0x1000);
        MapWindow(H7_FLASH_REGS, 0x1000);
    }
    // The system memory page that holds the flash size register and the unique ID.
    const CChipFamily& family = *chip.Config().pFamily;
    uint32_t nSignature = family.nFlashSizeAddress & ~0xFFFu;
    std::vector<uint8_t> signature(0x1000, 0xFF);
    uint32_t nKiB = nFlashSize / 1024;
    signature[family.nFlashSizeAddress - nSignature] = static_cast<uint8_t>(nKiB);
    signature[family.nFlashSizeAddress - nSignature + 1] = static_cast<uint8_t>(nKiB >> 8);
    if (family.nUidAddress >= nSignature && family.nUidAddress + 12 <= nSignature + 0x1000)
        std::copy(chip.Config().uid.begin(), chip.Config().uid.end(), signature.begin() + (family.nUidAddress - nSignature));
    uc_mem_map(pUc, nSignature, 0x1000, UC_PROT_READ);
    uc_mem_write(pUc, nSignature, signature.data(), signature.size());
    uc_hook hook;
    uc_hook_add(pUc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&CLoaderMachine::OnBlock), this, 1, 0);

    // Go: the stack pointer from the first word, the entry from the second (AN3155, Go command).
    size_t nAt = nAddress - SIM_RAM_BASE;
    uint32_t nSp = Word(ram, nAt), nEntry = Word(ram, nAt + 4);
    if (!(nEntry & 1)) {
        m_strFault = "entry " + HexWord(nEntry) + " is not Thumb code (INVSTATE)";
        return;
    }
    uc_reg_write(pUc, UC_ARM_REG_SP, &nSp);
    uint32_t nPc = nEntry & ~1u;
    uc_reg_write(pUc, UC_ARM_REG_PC, &nPc);
    m_nFlashBusyNanos = 0;
    m_nFlashBusyUntil = 0;
    m_sentAt.clear();
    m_nNowPicos = std::max<int64_t>(nAtNanos, 0) * 1000;
    m_bPaced = nAtNanos >= 0;
    m_nAnswerDuePicos = 0;
    m_nHorizonPicos = INT64_MAX;
    m_bPaused = false;
    Run(reply);
}

std::optional<int64_t> CLoaderMachine::WakeAt() const
{
    if (!m_bPaused || !IsRunning())
        return std::nullopt;
    return (std::max(m_nNowPicos, m_nHorizonPicos) - LOOKAHEAD_PICOS + QUANTUM_PICOS) / 1000;
}

CChipReply CLoaderMachine::Resume(int64_t nNowNanos)
{
    CChipReply reply;
    if (!IsRunning() || !m_bPaused)
        return reply;
    m_bPaused = false;
    m_nHorizonPicos = std::max(m_nHorizonPicos, nNowNanos * 1000 + LOOKAHEAD_PICOS);
    Run(reply);
    return reply;
}

CChipReply CLoaderMachine::Receive(uint8_t nByte, int64_t nArrivalNanos)
{
    return ReceiveMany({&nByte, 1}, {&nArrivalNanos, 1});
}

CChipReply CLoaderMachine::ReceiveMany(std::span<const uint8_t> bytes, std::span<const int64_t> arrivals)
{
    if (!IsRunning())
        return {{}, true, "ignored: the loaded program stopped: " + m_strFault};
    size_t nTaken = bytes.size();
    if (m_config.nHangAfterBytes)
        nTaken = static_cast<size_t>(std::min<uint64_t>(nTaken, m_config.nHangAfterBytes - std::min<uint64_t>(m_nBytesIn, m_config.nHangAfterBytes)));
    m_nBytesIn += bytes.size();
    // Bytes sent after the last answer reached the host: what it had to say
    // to it is known, the program may run ahead until its next answer.
    if (m_bPaced && nTaken > 0 && arrivals[0] >= 0) {
        const int64_t nFirst = arrivals[0] * 1000, nLast = arrivals[nTaken - 1] * 1000;
        m_nHorizonPicos = nFirst + REACTION_SLACK_PICOS >= m_nAnswerDuePicos ? INT64_MAX : std::max(m_nHorizonPicos, nLast);
        m_bPaused = false;
    }
    CChipReply reply;
    bool bHeard = false;
    for (size_t i = 0; i < nTaken; ++i) {
        // Without the line's timing a byte is there at once.
        int64_t nArrival = arrivals[i] >= 0 ? arrivals[i] * 1000 : m_nNowPicos;
        bHeard |= m_pUsart->HostByte(bytes[i], m_hostBaud ? m_hostBaud() : m_nHostBaud, nArrival);
    }
    if (nTaken > 0 && !bHeard) {
        reply.strNote = "ignored: the loaded program's USART does not listen";
        reply.bFrameEnd = true;
        return reply;
    }
    if (nTaken > 0)
        Run(reply);
    if (m_config.nHangAfterBytes && m_nBytesIn > m_config.nHangAfterBytes) {
        m_strFault = "hung (fault plan) after " + std::to_string(m_config.nHangAfterBytes) + " bytes";
        reply.strNote += (reply.strNote.empty() ? "" : "; ") + std::string("ignored: the loaded program ") + m_strFault;
        reply.bFrameEnd = true;
    }
    return reply;
}

void CLoaderMachine::Run(CChipReply& reply)
{
    m_bIdle = false;
    m_nEmptyPolls = 0;
    uint32_t nPc = 0;
    uc_reg_read(m_pUc, UC_ARM_REG_PC, &nPc);
    // The budget is counted in the block hook: a count here would hook every instruction.
    m_nBudgetLeft = m_config.nInstructionBudget * 2;
    uc_err eErr = uc_emu_start(m_pUc, nPc | 1, 0, 0, 0);
    if (eErr != UC_ERR_OK)
        Halt(std::string("the core stopped: ") + uc_strerror(eErr) + " near " + HexWord(nPc));
    else if (!m_bIdle && m_strFault.empty())
        Halt("the program did not poll the line within " + std::to_string(m_config.nInstructionBudget) +
             " instructions");
    reply.bListening = true;
    std::vector<uint8_t> sent = m_pUsart->TakeSent();
    if (!sent.empty()) {
        reply.strNote = "loader: " + std::to_string(sent.size()) + " bytes";
        reply.bFrameEnd = true;
    }
    // Bytes written together leave together; a later answer waits for its time.
    for (size_t i = 0; i < sent.size(); ++i) {
        int64_t nAt = i < m_sentAt.size() ? m_sentAt[i] / 1000 : -1;
        if (i == 0 || nAt - reply.steps.back().nAtNanos > SEND_GAP_NANOS)
            reply.steps.push_back({CChipStep::Send, {}, 0, false, "", nAt});
        reply.steps.back().bytes.push_back(sent[i]);
    }
    m_sentAt.clear();
    if (!m_strFault.empty())
        reply.strNote += (reply.strNote.empty() ? "" : "; ") + std::string("loader stopped: ") + m_strFault;
}

void CLoaderMachine::SkipFlashWait()
{
    int64_t nUntil = m_nFlashBusyUntil;
    std::optional<int64_t> nextByte = m_pUsart->NextArrival();
    // A byte there already: the poll loop takes it first.
    if (nextByte && *nextByte <= m_nNowPicos)
        return;
    if (nextByte) {
        nUntil = std::min(nUntil, *nextByte);
    } else if (nUntil > m_nHorizonPicos) {
        // Not past what is known of the host: on from here when its time
        // has come (Resume) or its next bytes do.
        nUntil = std::max(m_nNowPicos, m_nHorizonPicos);
        m_bPaused = true;
        m_bIdle = true;
    }
    m_nNowPicos = std::max(m_nNowPicos, nUntil);
}

// The controller's datasheet time for what it just started.
void CLoaderMachine::FlashStarted()
{
    int64_t nBusy = m_pFlash->BusyNanos() - m_nFlashBusyNanos;
    m_nFlashBusyNanos = m_pFlash->BusyNanos();
    if (nBusy > 0)
        m_nFlashBusyUntil = std::max(m_nFlashBusyUntil, m_nNowPicos) + nBusy * 1000;
}

// A cycle of the core's clock (counted here once per clock change, not per block run).
int64_t CLoaderMachine::CyclePicos() const
{
    return 1000000000000 / std::max<uint32_t>(m_pClock->SysClockHz(), 1000000);
}

bool CLoaderMachine::PinsReady() const
{
    if (!m_pClock->GpioaClockOn())
        return false;
    if (m_eKind == ECoreKind::F1) {
        // PA9: an alternate function output (MODE not 00, CNF 1x); PA10: an input (MODE 00).
        uint32_t nCrh = m_gpioa.at(0x04);
        uint32_t nPa9 = nCrh >> 4 & 0xF, nPa10 = nCrh >> 8 & 0xF;
        return (nPa9 & 3) != 0 && (nPa9 & 8) != 0 && (nPa10 & 3) == 0;
    }
    // PA9 and PA10 in alternate function mode, USART1's: AF7, AF1 on the G0.
    uint32_t nModer = m_gpioa.at(0x00), nAfrh = m_gpioa.at(0x24);
    uint32_t nAf = m_eKind == ECoreKind::G0 ? 0x11 : 0x77;
    return (nModer >> 18 & 0xF) == 0xA && (nAfrh >> 4 & 0xFF) == nAf;
}

std::vector<std::string> CLoaderMachine::Violations() const
{
    std::vector<std::string> all = m_violations;
    if (m_pClock)
        all.insert(all.end(), m_pClock->Faults().begin(), m_pClock->Faults().end());
    return all;
}

uint32_t CLoaderMachine::PeripheralRead(uint32_t nAddress)
{
    CAddresses at = AddressesOf(m_eKind);
    uint32_t nBlock = nAddress & ~(BLOCK - 1), nOffset = nAddress & (BLOCK - 1);
    if (nBlock == at.nUsart) {
        if (nOffset == m_pUsart->StatusOffset()) {
            if (m_nCodeSincePoll > WAIT_LOOP_CODE_BYTES)
                m_nEmptyPolls = 0;
            m_nCodeSincePoll = 0;
        }
        // A byte on its way while nothing else goes on: the poll waits for it.
        std::optional<int64_t> nextByte = m_pUsart->NextArrival();
        const uint32_t nStatus = m_pUsart->StatusOffset();
        if (nOffset == nStatus && !FlashBusy() && nextByte && *nextByte > m_nNowPicos && m_nEmptyPolls >= 2)
            m_nNowPicos = *nextByte;
        uint32_t nValue = m_pUsart->Read(nOffset, m_nNowPicos);
        // Waiting for the line: the status read again and again with nothing
        // received and nothing sent in between (sending reads it once per byte).
        if (nOffset != nStatus || m_pUsart->HasReceived(m_nNowPicos)) {
            m_nEmptyPolls = 0;
        } else if (!FlashBusy() && !nextByte && ++m_nEmptyPolls >= 3) {
            // The polls since the first empty one were waiting, not work:
            // the next byte is taken from there.
            // Stopped where the next block starts: a stop inside a block
            // would run its first instructions again on resuming.
            m_nNowPicos = m_nFirstEmptyPollPicos;
            m_bIdle = true;
        } else if (nextByte) {
            ++m_nEmptyPolls;
        }
        if (m_nEmptyPolls == 1)
            m_nFirstEmptyPollPicos = m_nNowPicos;
        return nValue;
    }
    if (nBlock == at.nRcc)
        return m_pClock->Read(nOffset);
    if (nBlock == at.nFlash) {
        if (m_pFlash->IsStatus(nOffset) && FlashBusy()) {
            SkipFlashWait();
            if (FlashBusy())
                return m_pFlash->Read(nOffset) | m_pFlash->BusyBit();
        }
        return m_pFlash->Read(nOffset);
    }
    if (nBlock == at.nGpioa)
        return m_gpioa.count(nOffset) ? m_gpioa[nOffset] : 0;
    if ((m_eKind == ECoreKind::L4 || m_eKind == ECoreKind::G0) && nAddress == PWR_CR1)
        return m_pClock->PowerControl();
    return m_others.count(nAddress) ? m_others[nAddress] : 0;
}

void CLoaderMachine::PeripheralWrite(uint32_t nAddress, uint32_t nValue)
{
    CAddresses at = AddressesOf(m_eKind);
    uint32_t nBlock = nAddress & ~(BLOCK - 1), nOffset = nAddress & (BLOCK - 1);
    if (nBlock == at.nUsart) {
        m_nEmptyPolls = 0;
        if (nOffset == m_pUsart->TransmitOffset()) {
            m_sentAt.push_back(m_nNowPicos);
            // The host may answer this byte once it has it: a flash wait
            // goes no further than that on its own.
            if (m_bPaced && m_pUsart->Baud()) {
                m_nAnswerDuePicos = std::max(m_nAnswerDuePicos, m_nNowPicos) +
                                    int64_t{11} * 1000000000000 / m_pUsart->Baud();
                m_nHorizonPicos = m_nAnswerDuePicos + LOOKAHEAD_PICOS;
            }
        }
        m_pUsart->Write(nOffset, nValue);
    } else if (nBlock == at.nRcc) {
        m_pClock->Write(nOffset, nValue);
        m_nCyclePicos = CyclePicos();
        // Switching to a faster clock than the flash's wait states allow.
        if (m_pClock->WaitStatesNeeded() > m_pFlash->WaitStates())
            m_violations.push_back("the system clock runs at " + std::to_string(m_pClock->SysClockHz()) +
                                   " Hz with " + std::to_string(m_pFlash->WaitStates()) + " flash wait states");
    } else if (nBlock == at.nFlash) {
        if (!m_pFlash->Write(nOffset, nValue))
            Halt("bus error: " + m_pFlash->Fault());
        FlashStarted();
    } else if (nBlock == at.nGpioa) {
        if (m_pClock->GpioaClockOn())
            m_gpioa[nOffset] = nValue;
    } else if ((m_eKind == ECoreKind::L4 || m_eKind == ECoreKind::G0) && nAddress == PWR_CR1) {
        m_pClock->WritePowerControl(nValue);
    } else if (nAddress == (m_eKind == ECoreKind::H7 ? H7_IWDG1 : IWDG)) {
        if ((nValue & 0xFFFF) == 0xAAAA)
            ++m_nWatchdogFeeds;
    } else {
        m_others[nAddress] = nValue;
    }
}

uint64_t CLoaderMachine::OnPeripheralRead(uc_struct*, uint64_t nOffset, unsigned nSize, void* pThis)
{
    auto* pSelf = static_cast<CLoaderMachine*>(pThis);
    uint32_t nAddress = PERIPH_BASE + static_cast<uint32_t>(nOffset);
    uint32_t nWord = pSelf->PeripheralRead(nAddress & ~3u);
    uint32_t nShift = (nAddress & 3) * 8;
    uint64_t nMask = nSize >= 4 ? 0xFFFFFFFFull : (1ull << (8 * nSize)) - 1;
    return (nWord >> nShift) & nMask;
}

void CLoaderMachine::OnPeripheralWrite(uc_struct*, uint64_t nOffset, unsigned, uint64_t nValue, void* pThis)
{
    auto* pSelf = static_cast<CLoaderMachine*>(pThis);
    pSelf->PeripheralWrite(PERIPH_BASE + (static_cast<uint32_t>(nOffset) & ~3u), static_cast<uint32_t>(nValue));
}

void CLoaderMachine::MapWindow(uint32_t nBase, uint32_t nSize)
{
    m_windows.push_back(std::make_unique<CWindow>(CWindow{this, nBase}));
    uc_mmio_map(m_pUc, nBase, nSize, &CLoaderMachine::OnWindowRead, m_windows.back().get(),
                &CLoaderMachine::OnWindowWrite, m_windows.back().get());
}

uint64_t CLoaderMachine::OnWindowRead(uc_struct*, uint64_t nOffset, unsigned nSize, void* pWindow)
{
    auto* pAt = static_cast<CWindow*>(pWindow);
    uint32_t nAddress = pAt->nBase + static_cast<uint32_t>(nOffset);
    uint32_t nWord = pAt->pSelf->PeripheralRead(nAddress & ~3u);
    uint64_t nMask = nSize >= 4 ? 0xFFFFFFFFull : (1ull << (8 * nSize)) - 1;
    return (nWord >> ((nAddress & 3) * 8)) & nMask;
}

void CLoaderMachine::OnWindowWrite(uc_struct*, uint64_t nOffset, unsigned, uint64_t nValue, void* pWindow)
{
    auto* pAt = static_cast<CWindow*>(pWindow);
    pAt->pSelf->PeripheralWrite((pAt->nBase + static_cast<uint32_t>(nOffset)) & ~3u, static_cast<uint32_t>(nValue));
}

uint64_t CLoaderMachine::OnGpioRead(uc_struct*, uint64_t nOffset, unsigned nSize, void* pThis)
{
    auto* pSelf = static_cast<CLoaderMachine*>(pThis);
    uint32_t nAddress = AddressesOf(pSelf->m_eKind).nGpioa + static_cast<uint32_t>(nOffset);
    uint32_t nWord = pSelf->PeripheralRead(nAddress & ~3u);
    uint64_t nMask = nSize >= 4 ? 0xFFFFFFFFull : (1ull << (8 * nSize)) - 1;
    return (nWord >> ((nAddress & 3) * 8)) & nMask;
}

void CLoaderMachine::OnGpioWrite(uc_struct*, uint64_t nOffset, unsigned, uint64_t nValue, void* pThis)
{
    auto* pSelf = static_cast<CLoaderMachine*>(pThis);
    uint32_t nAddress = AddressesOf(pSelf->m_eKind).nGpioa + static_cast<uint32_t>(nOffset);
    pSelf->PeripheralWrite(nAddress & ~3u, static_cast<uint32_t>(nValue));
}

uint64_t CLoaderMachine::OnFlashRead(uc_struct*, uint64_t nOffset, unsigned nSize, void* pThis)
{
    auto* pSelf = static_cast<CLoaderMachine*>(pThis);
    // A read while the controller works stalls the bus until it is done.
    pSelf->m_nNowPicos = std::max(pSelf->m_nNowPicos, pSelf->m_nFlashBusyUntil);
    const CFlashMemory& flash = pSelf->m_pChip->Flash();
    uint64_t nValue = 0;
    for (unsigned i = 0; i < nSize; ++i)
        if (nOffset + i < flash.Size())
            nValue |= uint64_t{flash.Data()[nOffset + i]} << (8 * i);
    return nValue;
}

void CLoaderMachine::OnFlashWrite(uc_struct*, uint64_t nOffset, unsigned nSize, uint64_t nValue, void* pThis)
{
    auto* pSelf = static_cast<CLoaderMachine*>(pThis);
    pSelf->m_nNowPicos = std::max(pSelf->m_nNowPicos, pSelf->m_nFlashBusyUntil);
    pSelf->m_nEmptyPolls = 0;
    if (!pSelf->m_pFlash->Program(static_cast<uint32_t>(nOffset), nSize, static_cast<uint32_t>(nValue)))
        pSelf->Halt("bus error: " + pSelf->m_pFlash->Fault());
    pSelf->FlashStarted();
}

void CLoaderMachine::OnBlock(uc_struct*, uint64_t, uint32_t nSize, void* pThis)
{
    // About one cycle per two bytes of code.
    auto* pSelf = static_cast<CLoaderMachine*>(pThis);
    if (pSelf->m_bIdle) {
        uc_emu_stop(pSelf->m_pUc);
        return;
    }
    pSelf->m_nCodeSincePoll += nSize;
    pSelf->m_nNowPicos += int64_t{nSize / 2} * pSelf->m_nCyclePicos;
    if (pSelf->m_nBudgetLeft <= nSize)
        uc_emu_stop(pSelf->m_pUc);
    else
        pSelf->m_nBudgetLeft -= nSize;
}
