#include "chip/LoaderImage.h"

const CLoaderImage* FindLoaderImage(std::span<const CLoaderImage> images, const std::string& strName)
{
    for (const CLoaderImage& image : images)
        if (strName == image.pszName)
            return &image;
    return nullptr;
}

const CLoaderImage* LoaderForProduct(std::span<const CLoaderImage> images, uint16_t wProductId)
{
    switch (wProductId) {
    case 0x410: case 0x430:
        return FindLoaderImage(images, "f1");
    case 0x413:
        return FindLoaderImage(images, "f4");
    case 0x435:
        return FindLoaderImage(images, "l4");
    case 0x467:
        return FindLoaderImage(images, "g0");
    default:
        return nullptr;
    }
}

std::vector<uint8_t> PatchedLoader(const CLoaderImage& image, uint32_t nBaud)
{
    std::vector<uint8_t> bytes(image.pData, image.pData + image.nSize);
    for (int i = 0; i < 4 && bytes.size() >= 12; ++i)
        bytes[8 + i] = static_cast<uint8_t>(nBaud >> (8 * i));
    return bytes;
}
