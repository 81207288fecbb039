#include "ui/DialogTemplateWin32.h"

#include "base/TextCodingWin32.h"

#include <string>

namespace
{
// Predefined system classes, by ordinal.
constexpr uint16_t CLASS_BUTTON = 0x0080;
constexpr uint16_t CLASS_EDIT = 0x0081;
constexpr uint16_t CLASS_STATIC = 0x0082;
constexpr uint16_t CLASS_COMBOBOX = 0x0085;

// The face's weight, slant and character set, as the template stores them.
constexpr uint16_t FONT_WEIGHT = 0;      // normal
constexpr uint8_t FONT_ITALIC = 0;
constexpr uint8_t FONT_CHARSET = 1;      // DEFAULT_CHARSET

class CTemplateWriter
{
public:
    void Word(uint16_t n) { Bytes(&n, sizeof n); }
    void Dword(uint32_t n) { Bytes(&n, sizeof n); }
    void Short(int16_t n) { Bytes(&n, sizeof n); }
    void Byte(uint8_t n) { Bytes(&n, sizeof n); }
    // A zero-terminated UTF-16 string from UTF-8.
    void String(const char* pszText)
    {
        std::wstring strWide = Utf8ToWide(pszText ? pszText : "");
        for (wchar_t c : strWide)
            Word(static_cast<uint16_t>(c));
        Word(0);
    }
    void Ordinal(uint16_t n)
    {
        Word(0xFFFF);
        Word(n);
    }
    void AlignDword()
    {
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
    }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    void Bytes(const void* p, size_t n)
    {
        const auto* pBytes = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), pBytes, pBytes + n);
    }

    std::vector<uint8_t> m_bytes;
};

void WriteItemClass(CTemplateWriter& out, EDlgItemKind eKind)
{
    switch (eKind) {
    case EDlgItemKind::Button: out.Ordinal(CLASS_BUTTON); return;
    case EDlgItemKind::Edit: out.Ordinal(CLASS_EDIT); return;
    case EDlgItemKind::Static: out.Ordinal(CLASS_STATIC); return;
    case EDlgItemKind::ComboBox: out.Ordinal(CLASS_COMBOBOX); return;
    case EDlgItemKind::Progress: out.String("msctls_progress32"); return;
    }
    out.Ordinal(CLASS_STATIC);
}

void WriteItem(CTemplateWriter& out, const CDlgItemTemplate& item)
{
    out.AlignDword();
    out.Dword(0);                   // help identifier
    out.Dword(0);                   // extended style
    out.Dword(item.dwStyle);
    out.Short(item.x);
    out.Short(item.y);
    out.Short(item.cx);
    out.Short(item.cy);
    out.Dword(static_cast<uint32_t>(item.nId));
    WriteItemClass(out, item.eKind);
    out.String(item.pszText);
    out.Word(0);                    // no creation data
}
}

std::vector<uint8_t> BuildDialogTemplateEx(const CDialogTemplate& tmpl)
{
    CTemplateWriter out;
    out.Word(1);                    // dlgVer
    out.Word(0xFFFF);               // signature: extended template
    out.Dword(0);                   // help identifier
    out.Dword(tmpl.dwExStyle);
    out.Dword(tmpl.dwStyle);
    out.Word(static_cast<uint16_t>(tmpl.items.size()));
    out.Short(tmpl.x);
    out.Short(tmpl.y);
    out.Short(tmpl.cx);
    out.Short(tmpl.cy);
    out.Word(0);                    // no menu
    out.Word(0);                    // the system's dialog class
    out.String(tmpl.pszCaption);
    if (tmpl.dwStyle & DS_SETFONT) {
        out.Word(static_cast<uint16_t>(tmpl.nPointSize));
        out.Word(FONT_WEIGHT);
        out.Byte(FONT_ITALIC);
        out.Byte(FONT_CHARSET);
        out.String(tmpl.pszFontFace);
    }
    for (const CDlgItemTemplate& item : tmpl.items)
        WriteItem(out, item);
    return out.Take();
}
