// The simulated chip's Cortex-M core for a program that Go starts in RAM
// (the RAM loader): the program runs in libunicorn against models of the
// clock unit, USART1, GPIOA, the independent watchdog's key register and the
// flash controller, over the chip's own flash. It runs until it polls an
// empty USART, then waits for the host's next byte.
// It keeps its own time, from Go on: its code at about one cycle per two
// bytes of Thumb code, a flash operation's datasheet time while the
// controller stays busy (a status poll skips ahead to the end, or to the
// next byte the line brings meanwhile; flash accesses stall until then),
// and a byte from the line is there from when it arrives. What it sends
// leaves no earlier than it wrote it, and it hears the line all along. With
// the line's timing it keeps to the host's time where that matters: once an
// answer has reached the host, a flash wait with nothing more on the line
// goes on only as far as the host's time has come (Resume) or until the
// host's next bytes come, so that bytes the host sends meanwhile are taken
// during the wait, as on the silicon, not after it. A bus error or an
// instruction the core cannot run stops it for good, as a hard fault with no
// handler would; a program that never polls again within the budget is
// taken to hang. The F1, F4, L4, G0 and H7 families are modelled.
#pragma once

#include "sim/ClockUnitFactory.h"
#include "sim/CoreKind.h"
#include "sim/FlashControllerFactory.h"
#include "sim/GoTarget.h"
#include "sim/UsartModelFactory.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct uc_struct;

struct CCoreConfig
{
    std::vector<bool> protectedPages;           // per page or sector: write protected
    uint64_t nInstructionBudget = 20000000;     // per byte: beyond it the program hangs
    uint32_t nHangAfterBytes = 0;               // a fault: the program hangs after so many bytes; 0: never
};

class CLoaderMachine : public CGoTarget
{
public:
    explicit CLoaderMachine(CCoreConfig config = {});
    ~CLoaderMachine() override;
    CLoaderMachine(const CLoaderMachine&) = delete;
    CLoaderMachine& operator=(const CLoaderMachine&) = delete;

    void Start(CBootloader& chip, uint32_t nAddress, CChipReply& reply, int64_t nAtNanos) override;
    CChipReply Receive(uint8_t nByte, int64_t nArrivalNanos) override;
    CChipReply ReceiveMany(std::span<const uint8_t> bytes, std::span<const int64_t> arrivals) override;
    bool IsRunning() const override { return m_pUc != nullptr && m_strFault.empty(); }
    std::optional<int64_t> WakeAt() const override;
    CChipReply Resume(int64_t nNowNanos) override;
    void Stop() override;

    // The rate the host's port is at: a byte at another rate arrives broken.
    void SetHostBaud(uint32_t nBaud) { m_nHostBaud = nBaud; }
    // Or where to ask for it at each byte (the pseudo-terminal's setting).
    void SetHostBaudSource(std::function<uint32_t()> source) { m_hostBaud = std::move(source); }

    // Why the program stopped; empty while it runs (or before Go).
    const std::string& Fault() const { return m_strFault; }
    bool WasStarted() const { return m_bStarted; }
    uint32_t LineBaud() const { return m_pUsart ? m_pUsart->Baud() : 0; }
    uint32_t SysClockHz() const { return m_pClock ? m_pClock->SysClockHz() : 0; }
    uint64_t WatchdogFeeds() const { return m_nWatchdogFeeds; }
    uint64_t BrokenBytes() const { return m_pUsart ? m_pUsart->BrokenBytes() : 0; }
    // What the program did that the silicon would not allow without stopping it.
    std::vector<std::string> Violations() const;

private:
    struct CRegion { uint32_t nBase; uint32_t nSize; };

    void Run(CChipReply& reply);
    bool FlashBusy() const { return m_nNowPicos < m_nFlashBusyUntil; }
    // A poll of the flash's status while it works: the time skips to its end,
    // or to the next byte the line brings before it.
    void SkipFlashWait();
    void FlashStarted();
    void Halt(const std::string& strWhy);
    bool PinsReady() const;
    int64_t CyclePicos() const;
    uint32_t PeripheralRead(uint32_t nAddress);
    void PeripheralWrite(uint32_t nAddress, uint32_t nValue);
    static uint64_t OnPeripheralRead(uc_struct* pUc, uint64_t nOffset, unsigned nSize, void* pThis);
    static void OnPeripheralWrite(uc_struct* pUc, uint64_t nOffset, unsigned nSize, uint64_t nValue, void* pThis);
    // H7: a range of registers mapped on its own, outside the peripherals' one.
    struct CWindow { CLoaderMachine* pSelf; uint32_t nBase; };
    void MapWindow(uint32_t nBase, uint32_t nSize);
    static uint64_t OnWindowRead(uc_struct* pUc, uint64_t nOffset, unsigned nSize, void* pWindow);
    static void OnWindowWrite(uc_struct* pUc, uint64_t nOffset, unsigned nSize, uint64_t nValue, void* pWindow);
    static uint64_t OnGpioRead(uc_struct* pUc, uint64_t nOffset, unsigned nSize, void* pThis);
    static void OnGpioWrite(uc_struct* pUc, uint64_t nOffset, unsigned nSize, uint64_t nValue, void* pThis);
    static uint64_t OnFlashRead(uc_struct* pUc, uint64_t nOffset, unsigned nSize, void* pThis);
    static void OnFlashWrite(uc_struct* pUc, uint64_t nOffset, unsigned nSize, uint64_t nValue, void* pThis);
    static void OnBlock(uc_struct* pUc, uint64_t nAddress, uint32_t nSize, void* pThis);

    CCoreConfig m_config;
    CBootloader* m_pChip = nullptr;
    ECoreKind m_eKind = ECoreKind::F1;
    uc_struct* m_pUc = nullptr;
    std::unique_ptr<CClockUnit> m_pClock;
    std::unique_ptr<CUsartModel> m_pUsart;
    std::unique_ptr<CFlashController> m_pFlash;
    std::map<uint32_t, uint32_t> m_gpioa;       // offset -> register
    std::map<uint32_t, uint32_t> m_others;      // registers no model needs: read back as written
    std::vector<std::unique_ptr<CWindow>> m_windows;
    uint32_t m_nHostBaud = 115200;
    std::function<uint32_t()> m_hostBaud;
    bool m_bStarted = false;
    bool m_bIdle = false;
    uint64_t m_nBudgetLeft = 0;         // code bytes the run may still execute
    int m_nEmptyPolls = 0;
    uint64_t m_nCodeSincePoll = 0;
    int64_t m_nCyclePicos = 1000000;    // a cycle of the system clock      // code bytes run since the USART's status was last read
    uint64_t m_nWatchdogFeeds = 0;
    uint64_t m_nBytesIn = 0;
    int64_t m_nNowPicos = 0;            // the core's time (the monotonic clock's with the line's timing)
    int64_t m_nFlashBusyUntil = 0;      // the controller works until then
    int64_t m_nFlashBusyNanos = 0;      // of the controller, already counted
    std::vector<int64_t> m_sentAt;      // when each byte of what goes out next was written
    int64_t m_nFirstEmptyPollPicos = 0; // the first of the polls in a row that found the line empty
    bool m_bPaced = false;              // with the line's timing: kept to the host's time
    int64_t m_nAnswerDuePicos = 0;      // when the last byte sent reaches the host
    int64_t m_nHorizonPicos = INT64_MAX;// a flash wait with nothing on the line stops here
    bool m_bPaused = false;             // stopped at the horizon
    std::vector<std::string> m_violations;
    std::string m_strFault;
};
