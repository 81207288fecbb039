// A dialog template as data: the frame and every control with its identifier,
// kind, text, place and size in dialog units and style word, plus the items a
// list is filled with while the dialog initialises. Toolkit-free; each window
// backend builds its controls from it.
#pragma once

#include <cstdint>
#include <span>

#include "base/WinDefs.h"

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
