// JSON text of the programs' reports (quorvel-sim --stats, quorvel-flash
// --json): one object, a member a line in the order added. A library of its
// own, needing nothing, so that quorvel-flash takes it without the simulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CJsonObject
{
public:
    // strJson is a value already in JSON form (see the helpers below).
    CJsonObject& Add(const std::string& strKey, const std::string& strJson);
    // "{", a member a line indented by two, "}" and a line end.
    std::string Text() const;

private:
    std::vector<std::pair<std::string, std::string>> m_members;
};

// A string with '"', '\' and control characters escaped; UTF-8 passes through.
std::string JsonString(const std::string& strText);
std::string JsonBool(bool bValue);
// A list of values already in JSON form, on one line.
std::string JsonArray(const std::vector<std::string>& values);
// Members already in JSON form, on one line.
std::string JsonInlineObject(const std::vector<std::pair<std::string, std::string>>& members);

template <typename T>
std::string JsonNumber(T value)
{
    return std::to_string(value);
}
inline std::string JsonNumber(bool) = delete;

template <typename T>
std::string JsonNumberOrNull(const std::optional<T>& value)
{
    return value ? JsonNumber(*value) : "null";
}
