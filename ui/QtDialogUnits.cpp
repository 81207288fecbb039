#include "ui/QtDialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace {

// Where the template's face is missing: Korean faces likely to be installed
// (fonts-nanum on Debian), in order of preference.
const char* const s_koreanFallbacks[] = {"Gulim", "NanumGothic", "NanumBarunGothic", "Noto Sans CJK KR", "UnDotum"};

int MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    long long n = static_cast<long long>(nNumber) * nNumerator;
    long long half = nDenominator / 2;
    return static_cast<int>(n >= 0 ? (n + half) / nDenominator : (n - half) / nDenominator);
}

}  // namespace

CQtDialogUnits::CQtDialogUnits(const QFont& font)
{
    QFontMetrics metrics(font);
    int nAlphabet = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseX = (nAlphabet / 26 + 1) / 2;
    m_nBaseY = metrics.height();
}

QFont CQtDialogUnits::DialogFont(const char* pszFace, int nPointSize)
{
    QStringList installed = QFontDatabase::families();
    QString strFace = QString::fromUtf8(pszFace);
    if (!installed.contains(strFace, Qt::CaseInsensitive)) {
        for (const char* pszFallback : s_koreanFallbacks) {
            if (installed.contains(QString::fromUtf8(pszFallback), Qt::CaseInsensitive)) {
                strFace = QString::fromUtf8(pszFallback);
                break;
            }
        }
    }
    QFont font(strFace);
    font.setPointSize(nPointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

int CQtDialogUnits::MapX(int x) const
{
    return MulDiv(x, m_nBaseX, 4);
}

int CQtDialogUnits::MapY(int y) const
{
    return MulDiv(y, m_nBaseY, 8);
}

QRect CQtDialogUnits::MapRect(int x, int y, int cx, int cy) const
{
    return QRect(MapX(x), MapY(y), MapX(cx), MapY(cy));
}
