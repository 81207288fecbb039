#include "cli/FlashSummary.h"

#include "store/SafeFile.h"
#include "base/JsonObject.h"

#include <cstdio>
#include <fstream>

namespace {

// A number of the loaded image as hexadecimal text; null without an image.
std::string ImageHex(const CFlashSummary& summary, const char* pszFormat, uint32_t nValue)
{
    if (!summary.bImageLoaded)
        return "null";
    char szText[16];
    std::snprintf(szText, sizeof szText, pszFormat, nValue);
    return JsonString(szText);
}

// {"name": ..., "product_id": "0x0413", "flash_size": bytes or null,
// "flash_size_from": "register" or "table", "bootloader": "3.1", "commands": [...]}
std::string ChipText(const CChipFacts& chip)
{
    if (!chip.bIdentified)
        return "null";
    std::vector<std::string> commands;
    for (uint8_t nCommand : chip.commands) {
        char szCode[8];
        std::snprintf(szCode, sizeof szCode, "0x%02X", static_cast<unsigned>(nCommand));
        commands.push_back(JsonString(szCode));
    }
    const bool bSize = chip.nFlashSize != 0;
    return JsonInlineObject({
        {"name", chip.Known() ? JsonString(chip.Name()) : "null"},
        {"product_id", JsonString(chip.ProductIdText())},
        {"flash_size", bSize ? JsonNumber(chip.nFlashSize) : "null"},
        {"flash_size_from", bSize ? JsonString(chip.bSizeFromRegister ? "register" : "table") : "null"},
        {"bootloader", JsonString(chip.VersionText())},
        {"commands", JsonArray(commands)},
    });
}

// {"rdp": 0, "write_protected": [0, 1]}
std::string ProtectionText(const CProtectionState& protection)
{
    std::vector<std::string> units;
    for (uint32_t nUnit : protection.units)
        units.push_back(JsonNumber(nUnit));
    return JsonInlineObject({{"rdp", JsonNumber(protection.nRdpLevel)}, {"write_protected", JsonArray(units)}});
}

// What one port did, as an entry of "ports".
std::string PortEntry(const CFlashSummary& s)
{
    std::vector<std::pair<std::string, std::string>> fields = {{"port", JsonString(s.strPort)},
                             {"device", JsonString(s.strDevice)},
                             {"outcome", JsonString(s.strOutcome)},
                             {"exit_status", JsonNumber(s.nExitStatus)},
                             {"status", JsonString(s.strStatus)},
                             {"reason", s.strReason.empty() ? "null" : JsonString(s.strReason)},
                             {"port_error", s.strPortError.empty() ? "null" : JsonString(s.strPortError)},
                             {"progress", JsonNumber(s.nProgress)},
                             {"time_ms", JsonNumber(s.nTimeMs)},
                             {"elapsed", JsonString(s.strElapsed)},
                             {"chip", ChipText(s.chip)},
                             {"chip_uid", s.strChipUid ? JsonString(*s.strChipUid) : "null"}};
    // Beside the time, before the chip: the entry still ends with its chip's UID.
    if (s.nSerial) {
        fields.insert(fields.end() - 2, {"serial", JsonNumber(*s.nSerial)});
        fields.insert(fields.end() - 2, {"serial_text", JsonString(s.strSerialText)});
    }
    if (s.protection.bRead)
        fields.insert(fields.end() - 2, {"protection", ProtectionText(s.protection)});
    if (s.nBaud)
        fields.insert(fields.begin() + 9, {"baud", JsonNumber(s.nBaud)});
    return JsonInlineObject(fields);
}

std::string PortEntries(const CFlashSummary& s)
{
    std::vector<std::string> entries;
    for (const CFlashSummary& port : s.ports)
        entries.push_back(PortEntry(port));
    return JsonArray(entries);
}

}  // namespace

std::string FormatFlashSummary(const CFlashSummary& s)
{
    // A gang run names its ports, devices and chips in "ports" only; a
    // single-port run has no "ports".
    const bool bOnePort = s.ports.empty();
    CJsonObject json;
    json.Add("outcome", JsonString(s.strOutcome))
        .Add("exit_status", JsonNumber(s.nExitStatus))
        .Add("status", JsonString(s.strStatus))
        .Add("reason", s.strReason.empty() ? "null" : JsonString(s.strReason))
        .Add("image", JsonString(s.strImage))
        .Add("image_size", s.bImageLoaded ? JsonNumber(s.nImageSize) : "null")
        .Add("image_code", ImageHex(s, "%04X", s.wCode))
        .Add("image_address", ImageHex(s, "0x%08X", s.nImageAddress))
        .Add("bytes", JsonNumber(s.strOutcome == "success" ? s.nImageSize : 0))
        .Add("port", bOnePort ? JsonString(s.strPort) : "null")
        .Add("device", bOnePort ? JsonString(s.strDevice) : "null")
        .Add("port_error", bOnePort && !s.strPortError.empty() ? JsonString(s.strPortError) : "null")
        .Add("verify", JsonBool(s.bVerify))
        .Add("protect", JsonBool(s.bProtect))
        .Add("unlock", JsonBool(s.bUnlock))
        .Add("run", JsonBool(s.bRunTarget))
        .Add("progress", JsonNumber(s.nProgress))
        .Add("time_ms", JsonNumber(s.nTimeMs))
        .Add("elapsed", JsonString(s.strElapsed))
        .Add("chip", bOnePort ? ChipText(s.chip) : "null")
        .Add("count", s.bCounted ? JsonNumber(s.nCount) : "null");
    if (bOnePort && s.strChipUid)
        json.Add("chip_uid", JsonString(*s.strChipUid));
    if (bOnePort && s.nBaud)
        json.Add("baud", JsonNumber(s.nBaud));
    if (s.bForwarded)
        json.Add("forwarded", JsonBool(*s.bForwarded)).Add("rows_waiting", JsonNumber(s.nRowsWaiting));
    if (bOnePort && s.protection.bRead)
        json.Add("protection", ProtectionText(s.protection));
    if (bOnePort && s.nSerial)
        json.Add("serial", JsonNumber(*s.nSerial)).Add("serial_text", JsonString(s.strSerialText));
    if (bOnePort && s.bLoaderAsked)
        json.Add("loader", JsonBool(s.bByLoader));
    if (!bOnePort)
        json.Add("ports", PortEntries(s));
    return json.Text();
}

bool WriteFlashSummary(const std::string& strPath, const CFlashSummary& summary)
{
    return ReplaceSmallFile(strPath, FormatFlashSummary(summary));
}
