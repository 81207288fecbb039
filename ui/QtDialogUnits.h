// Dialog units to pixels the way the Windows dialog manager converts them:
// x * average character width / 4, y * character height / 8, both rounded,
// with the base units taken from the dialog's font.
#pragma once

#include <QFont>
#include <QRect>

class CQtDialogUnits
{
public:
    explicit CQtDialogUnits(const QFont& font);

    // The template's face at its point size, or the first installed Korean
    // face standing in for it.
    static QFont DialogFont(const char* pszFace, int nPointSize);

    int BaseUnitX() const { return m_nBaseX; }
    int BaseUnitY() const { return m_nBaseY; }
    int MapX(int x) const;
    int MapY(int y) const;
    QRect MapRect(int x, int y, int cx, int cy) const;

private:
    int m_nBaseX;
    int m_nBaseY;
};
