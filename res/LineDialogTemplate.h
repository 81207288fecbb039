// IDD_LINE, the line window, made for its number of tiles and columns: the
// file, the options and the count across the top, then one tile per port,
// row by row. The template's texts and items live as long as this object.
#pragma once

#include "res/DialogTemplate.h"
#include "res/Resource.h"

#include <string>
#include <vector>

// The parts of a tile, offsets from its first identifier.
enum ETilePart {
    TILE_FRAME, TILE_PORT, TILE_DOWNLOAD, TILE_CHIP, TILE_STEP, TILE_ELAPSED,
    TILE_PROGRESS, TILE_SERIAL, TILE_RESULT, TILE_REASON,
};

constexpr int TileItemId(int nTile, ETilePart ePart)
{
    return IDC_TILE_FIRST + nTile * IDC_TILE_STRIDE + ePart;
}

class CLineDialogTemplate
{
public:
    static constexpr int MAX_TILES = 16;
    static constexpr int MAX_COLUMNS = 8;

    // nTiles and nColumns are brought into 1..MAX_TILES and 1..MAX_COLUMNS.
    CLineDialogTemplate(int nTiles, int nColumns);
    CLineDialogTemplate(const CLineDialogTemplate&) = delete;
    CLineDialogTemplate& operator=(const CLineDialogTemplate&) = delete;

    const CDialogTemplate& Template() const { return m_template; }
    int Tiles() const { return m_nTiles; }
    int Columns() const { return m_nColumns; }

private:
    void AddTop(short cx);
    void AddTile(int nTile, short x, short y);

    int m_nTiles;
    int m_nColumns;
    std::vector<std::string> m_titles;      // the tiles' frame texts, before the items pointing into them
    std::vector<CDlgItemTemplate> m_items;
    std::vector<CDlgInitEntry> m_init;
    CDialogTemplate m_template{};
};
