// quorvel-flash's command line from any bytes: the input split at NUL bytes
// is argv. No crash, and a refusal always says why.
#include "cli/FlashArguments.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::vector<std::string> words = {"quorvel-flash"};
    std::string strWord;
    for (size_t i = 0; i < nSize; ++i) {
        if (pData[i] == 0) {
            words.push_back(strWord);
            strWord.clear();
        } else {
            strWord += static_cast<char>(pData[i]);
        }
    }
    words.push_back(strWord);
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);

    CFlashArguments args;
    std::string strError;
    const EParseResult result = ParseFlashArguments(static_cast<int>(words.size()), argv.data(), args, strError);
    if (result == EParseResult::Refused && strError.empty())
        std::abort();
    return 0;
}
