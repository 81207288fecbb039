// The lines of a gang run on a terminal: one per port, redrawn in place.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CGangBoard
{
public:
    explicit CGangBoard(std::FILE* pOut) : m_pOut(pOut) {}

    // Replaces the lines drawn last (the same number each time) with lines.
    void Draw(const std::vector<std::string>& lines);

private:
    std::FILE* m_pOut;
    size_t m_nDrawn = 0;
    std::vector<std::string> m_lines;
};
