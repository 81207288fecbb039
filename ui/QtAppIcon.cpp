#include "ui/QtAppIcon.h"

#include "res/Resource.h"
#include "ui/DialogBase.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <array>
#include <map>

struct CIconResource
{
    unsigned nId;
    const char* pszSvg;     // Qt resource path
};

namespace {

constexpr std::array<CIconResource, 1> s_icons{{{IDR_MAINFRAME, ":/quorvel/Quorvel.svg"}}};
constexpr std::array<int, 4> s_iconSizes{16, 24, 32, 48};

QIcon RenderIcon(const char* pszSvg)
{
    QSvgRenderer renderer{QString::fromUtf8(pszSvg)};
    QIcon icon;
    for (int nSize : s_iconSizes) {
        QPixmap pixmap(nSize, nSize);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

std::map<HICON, QIcon>& RenderedIcons()
{
    static std::map<HICON, QIcon> s_rendered;
    return s_rendered;
}

}  // namespace

HICON AfxLoadIcon(unsigned nIDResource)
{
    for (const CIconResource& resource : s_icons)
        if (resource.nId == nIDResource)
            return &resource;
    return nullptr;
}

QIcon QtIconFor(HICON hIcon)
{
    if (!hIcon)
        return {};
    std::map<HICON, QIcon>& rendered = RenderedIcons();
    if (rendered.empty())
        qAddPostRoutine([] { RenderedIcons().clear(); });   // pixmaps go with the application
    auto it = rendered.find(hIcon);
    if (it == rendered.end())
        it = rendered.emplace(hIcon, RenderIcon(hIcon->pszSvg)).first;
    return it->second;
}
