// quorvel-flash: the window's download, without the window.
#include "app/StandardStreams.h"
#include "cli/ConsoleWindow.h"
#include "cli/FlashArguments.h"
#include "cli/FlashSession.h"
#include "cli/FlashSummary.h"
#include "cli/PortListing.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int EXIT_REFUSED = 2;

int Refuse(const std::string& strReason)
{
    std::fprintf(stderr, "quorvel-flash: %s\nTry 'quorvel-flash --help'.\n", strReason.c_str());
    return EXIT_REFUSED;
}

// Finds out before anything is sent to the chip that the summary can be written.
bool CanWriteSummary(const std::string& strPath)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "ab");
    return pFile && std::fclose(pFile) == 0;
}

int Flash(const CFlashArguments& args)
{
    CConsoleWindow window(stdout, ::isatty(STDOUT_FILENO) != 0);
    g_pMainDlg = &window;
    int nExitStatus;
    CFlashSummary summary;
    {
        CFlashSession session(args, window);
        nExitStatus = session.Run();
        summary = session.Summary();
    }
    if (!args.strJsonPath.empty() && !WriteFlashSummary(args.strJsonPath, summary)) {
        std::fprintf(stderr, "quorvel-flash: cannot write %s\n", args.strJsonPath.c_str());
        if (nExitStatus == 0)
            nExitStatus = 1;
    }
    if (nExitStatus != 0)
        std::fprintf(stderr, "quorvel-flash: %s\n", nExitStatus == EXIT_REFUSED ? "the image was refused" : "the download failed");
    return nExitStatus;
}

}  // namespace

int main(int argc, char** argv)
{
    OpenMissingStandardStreams();
    // A reader that goes away must not kill a download half way.
    std::signal(SIGPIPE, SIG_IGN);

    CFlashArguments args;
    std::string strError;
    switch (ParseFlashArguments(argc, argv, args, strError)) {
    case EParseResult::Help:
        std::fputs(g_pszFlashUsage, stdout);
        return 0;
    case EParseResult::Version:
        std::puts("Quorvel 1.1");
        return 0;
    case EParseResult::ListPorts:
        std::fputs(FormatPortList(ListSerialPorts()).c_str(), stdout);
        return 0;
    case EParseResult::Refused:
        return Refuse(strError);
    case EParseResult::Run:
        break;
    }
    if (!args.strJsonPath.empty() && !CanWriteSummary(args.strJsonPath))
        return Refuse("cannot write the summary file " + args.strJsonPath);
    return Flash(args);
}
