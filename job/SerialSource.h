// Where a board's serial number comes from: the plant's server or the
// station's journal. A chip that already holds a serial of the product gets
// it again; a serial whose download failed is made void and never given out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct CSerialGrant
{
    uint32_t nSerial = 0;
    bool bReused = false;   // the chip held it already: a failed download must not void it
};

class CSerialSource
{
public:
    virtual ~CSerialSource() = default;

    // The chip's serial of strProduct, or a new one; a chip without a unique ID always gets a new one.
    virtual bool Allocate(const std::string& strProduct, const std::optional<std::string>& strChipUid,
                          CSerialGrant& grant, std::string& strError) = 0;
    // The serial is in the chip, written and verified.
    virtual bool Confirm(const std::string& strProduct, uint32_t nSerial, std::string& strError) = 0;
    // Its download failed: void for good. A serial already confirmed stays its chip's.
    virtual bool Void(const std::string& strProduct, uint32_t nSerial, std::string& strError) = 0;
};
