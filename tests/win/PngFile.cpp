#include "PngFile.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace {

uint32_t Crc32(const uint8_t* p, size_t n, uint32_t nCrc = 0)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    nCrc = ~nCrc;
    for (size_t i = 0; i < n; ++i)
        nCrc = table[(nCrc ^ p[i]) & 0xFF] ^ (nCrc >> 8);
    return ~nCrc;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t n)
{
    for (int nShift = 24; nShift >= 0; nShift -= 8)
        out.push_back(static_cast<uint8_t>(n >> nShift));
}

void Chunk(std::vector<uint8_t>& out, const char* pszType, const std::vector<uint8_t>& data)
{
    PutBig32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(pszType, pszType + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBig32(out, Crc32(body.data(), body.size()));
}

// A zlib stream of stored blocks (no compression).
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> out{0x78, 0x01};
    size_t nPos = 0;
    do {
        size_t n = std::min<size_t>(raw.size() - nPos, 65535);
        bool bLast = nPos + n == raw.size();
        out.push_back(bLast ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(nPos),
                   raw.begin() + static_cast<std::ptrdiff_t>(nPos + n));
        nPos += n;
    } while (nPos < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(out, (b << 16) | a);
    return out;
}

} // namespace

bool WritePngFile(const std::string& strPath, const std::vector<uint8_t>& rgb, uint32_t nWidth, uint32_t nHeight)
{
    if (rgb.size() != size_t(nWidth) * nHeight * 3)
        return false;
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < nHeight; ++y) {
        raw.push_back(0);   // no filter
        auto row = rgb.begin() + static_cast<std::ptrdiff_t>(size_t(y) * nWidth * 3);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(nWidth) * 3);
    }
    std::vector<uint8_t> header;
    PutBig32(header, nWidth);
    PutBig32(header, nHeight);
    header.insert(header.end(), {8, 2, 0, 0, 0});   // 8 bits, RGB
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", StoredZlib(raw));
    Chunk(png, "IEND", {});
    std::ofstream out(strPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out);
}
