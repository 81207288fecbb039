// A dialog template as data: the frame and every control with its identifier,
// kind, text, place and size in dialog units and style word, plus the items a
// list is filled with while the dialog initialises. Toolkit-free; each window
// backend builds its controls from it.
#pragma once

#include <cstdint>
#include <span>

#ifdef _WIN32
#include "ui/SystemHeadersWin32.h"
#else
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
inline constexpr uint32_t DS_MODALFRAME = 0x80;
inline constexpr uint32_t DS_SETFONT = 0x40;
inline constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;

inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr uint32_t BS_GROUPBOX = 0x7;
inline constexpr uint32_t BS_TYPEMASK = 0xF;
inline constexpr uint32_t ES_CENTER = 0x1;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x80;
inline constexpr uint32_t ES_READONLY = 0x800;
inline constexpr uint32_t SS_LEFT = 0x0;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x3;
inline constexpr uint32_t PBS_SMOOTH = 0x1;
#endif

enum class EDlgItemKind { Button, Edit, Static, ComboBox, Progress };

struct CDlgItemTemplate
{
    int nId;
    EDlgItemKind eKind;
    const char* pszText;        // UTF-8
    short x, y, cx, cy;         // dialog units
    uint32_t dwStyle;
};

// One string added to a list control (CB_ADDSTRING) while the dialog initialises.
struct CDlgInitEntry
{
    int nId;
    const char* pszText;
};

struct CDialogTemplate
{
    unsigned nId;
    const char* pszCaption;
    short x, y, cx, cy;         // dialog units; cx, cy the client area
    uint32_t dwStyle;
    uint32_t dwExStyle;
    const char* pszFontFace;
    int nPointSize;
    std::span<const CDlgItemTemplate> items;    // template order: z-order and tab order
    std::span<const CDlgInitEntry> init;
};

// The template with resource identifier nId, null when there is none.
const CDialogTemplate* FindDialogTemplate(unsigned nId);
