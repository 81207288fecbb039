// Helpers every test binary may use.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

// A fresh empty folder under the system's temporary folder.
std::string MakeTempDir(const std::string& strTag)
{
    auto path = std::filesystem::temp_directory_path() / ("quorvel-" + strTag + "-XXXXXX");
    std::string s = path.string();
#ifdef _WIN32
    // No mkdtemp: try random names until one is new.
    std::random_device random;
    for (int nTry = 0; nTry < 100; ++nTry) {
        std::string strTry = s.substr(0, s.size() - 6) + std::to_string(random() % 1000000);
        std::error_code error;
        if (std::filesystem::create_directory(strTry, error))
            return strTry;
    }
    return "";
#else
    return std::string(::mkdtemp(s.data()) ? s : "");
#endif
}
