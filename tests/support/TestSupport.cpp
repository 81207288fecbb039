// Helpers every test binary may use.
#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh empty folder under the system's temporary folder.
std::string MakeTempDir(const std::string& strTag)
{
    auto path = std::filesystem::temp_directory_path() / ("quorvel-" + strTag + "-XXXXXX");
    std::string s = path.string();
    return std::string(::mkdtemp(s.data()) ? s : "");
}
