/* The RAM loader: started by the bootloader's Go, it takes over the chip's
 * clock, pins and USART1 and programs the flash at the rate the host agrees
 * with it (the link is described in base/LoaderFrame.h). It polls: no
 * interrupt is enabled, so the vector table is just the stack pointer and
 * entry words Go reads. Built once per family group (LOADER_FAMILY).
 *
 * Registers and sequences: F1 from RM0008 (7.3 RCC registers, 9.2 GPIO
 * configuration, 27.6 USART registers) and PM0075 (2.3 flash program and
 * erase, 3 flash registers); F4 from RM0090 (3.5 erase and program
 * operations, 3.9 flash registers, 6.3 RCC registers, 8.4 GPIO registers,
 * 30.6 USART registers); L4 (L43x/44x) from RM0394 (3.3.3 read access
 * latency, 3.3.5-3.3.7 erase and program sequences, 3.7 flash registers,
 * 5.4 PWR registers, 6.4 RCC registers, 8.5 GPIO registers, 38.8 USART
 * registers); G0 (G0B1/C1) from RM0444 (3.3.4 read access latency, 3.3.6-
 * 3.3.8 erase and program sequences, 3.7 flash registers, 4.4 PWR
 * registers, 5.4 RCC registers, 7.4 GPIO registers, 33.8 USART registers);
 * H7 (H743/753) from RM0433 (4.3 flash programming and erase, 4.9 flash
 * registers, 8.7 RCC registers, 11.4 GPIO registers, 48.8 USART registers).
 * The L4's, G0's and H7's register addresses and bits were checked against
 * ST's device headers (the H7's bases: RCC 0x58024400, GPIOA 0x58020000,
 * IWDG1 0x58004800, USART1 0x40011000, FLASH 0x52002000; its FLASH_CR, SR
 * and CCR bits, RCC_AHB4ENR 0xE0, RCC_APB2ENR 0xF0, RCC_D2CFGR's D2PPRE2 at
 * bit 8, RCC_D2CCIP2R 0x54 with USART16SEL at bit 3, RCC_CR's HSIDIV at bit
 * 3 and HSIDIVF at bit 5); the manuals' own text was not at hand, so their
 * section numbers above are unchecked. RM0433's PGSERR rules (a write
 * without PG, or with INCERR left uncleared) were found quoted from its
 * section 4.7.3. */
#include "base/LoaderFrame.h"
#include "loader/unpack.h"

#include <stdint.h>

#ifndef LOADER_KEY1
#define LOADER_KEY1 0x45670123u
#endif
#ifndef LOADER_KEY2
#define LOADER_KEY2 0xCDEF89ABu
#endif

#define REG(a) (*(volatile uint32_t *)(a))

#if LOADER_FAMILY == LOADER_FAMILY_F1
#define RCC_CR REG(0x40021000)
#define RCC_CFGR REG(0x40021004)
#define RCC_APB2ENR REG(0x40021018)
#define GPIOA_CRH REG(0x40010804)
#define FLASH_BASE_ 0x40022000u
#define USART_BASE 0x40013800u
#define CLOCK_HZ 64000000u
#define FLASH_SIZE_KIB (*(volatile uint16_t *)0x1FFFF7E0)
#define SR_BSY 0x1u
#define SR_ERRORS 0x14u             /* PGERR, WRPRTERR */
#define SR_EOP 0x20u
#define CR_PG 0x1u
#define CR_ERASE 0x2u               /* PER */
#define CR_MASS 0x4u                /* MER */
#define CR_STRT 0x40u
#define CR_LOCK 0x80u
#elif LOADER_FAMILY == LOADER_FAMILY_F4
#define RCC_CR REG(0x40023800)
#define RCC_PLLCFGR REG(0x40023804)
#define RCC_CFGR REG(0x40023808)
#define RCC_AHB1ENR REG(0x40023830)
#define RCC_APB2ENR REG(0x40023844)
#define GPIOA_MODER REG(0x40020000)
#define GPIOA_AFRH REG(0x40020024)
#define FLASH_BASE_ 0x40023C00u
#define USART_BASE 0x40011000u
#define CLOCK_HZ 84000000u
#define FLASH_SIZE_KIB (*(volatile uint16_t *)0x1FFF7A22)
#define SR_BSY 0x10000u
#define SR_ERRORS 0xF2u             /* OPERR, WRPERR, PGAERR, PGPERR, PGSERR */
#define SR_EOP 0x1u
#define CR_PG 0x1u
#define CR_ERASE 0x2u               /* SER */
#define CR_MASS 0x4u                /* MER */
#define CR_PSIZE_X32 0x200u
#define CR_STRT 0x10000u
#define CR_LOCK 0x80000000u
#elif LOADER_FAMILY == LOADER_FAMILY_L4
#define RCC_CR REG(0x40021000)
#define RCC_CFGR REG(0x40021008)
#define RCC_PLLCFGR REG(0x4002100C)
#define RCC_AHB2ENR REG(0x4002104C)
#define RCC_APB1ENR1 REG(0x40021058)
#define RCC_APB2ENR REG(0x40021060)
#define PWR_CR1 REG(0x40007000)
#define PWR_SR2 REG(0x40007014)
#define GPIOA_MODER REG(0x48000000)
#define GPIOA_AFRH REG(0x48000024)
#define FLASH_BASE_ 0x40022000u
#define USART_BASE 0x40013800u
#define CLOCK_HZ 72000000u
#define FLASH_SIZE_KIB (*(volatile uint16_t *)0x1FFF75E0)
#define SR_BSY 0x10000u
#define CR_MASS 0x4u                /* MER1 */
#elif LOADER_FAMILY == LOADER_FAMILY_G0
#define RCC_CR REG(0x40021000)
#define RCC_CFGR REG(0x40021008)
#define RCC_PLLCFGR REG(0x4002100C)
#define RCC_IOPENR REG(0x40021034)
#define RCC_APBENR1 REG(0x4002103C)
#define RCC_APBENR2 REG(0x40021040)
#define PWR_CR1 REG(0x40007000)
#define PWR_SR2 REG(0x40007014)
#define GPIOA_MODER REG(0x50000000)
#define GPIOA_AFRH REG(0x50000024)
#define FLASH_BASE_ 0x40022000u
#define USART_BASE 0x40013800u
#define CLOCK_HZ 64000000u
#define FLASH_SIZE_KIB (*(volatile uint16_t *)0x1FFF75E0)
#define SR_BSY 0x70000u             /* BSY1, BSY2, CFGBSY */
#define CR_MASS 0x8004u             /* MER1, MER2: both banks */
#define CR_BKER 0x2000u
#elif LOADER_FAMILY == LOADER_FAMILY_H7
#define RCC_CR REG(0x58024400)
#define RCC_CFGR REG(0x58024410)
#define RCC_D1CFGR REG(0x58024418)
#define RCC_D2CFGR REG(0x5802441C)
#define RCC_D2CCIP2R REG(0x58024454)
#define RCC_AHB4ENR REG(0x580244E0)
#define RCC_APB2ENR REG(0x580244F0)
#define GPIOA_MODER REG(0x58020000)
#define GPIOA_AFRH REG(0x58020024)
#define FLASH_BASE_ 0x52002000u     /* bank 1's registers; bank 2's 0x100 further on */
#define USART_BASE 0x40011000u
#define CLOCK_HZ 64000000u
#define FLASH_SIZE_KIB (*(volatile uint16_t *)0x1FF1E880)
#define FLASH_WORD 32u              /* 256 bits and their ECC, programmed at once */
#define FLASH_SECTOR 0x20000u       /* eight 128 KiB sectors per bank */
#define FLASH_BANK_REG(bank, off) REG(FLASH_BASE_ + (bank) * 0x100u + (off))
#define FLASH_KEYR FLASH_BANK_REG(0, 0x04)
#define FLASH_CR FLASH_BANK_REG(0, 0x0C)
#define FLASH_SR FLASH_BANK_REG(0, 0x10)
#define SR_BSY 0x5u                 /* BSY, QW: an operation running or queued */
#define SR_WBNE 0x2u
/* WRPERR, PGSERR, STRBERR, INCERR, OPERR, RDPERR, RDSERR, SNECCERR, DBECCERR */
#define SR_ERRORS 0x07EE0000u
#define SR_EOP 0x10000u
#define CR_LOCK 0x1u
#define CR_PG 0x2u
#define CR_ERASE 0x4u               /* SER, the sector in SNB */
#define CR_MASS 0x8u                /* BER: the bank */
#define CR_PSIZE_X64 0x30u          /* the reset value; erase and write times as the datasheet gives them */
#define CR_FW 0x40u
#define CR_STRT 0x80u
#define IWDG_KR REG(0x58004800)     /* IWDG1 */
#define USART_LATER_LAYOUT
#else
#error "LOADER_FAMILY must be LOADER_FAMILY_F1, LOADER_FAMILY_F4, LOADER_FAMILY_L4, LOADER_FAMILY_G0 or LOADER_FAMILY_H7"
#endif

#if LOADER_FAMILY == LOADER_FAMILY_L4 || LOADER_FAMILY == LOADER_FAMILY_G0
#define FLASH_PAGE 2048u
/* The flash registers sit one word further on than the F1's and F4's. */
#define FLASH_KEYR REG(FLASH_BASE_ + 0x08)
#define FLASH_SR REG(FLASH_BASE_ + 0x10)
#define FLASH_CR REG(FLASH_BASE_ + 0x14)
#define SR_ERRORS 0x3FAu            /* FASTERR, MISERR, PGSERR, SIZERR, PGAERR, WRPERR, PROGERR, OPERR */
#define SR_EOP 0x1u                 /* set only with EOPIE: the loader goes by BSY and the errors */
#define CR_PG 0x1u
#define CR_ERASE 0x2u               /* PER, the page in PNB */
#define CR_STRT 0x10000u
#define CR_LOCK 0x80000000u
#define USART_LATER_LAYOUT
#endif

#ifdef USART_LATER_LAYOUT
/* USART1 in the later layout: status in ISR, data in RDR and TDR, errors
 * cleared through ICR (reading the data does not clear them). */
#define USART_ISR REG(USART_BASE + 0x1C)
#define USART_ICR REG(USART_BASE + 0x20)
#define USART_SR USART_ISR
#define USART_BRR REG(USART_BASE + 0x0C)
#define USART_CR1 REG(USART_BASE + 0x00)
#define USART_TDR REG(USART_BASE + 0x28)
#define USART_RDR usart_take()
#define US_FE 0x02u
#define US_NE 0x04u                 /* NF */
#define US_ORE 0x08u
#define US_RXNE 0x20u
#define US_TC 0x40u
#define US_TXE 0x80u
#define US_ENABLE 0x0Du             /* UE, TE, RE */
/* The byte in RDR with its error flags cleared first: the next byte cannot
 * reach RDR before this one is read, so no later error is lost. */
static inline uint32_t usart_take(void)
{
    USART_ICR = US_FE | US_NE | US_ORE;
    return REG(USART_BASE + 0x24);
}
#endif

#define FLASH_ACR REG(FLASH_BASE_ + 0x00)
#ifndef FLASH_KEYR
#define FLASH_KEYR REG(FLASH_BASE_ + 0x04)
#define FLASH_SR REG(FLASH_BASE_ + 0x0C)
#define FLASH_CR REG(FLASH_BASE_ + 0x10)
#define FLASH_AR REG(FLASH_BASE_ + 0x14)
#endif
#define FLASH_START 0x08000000u

#ifndef USART_SR
#define USART_SR REG(USART_BASE + 0x00)
#define USART_DR REG(USART_BASE + 0x04)
#define USART_RDR USART_DR
#define USART_TDR USART_DR
#define USART_BRR REG(USART_BASE + 0x08)
#define USART_CR1 REG(USART_BASE + 0x0C)
#define US_FE 0x02u
#define US_NE 0x04u
#define US_RXNE 0x20u
#define US_TC 0x40u
#define US_TXE 0x80u
#define US_ENABLE 0x200Cu           /* UE, TE, RE */
#endif

#ifndef IWDG_KR
#define IWDG_KR REG(0x40003000)
#endif

extern uint32_t __bss_start, __bss_end, __stack_top;
void loader_main(void);

/* What Go reads: the stack pointer, the entry, then the rate the host spoke
 * to the bootloader at (the host writes it into the image before loading). */
__attribute__((section(".header"), used))
const volatile uint32_t g_header[3] = {(uint32_t)&__stack_top, (uint32_t)loader_main, 115200};

/* Requests come in byte by byte (rx_poll, called wherever the loader waits:
 * for the flash, for the transmitter), so the next WRITE arrives while the
 * last one is programmed: two slots, one filled while the other is served. */
enum { SLOT_EMPTY, SLOT_READY, SLOT_BAD };
typedef struct {
    uint8_t buf[LOADER_MAX_PAYLOAD] __attribute__((aligned(4)));
    uint32_t len;
    uint8_t cmd;
    volatile uint8_t state;
} slot_t;
static slot_t g_slots[2];
static uint32_t g_fill, g_take;        /* the slot being filled, the next to serve */
static uint32_t g_part, g_at, g_crc;   /* the frame under way: its part, byte count, crc */
static uint8_t g_head[3], g_tail[4];
static uint32_t g_baud, g_trialFrom;   /* g_trialFrom: the rate to go back to, 0 when agreed */
static uint8_t g_unpacked[LOADER_MAX_UNPACKED] __attribute__((aligned(4)));

static void feed(void)
{
    /* Reloads the independent watchdog when one runs; harmless when none does. */
    IWDG_KR = 0xAAAA;
}

#if LOADER_FAMILY == LOADER_FAMILY_L4
static void clock_setup(void)
{
    /* Go leaves the clock unit at its reset values (AN3155): the core on MSI
     * at 4 MHz. Should the PLL run all the same, back to MSI, PLL off. */
    RCC_CFGR &= ~3u;
    while (RCC_CFGR & 0xCu)
        feed();
    RCC_CR &= ~(1u << 24);
    while (RCC_CR & (1u << 25))
        feed();
    /* Voltage range 1 (the reset value, set again in case it was left at
     * range 2, which stops at 26 MHz): the PWR clock on, VOS 01, VOSF awaited. */
    RCC_APB1ENR1 |= 1u << 28;
    PWR_CR1 = (PWR_CR1 & ~(3u << 9)) | (1u << 9);
    while (PWR_SR2 & (1u << 10))
        feed();
    /* HSI16, the oscillator the bootloader measured the host's rate with. */
    RCC_CR |= 1u << 8;
    while (!(RCC_CR & (1u << 10)))
        feed();
    /* 72 MHz: HSI16 /2 (M) = 8 MHz into the VCO, x18 (N) = 144 MHz, /2 (R);
     * 3, 2 and 1 Mbaud divide it exactly. Four wait states above 64 MHz in
     * range 1, set and read back before the clock goes up; prefetch and
     * caches on. AHB, APB1 and APB2 undivided (80 MHz at most each). */
    FLASH_ACR = 0x704;
    while ((FLASH_ACR & 7u) != 4u)
        feed();
    RCC_PLLCFGR = 2u | (1u << 4) | (18u << 8) | (1u << 24);    /* PLLSRC HSI16, PLLM /2, PLLN 18, PLLREN, PLLR /2 */
    RCC_CR |= 1u << 24;
    while (!(RCC_CR & (1u << 25)))
        feed();
    RCC_CFGR |= 3u;
    while ((RCC_CFGR & 0xCu) != 0xCu)
        feed();
}
#elif LOADER_FAMILY == LOADER_FAMILY_G0
static void clock_setup(void)
{
    /* Go leaves the clock unit at its reset values (AN3155): the core on
     * HSISYS, HSI16 undivided. Should the PLL run all the same, back to
     * HSISYS, PLL off. */
    RCC_CFGR &= ~7u;
    while (RCC_CFGR & 0x38u)
        feed();
    RCC_CR &= ~(1u << 24);
    while (RCC_CR & (1u << 25))
        feed();
    /* Voltage range 1 (its reset value; range 2 stops at 16 MHz). */
    RCC_APBENR1 |= 1u << 28;
    PWR_CR1 = (PWR_CR1 & ~(3u << 9)) | (1u << 9);
    while (PWR_SR2 & (1u << 10))
        feed();
    /* 64 MHz, the most the G0 runs at: HSI16 /1 (M) x8 (N) = 128 MHz VCO,
     * /2 (R). Two wait states above 48 MHz in range 1, set and read back
     * before the clock goes up; prefetch and instruction cache on. 2 and 1
     * Mbaud divide it exactly, 3 Mbaud within 1.6 %. */
    FLASH_ACR = 0x302;
    while ((FLASH_ACR & 7u) != 2u)
        feed();
    RCC_PLLCFGR = 2u | (8u << 8) | (1u << 28) | (1u << 29);    /* PLLSRC HSI16, PLLM /1, PLLN 8, PLLREN, PLLR /2 */
    RCC_CR |= 1u << 24;
    while (!(RCC_CR & (1u << 25)))
        feed();
    RCC_CFGR = (RCC_CFGR & ~7u) | 2u;
    while ((RCC_CFGR & 0x38u) != 0x10u)
        feed();
}
#elif LOADER_FAMILY == LOADER_FAMILY_H7
static void clock_setup(void)
{
    /* HSI at 64 MHz, what the bootloader runs on (AN2606) and the H7's
     * clock at reset: 3 Mbaud divides it within 1.6 % (BRR 21), 2 and 1
     * Mbaud exactly, so the PLL is left alone. Should Go have left the
     * system clock elsewhere: back to HSI, undivided, before the bus
     * prescalers go to /1 (at 64 MHz every bus is within its limit). The
     * flash's wait states stay as they are: the reset's seven are more than
     * 64 MHz needs. The D-cache stays off, as it is after reset. */
    RCC_CR |= 1u;                               /* HSION */
    while (!(RCC_CR & (1u << 2)))               /* HSIRDY */
        feed();
    RCC_CFGR &= ~7u;                            /* SW: HSI */
    while (RCC_CFGR & 0x38u)                    /* SWS */
        feed();
    RCC_CR &= ~(3u << 3);                       /* HSIDIV /1 */
    while (!(RCC_CR & (1u << 5)))               /* HSIDIVF */
        feed();
    RCC_D1CFGR = 0;                             /* D1CPRE, HPRE, D1PPRE /1 */
    RCC_D2CFGR = 0;                             /* D2PPRE1, D2PPRE2 /1 */
    RCC_D2CCIP2R &= ~(7u << 3);                 /* USART16SEL: USART1 on PCLK2 */
}
#else
static void clock_setup(void)
{
    /* Go leaves the clock unit at its reset values (AN3155); should the PLL
     * run all the same, its settings would not take: back to HSI, PLL off. */
    RCC_CFGR &= ~3u;
    while (RCC_CFGR & 0xCu)
        feed();
    RCC_CR &= ~(1u << 24);
    while (RCC_CR & (1u << 25))
        feed();
#if LOADER_FAMILY == LOADER_FAMILY_F1
    /* 64 MHz from the internal oscillator: HSI/2 x16, APB1 /2 (at most 36 MHz),
     * two flash wait states above 48 MHz, prefetch on. */
    FLASH_ACR = 0x12;
    RCC_CFGR = (14u << 18) | (4u << 8);
#else
    /* 84 MHz from HSI: 16/16 x336 /4; APB1 /2, APB2 /1 (USART1 at 84 MHz
     * divides 3 Mbaud exactly); two wait states up to 90 MHz at 2.7-3.6 V,
     * instruction and data caches and prefetch on. */
    FLASH_ACR = 0x702;
    RCC_PLLCFGR = 16u | (336u << 6) | (1u << 16) | (7u << 24);
    RCC_CFGR = 4u << 10;
#endif
    /* PLL on, then the system clock taken from it. */
    RCC_CR |= 1u << 24;
    while (!(RCC_CR & (1u << 25)))
        feed();
    RCC_CFGR |= 2u;
    while ((RCC_CFGR & 0xCu) != 0x8u)
        feed();
}
#endif

static void set_rate(uint32_t baud)
{
    while (!(USART_SR & US_TC))
        feed();
    USART_CR1 = 0;
    USART_BRR = (CLOCK_HZ + baud / 2) / baud;
    USART_CR1 = US_ENABLE;
    g_baud = baud;
}

static void usart_setup(void)
{
#if LOADER_FAMILY == LOADER_FAMILY_F1
    RCC_APB2ENR |= (1u << 14) | (1u << 2) | 1u;          /* USART1, GPIOA, AFIO */
    GPIOA_CRH = (GPIOA_CRH & ~0xFF0u) | 0x4B0u;          /* PA9 AF push-pull 50 MHz, PA10 floating input */
#elif LOADER_FAMILY == LOADER_FAMILY_L4
    RCC_AHB2ENR |= 1u;                                   /* GPIOA */
    RCC_APB2ENR |= 1u << 14;                             /* USART1, clocked from PCLK2 (CCIPR at reset) */
    GPIOA_AFRH = (GPIOA_AFRH & ~0xFF0u) | 0x770u;        /* PA9, PA10: AF7 */
    GPIOA_MODER = (GPIOA_MODER & ~(0xFu << 18)) | (0xAu << 18);
#elif LOADER_FAMILY == LOADER_FAMILY_G0
    RCC_IOPENR |= 1u;                                    /* GPIOA */
    RCC_APBENR2 |= 1u << 14;                             /* USART1, clocked from PCLK (CCIPR at reset) */
    GPIOA_AFRH = (GPIOA_AFRH & ~0xFF0u) | 0x110u;        /* PA9, PA10: AF1 */
    GPIOA_MODER = (GPIOA_MODER & ~(0xFu << 18)) | (0xAu << 18);
#elif LOADER_FAMILY == LOADER_FAMILY_H7
    RCC_AHB4ENR |= 1u;                                   /* GPIOA */
    RCC_APB2ENR |= 1u << 4;                              /* USART1 */
    GPIOA_AFRH = (GPIOA_AFRH & ~0xFF0u) | 0x770u;        /* PA9, PA10: AF7 */
    GPIOA_MODER = (GPIOA_MODER & ~(0xFu << 18)) | (0xAu << 18);
#else
    RCC_AHB1ENR |= 1u;                                   /* GPIOA */
    RCC_APB2ENR |= 1u << 4;                              /* USART1 */
    GPIOA_AFRH = (GPIOA_AFRH & ~0xFF0u) | 0x770u;        /* PA9, PA10: AF7 */
    GPIOA_MODER = (GPIOA_MODER & ~(0xFu << 18)) | (0xAu << 18);
#endif
    USART_CR1 = 0;
    USART_BRR = (CLOCK_HZ + g_baud / 2) / g_baud;
    USART_CR1 = US_ENABLE;
}

static uint32_t crc_byte(uint32_t crc, uint8_t b)
{
    static const uint32_t t[16] = {
        0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
        0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C, 0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};
    crc ^= b;
    crc = (crc >> 4) ^ t[crc & 15];
    return (crc >> 4) ^ t[crc & 15];
}

static uint32_t word_at(const uint8_t *p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The frame under way takes one byte. Parts: 0 the start byte, 1-3 command
 * and length, 4 the payload, 5 the crc. A slot still being served cannot be
 * filled: the host keeps at most two requests in flight. */
static void take_byte(uint8_t b)
{
    slot_t *s = &g_slots[g_fill];
    switch (g_part) {
    case 0:
        if (b == LOADER_REQUEST_START && s->state == SLOT_EMPTY) {
            g_part = 1;
            g_at = 0;
            g_crc = 0xFFFFFFFFu;
        }
        return;
    case 1: case 2: case 3:
        g_head[g_part - 1] = b;
        g_crc = crc_byte(g_crc, b);
        if (g_part++ < 3)
            return;
        s->cmd = g_head[0];
        s->len = g_head[1] | (uint32_t)g_head[2] << 8;
        if (s->len > LOADER_MAX_PAYLOAD) {
            s->state = SLOT_BAD;
            break;
        }
        g_part = s->len ? 4 : 5;
        return;
    case 4:
        s->buf[g_at++] = b;
        g_crc = crc_byte(g_crc, b);
        if (g_at == s->len) {
            g_part = 5;
            g_at = 0;
        }
        return;
    default:
        g_tail[g_at++] = b;
        if (g_at < 4)
            return;
        s->state = word_at(g_tail) == (g_crc ^ 0xFFFFFFFFu) ? SLOT_READY : SLOT_BAD;
        break;
    }
    g_part = 0;
    g_fill ^= 1;
}

/* Takes a byte when one came. A byte that arrives broken (framing or noise)
 * during a rate trial means the host is not at the new rate: back to the
 * old one, and the frame under way is dropped. */
static void rx_poll(void)
{
    uint32_t sr = USART_SR;
    feed();
    if (!(sr & US_RXNE))
        return;
    uint32_t d = USART_RDR;
    if (sr & (US_FE | US_NE)) {
        if (g_trialFrom) {
            set_rate(g_trialFrom);
            g_trialFrom = 0;
        }
        g_part = 0;
        return;
    }
    take_byte((uint8_t)d);
}

static uint32_t tx(uint32_t crc, uint8_t b)
{
    while (!(USART_SR & US_TXE))
        rx_poll();
    USART_TDR = b;
    return crc_byte(crc, b);
}

static void answer(uint8_t cmd, uint8_t status, const uint8_t *p, uint32_t len)
{
    uint32_t crc = 0xFFFFFFFFu;
    tx(0, LOADER_ANSWER_START);
    crc = tx(crc, cmd);
    crc = tx(crc, status);
    crc = tx(crc, (uint8_t)len);
    crc = tx(crc, (uint8_t)(len >> 8));
    for (uint32_t i = 0; i < len; ++i)
        crc = tx(crc, p[i]);
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i)
        tx(0, (uint8_t)(crc >> (8 * i)));
}

static void answer_status(uint8_t cmd, uint8_t status, uint32_t sr)
{
    uint8_t w[4] = {(uint8_t)sr, (uint8_t)(sr >> 8), (uint8_t)(sr >> 16), (uint8_t)(sr >> 24)};
    answer(cmd, status, w, status == LOADER_OK ? 0 : 4);
}

#if LOADER_FAMILY != LOADER_FAMILY_H7
static uint32_t wait_flash(void)
{
    while (FLASH_SR & SR_BSY)
        rx_poll();
    return FLASH_SR;
}

static int unlock(void)
{
    if (FLASH_CR & CR_LOCK) {
        FLASH_KEYR = LOADER_KEY1;
        FLASH_KEYR = LOADER_KEY2;
    }
    return (FLASH_CR & CR_LOCK) ? -1 : 0;
}

static int in_flash(uint32_t address, uint32_t len)
{
    uint32_t size = (uint32_t)FLASH_SIZE_KIB * 1024u;
    return address >= FLASH_START && address - FLASH_START <= size && len <= size - (address - FLASH_START);
}

/* An erase as the controller runs it: unlocked, idle, its flags cleared,
 * then cr (the kind of erase, and on the F4 the width and sector) with
 * STRT; the F1 takes PER's page from FLASH_AR. */
static uint8_t run_erase(uint32_t cr, uint32_t address, uint32_t *sr)
{
    if (unlock())
        return LOADER_LOCKED;
    wait_flash();
    FLASH_SR = SR_ERRORS | SR_EOP;
    FLASH_CR = cr;
#if LOADER_FAMILY == LOADER_FAMILY_F1
    if (cr & CR_ERASE)
        FLASH_AR = address;
#else
    (void)address;
#endif
    FLASH_CR = cr | CR_STRT;
    *sr = wait_flash();
    FLASH_CR = 0;
    return (*sr & SR_ERRORS) ? LOADER_FLASH_ERROR : LOADER_OK;
}

static uint8_t do_erase(uint32_t address, uint32_t *sr)
{
    if (!in_flash(address, 1))
        return LOADER_BAD_ADDRESS;
#if LOADER_FAMILY == LOADER_FAMILY_F1
    return run_erase(CR_ERASE, address, sr);
#elif LOADER_FAMILY == LOADER_FAMILY_L4
    return run_erase(CR_ERASE | (((address - FLASH_START) / FLASH_PAGE) << 3), address, sr);
#elif LOADER_FAMILY == LOADER_FAMILY_G0
    /* Two banks, each half the flash: bank 2's pages are numbered from 256,
     * with BKER (RM0444 3.3.6). */
    uint32_t off = address - FLASH_START, bank = (uint32_t)FLASH_SIZE_KIB * 512u;
    uint32_t page = off < bank ? off / FLASH_PAGE : (256u + (off - bank) / FLASH_PAGE) | (CR_BKER >> 3);
    return run_erase(CR_ERASE | (page << 3), address, sr);
#else
    uint32_t off = address - FLASH_START;
    uint32_t sector = off < 0x10000u ? off >> 14 : off < 0x20000u ? 4u : 4u + (off >> 17);
    return run_erase(CR_PSIZE_X32 | CR_ERASE | (sector << 3), address, sr);
#endif
}

static uint8_t do_erase_all(uint32_t *sr)
{
#if LOADER_FAMILY == LOADER_FAMILY_F1 || LOADER_FAMILY == LOADER_FAMILY_L4 || LOADER_FAMILY == LOADER_FAMILY_G0
    return run_erase(CR_MASS, FLASH_START, sr);
#else
    return run_erase(CR_PSIZE_X32 | CR_MASS, FLASH_START, sr);
#endif
}

static uint8_t do_write(uint32_t address, const uint8_t *p, uint32_t len, uint32_t *sr)
{
#if LOADER_FAMILY == LOADER_FAMILY_F1
    const uint32_t unit = 2;
#elif LOADER_FAMILY == LOADER_FAMILY_L4 || LOADER_FAMILY == LOADER_FAMILY_G0
    const uint32_t unit = 8;
#else
    const uint32_t unit = 4;
#endif
    if (!in_flash(address, len) || address % unit || len % unit)
        return LOADER_BAD_ADDRESS;
    if (unlock())
        return LOADER_LOCKED;
    wait_flash();
    FLASH_SR = SR_ERRORS | SR_EOP;
    *sr = 0;
#if LOADER_FAMILY == LOADER_FAMILY_F1
    FLASH_CR = CR_PG;
    for (uint32_t i = 0; i < len && !(*sr & SR_ERRORS); i += 2) {
        *(volatile uint16_t *)(address + i) = (uint16_t)(p[i] | p[i + 1] << 8);
        *sr = wait_flash();
    }
#elif LOADER_FAMILY == LOADER_FAMILY_L4 || LOADER_FAMILY == LOADER_FAMILY_G0
    /* A double word: two word writes to its aligned address, the first
     * word first; the controller programs it (with its ECC) after the second. */
    FLASH_CR = CR_PG;
    for (uint32_t i = 0; i < len && !(*sr & SR_ERRORS); i += 8) {
        *(volatile uint32_t *)(address + i) = word_at(p + i);
        *(volatile uint32_t *)(address + i + 4) = word_at(p + i + 4);
        *sr = wait_flash();
    }
#else
    FLASH_CR = CR_PSIZE_X32 | CR_PG;
    for (uint32_t i = 0; i < len && !(*sr & SR_ERRORS); i += 4) {
        *(volatile uint32_t *)(address + i) = word_at(p + i);
        *sr = wait_flash();
    }
#endif
    FLASH_CR = 0;
    return (*sr & SR_ERRORS) ? LOADER_FLASH_ERROR : LOADER_OK;
}

#else
/* H7: each bank has its own keys, control and status registers and queue
 * (bank 2's 0x100 on); SR is read only, its flags cleared through CCR.
 * Bank 2 starts at 0x08100000 (RM0433 4.2), sectors are 128 KiB. */
#define FLASH_BANK2 0x08100000u
#define BANK_KEYR(bank) FLASH_BANK_REG(bank, 0x04)
#define BANK_CR(bank) FLASH_BANK_REG(bank, 0x0C)
#define BANK_SR(bank) FLASH_BANK_REG(bank, 0x10)
#define BANK_CCR(bank) FLASH_BANK_REG(bank, 0x14)

static uint32_t bank_of(uint32_t address)
{
    return address >= FLASH_BANK2 ? 1u : 0u;
}

static uint32_t wait_bank(uint32_t bank)
{
    while (BANK_SR(bank) & SR_BSY)
        rx_poll();
    return BANK_SR(bank);
}

/* Each bank holds half the flash from its own start, also on the 1 MiB
 * parts, where a gap lies between the banks; on 2 MiB parts they meet, and
 * a block may run from one into the other. */
static int in_flash(uint32_t address, uint32_t len)
{
    uint32_t half = (uint32_t)FLASH_SIZE_KIB * 512u;
    if (address < FLASH_START || address > FLASH_BANK2 + half || len > FLASH_BANK2 + half - address)
        return 0;
    uint32_t end = address + len;
    return end <= FLASH_START + half || address >= FLASH_BANK2 || FLASH_START + half == FLASH_BANK2;
}

/* The bank unlocked, idle, its flags cleared. */
static uint8_t prepare(uint32_t bank)
{
    if (BANK_CR(bank) & CR_LOCK) {
        BANK_KEYR(bank) = LOADER_KEY1;
        BANK_KEYR(bank) = LOADER_KEY2;
    }
    if (BANK_CR(bank) & CR_LOCK)
        return LOADER_LOCKED;
    wait_bank(bank);
    BANK_CCR(bank) = SR_ERRORS | SR_EOP;
    return LOADER_OK;
}

static uint8_t run_erase(uint32_t bank, uint32_t cr, uint32_t *sr)
{
    uint8_t status = prepare(bank);
    if (status != LOADER_OK)
        return status;
    BANK_CR(bank) = CR_PSIZE_X64 | cr;
    BANK_CR(bank) = CR_PSIZE_X64 | cr | CR_STRT;
    *sr = wait_bank(bank);
    BANK_CR(bank) = CR_PSIZE_X64;
    return (*sr & SR_ERRORS) ? LOADER_FLASH_ERROR : LOADER_OK;
}

static uint8_t do_erase(uint32_t address, uint32_t *sr)
{
    if (!in_flash(address, 1))
        return LOADER_BAD_ADDRESS;
    uint32_t bank = bank_of(address);
    uint32_t sector = (address - (bank ? FLASH_BANK2 : FLASH_START)) / FLASH_SECTOR;
    return run_erase(bank, CR_ERASE | (sector << 8), sr);
}

/* A bank erase in each bank the flash reaches, one after the other. */
static uint8_t do_erase_all(uint32_t *sr)
{
    uint8_t status = run_erase(0, CR_MASS, sr);
    if (status == LOADER_OK && in_flash(FLASH_BANK2, 1))
        status = run_erase(1, CR_MASS, sr);
    return status;
}

/* A flash word is eight word writes into its buffer; once full, the bank
 * queues it (QW) and programs it with its ECC. PG is set before the first
 * write and the writes are fenced (dsb): the core may not let a write into
 * the flash overtake the one that set PG. */
static uint8_t do_write(uint32_t address, const uint8_t *p, uint32_t len, uint32_t *sr)
{
    if (!in_flash(address, len) || address % FLASH_WORD || len % FLASH_WORD)
        return LOADER_BAD_ADDRESS;
    uint32_t bank = 2;      /* none prepared yet */
    uint8_t status = LOADER_OK;
    *sr = 0;
    for (uint32_t i = 0; i < len && status == LOADER_OK; i += FLASH_WORD) {
        if (bank_of(address + i) != bank) {
            if (bank < 2)
                BANK_CR(bank) = CR_PSIZE_X64;
            bank = bank_of(address + i);
            status = prepare(bank);
            if (status != LOADER_OK)
                return status;
            BANK_CR(bank) = CR_PSIZE_X64 | CR_PG;
            __asm volatile("dsb" ::: "memory");
        }
        for (uint32_t w = 0; w < FLASH_WORD; w += 4)
            *(volatile uint32_t *)(address + i + w) = word_at(p + i + w);
        __asm volatile("dsb" ::: "memory");
        *sr = wait_bank(bank);
        if (*sr & (SR_ERRORS | SR_WBNE))
            status = LOADER_FLASH_ERROR;
    }
    if (bank < 2)
        BANK_CR(bank) = CR_PSIZE_X64;
    return status;
}
#endif

/* A packed WRITE: unpacked whole before anything is programmed, so that a
 * damaged stream leaves the flash as it was. */
static uint8_t do_write_packed(const uint8_t *p, uint32_t len, uint32_t *sr)
{
    uint32_t want = len > 6 ? p[4] | (uint32_t)p[5] << 8 : 0;
    if (want == 0 || want > LOADER_MAX_UNPACKED)
        return LOADER_BAD_COMMAND;
    if (unpack(p + 6, len - 6, g_unpacked, want, rx_poll) != (int32_t)want)
        return LOADER_BAD_DATA;
    return do_write(word_at(p), g_unpacked, want, sr);
}

/* Serves the slot; a WRITE's or an erase's slot is free again before the
 * answer leaves, so the host's next request finds room. */
static void serve(slot_t *s)
{
    uint32_t sr = 0, len = s->len;
    uint8_t cmd = s->cmd, status;
    if (s->state == SLOT_BAD) {
        s->state = SLOT_EMPTY;
        answer_status(cmd, LOADER_BAD_FRAME, 0);
        return;
    }
    if (cmd != LOADER_RATE)
        g_trialFrom = 0;
    switch (cmd) {
    case LOADER_INFO: {
        uint32_t fsr = FLASH_SR;
        uint8_t info[8] = {LOADER_VERSION, LOADER_FAMILY, (uint8_t)LOADER_MAX_BLOCK, LOADER_MAX_BLOCK >> 8,
                           (uint8_t)fsr, (uint8_t)(fsr >> 8), (uint8_t)(fsr >> 16), (uint8_t)(fsr >> 24)};
        s->state = SLOT_EMPTY;
        answer(cmd, LOADER_OK, info, sizeof info);
        return;
    }
    case LOADER_ECHO:
        answer(cmd, LOADER_OK, s->buf, len);
        s->state = SLOT_EMPTY;
        return;
    case LOADER_RATE: {
        uint32_t baud = len == 4 ? word_at(s->buf) : 0;
        s->state = SLOT_EMPTY;
        if (baud < 1200 || baud > CLOCK_HZ / 16) {
            answer_status(cmd, LOADER_BAD_COMMAND, 0);
            return;
        }
        answer_status(cmd, LOADER_OK, 0);
        g_trialFrom = g_baud;
        set_rate(baud);
        return;
    }
    case LOADER_ERASE:
        status = len == 4 ? do_erase(word_at(s->buf), &sr) : LOADER_BAD_COMMAND;
        break;
    case LOADER_ERASE_ALL:
        status = len == 0 ? do_erase_all(&sr) : LOADER_BAD_COMMAND;
        break;
    case LOADER_WRITE:
        status = len > 4 ? do_write(word_at(s->buf), s->buf + 4, len - 4, &sr) : LOADER_BAD_COMMAND;
        break;
    case LOADER_WRITE_PACKED:
        status = do_write_packed(s->buf, len, &sr);
        break;
    default:
        status = LOADER_BAD_COMMAND;
        break;
    }
    s->state = SLOT_EMPTY;
    answer_status(cmd, status, sr);
}

__attribute__((noreturn)) void loader_main(void)
{
    for (uint32_t *p = &__bss_start; p < &__bss_end; ++p)
        *p = 0;
    g_baud = g_header[2];
    feed();
    clock_setup();
    usart_setup();
    for (;;) {
        rx_poll();
        slot_t *s = &g_slots[g_take];
        if (s->state != SLOT_EMPTY) {
            g_take ^= 1;
            serve(s);
        }
    }
}
