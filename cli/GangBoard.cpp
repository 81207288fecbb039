#include "cli/GangBoard.h"

void CGangBoard::Draw(const std::vector<std::string>& lines)
{
    if (m_nDrawn > 0 && lines == m_lines)
        return;
    std::string strOut;
    if (m_nDrawn > 0)
        strOut += "\033[" + std::to_string(m_nDrawn) + "A";
    for (const std::string& strLine : lines)
        strOut += "\r\033[K" + strLine + "\n";
    std::fwrite(strOut.data(), 1, strOut.size(), m_pOut);
    std::fflush(m_pOut);
    m_nDrawn = lines.size();
    m_lines = lines;
}
