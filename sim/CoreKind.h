// The register sets the simulated chip's core runs a loaded program against.
#pragma once

#include "sim/ChipFamily.h"

#include <optional>
#include <string>

enum class ECoreKind { F1, F4, L4, G0 };

// The families whose peripherals are modelled for a program in RAM; none for the others.
inline std::optional<ECoreKind> CoreKindOf(const CChipFamily& family)
{
    std::string strName = family.pszName;
    if (strName == "f1" || strName == "f1xl")
        return ECoreKind::F1;
    if (strName == "f4")
        return ECoreKind::F4;
    if (strName == "l4")
        return ECoreKind::L4;
    if (strName == "g0")
        return ECoreKind::G0;
    return std::nullopt;
}
