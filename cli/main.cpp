// quorvel-flash: the window's download, without the window.
#include "store/RecordStore.h"
#include "store/SerialStore.h"
#include "base/StandardStreams.h"
#include "cli/ConsoleWindow.h"
#include "cli/FlashArguments.h"
#include "cli/FlashSession.h"
#include "cli/FlashStation.h"
#include "cli/FlashSummary.h"
#include "cli/GangSession.h"
#include "cli/PortListing.h"
#include "cli/RecordReport.h"
#include "cli/SummaryFile.h"
#include "link/PortName.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

int Refuse(const std::string& strReason)
{
    std::fprintf(stderr, "quorvel-flash: %s\nTry 'quorvel-flash --help'.\n", strReason.c_str());
    return EXIT_REFUSED;
}

std::string ExitText(int nExitStatus, const CFlashArguments& args)
{
    switch (nExitStatus) {
    case EXIT_REFUSED:
        return "the image was refused";
    case EXIT_NOT_COUNTED:
        return "downloaded, but the count could not be stored in " + args.strIniPath;
    case EXIT_NO_SUMMARY:
        return "downloaded, but the summary could not be written to " + args.strJsonPath;
    case EXIT_NOT_RECORDED:
        return "downloaded, but the record " + args.strRecordPath + " could not keep its row";
    default:
        return nExitStatus > EXIT_SIGNALLED ? "the download was interrupted" : "the download failed";
    }
}

// Only read: a file name mistyped is refused, never made into an empty record.
int Report(const std::string& strPath, const std::string& strJournalPath)
{
    std::error_code error;
    if (!IsCentralRecord(strPath) && !std::filesystem::exists(strPath, error) && !error)
        return Refuse("the record " + strPath + " does not exist");
    std::string strError;
    std::unique_ptr<CDownloadRecord> pRecord = IsCentralRecord(strPath)
                                                   ? OpenDownloadRecord(strPath, strError, strJournalPath)
                                                   : OpenDownloadRecordForReading(strPath, strError);
    CRecordReport report;
    if (!pRecord || !pRecord->Report(report, strError)) {
        std::fprintf(stderr, "quorvel-flash: cannot read the record %s: %s\n", strPath.c_str(), strError.c_str());
        // The station's own figure is known without the server.
        if (report.nWaiting)
            std::fprintf(stderr, "quorvel-flash: %s\n", WaitingText(*report.nWaiting).c_str());
        return EXIT_FAILED;
    }
    std::fputs(FormatRecordReport(report).c_str(), stdout);
    return 0;
}

// The station's block for when the server is away: how many numbers it
// holds, and why it was not topped up (the run goes on with what it holds).
void SayBlock(const CFlashStation& station)
{
    if (!station.Block())
        return;
    if (!station.BlockWhy().empty())
        std::fprintf(stderr, "quorvel-flash: the serials' block was not topped up: %s\n", station.BlockWhy().c_str());
    std::printf("시리얼 예약: %d개%s\n", *station.Block(), station.BlockWhy().empty() ? "" : " (서버 응답 없음)");
    std::fflush(stdout);
}

// The block's unused numbers back to the server, e.g. at the end of a shift.
int ReturnSerials(const CFlashArguments& args)
{
    const CFlashStation station(args);
    std::string strError;
    const std::optional<int> nReturned =
        ReturnReservedSerials(args.strRecordPath, args.strJournalPath, station.Product(args), strError);
    if (!nReturned) {
        std::fprintf(stderr, "quorvel-flash: cannot give the serials back to %s: %s\n", args.strRecordPath.c_str(),
                     strError.c_str());
        return EXIT_FAILED;
    }
    std::printf("시리얼 반납: %d개\n", *nReturned);
    return 0;
}

// One port as the window runs it; several at once, each job with a window of its own.
int RunSessions(const CFlashArguments& args, CDownloadRecord* pRecord, CFlashSummary& summary)
{
    const bool bTerminal = ::isatty(STDOUT_FILENO) != 0;
    CFlashStation station(args);
    std::string strError;
    if (!station.OpenSerials(args, strError)) {
        std::fprintf(stderr, "quorvel-flash: the serial number: %s\n", strError.c_str());
        summary.strReason = strError;
        return EXIT_REFUSED;
    }
    SayBlock(station);
    if (args.ports.size() > 1) {
        CGangSession gang(args, station, stdout, bTerminal, pRecord);
        const int nExitStatus = gang.Run();
        summary = gang.Summary();
        return nExitStatus;
    }
    CConsoleWindow window(stdout, bTerminal);
    CFlashSession session(args, args.strPort, window, station, pRecord);
    const int nExitStatus = session.Run();
    summary = session.Summary();
    return nExitStatus;
}

// A run refused before any port was taken: the summary says so as an image refusal's does.
void WriteRefusalSummary(const CFlashArguments& args, const std::string& strStatus, const std::string& strReason)
{
    CFlashSummary summary;
    summary.strImage = args.strImage;
    summary.bVerify = args.bVerify;
    summary.bProtect = args.bProtect;
    summary.bUnlock = args.bUnlock;
    summary.bRunTarget = args.bRunTarget;
    summary.strStatus = strStatus;
    summary.strReason = strReason;
    const CFlashStation station(args);
    for (const std::string& strPort : args.ports) {
        CFlashSummary port = summary;
        port.strPort = strPort;
        port.strDevice = station.Ports().Resolve(strPort);
        summary.ports.push_back(port);
    }
    if (summary.ports.size() == 1) {
        summary = summary.ports.front();
        summary.ports.clear();
    }
    if (!WriteFlashSummary(args.strJsonPath, summary))
        std::fprintf(stderr, "quorvel-flash: cannot write %s\n", args.strJsonPath.c_str());
}

// A plant's record: whether the run's rows reached the server, in one line
// after the run (a row waiting is kept in the journal: the exit status stays).
void SayForwarded(CDownloadRecord* pRecord, CFlashSummary& summary)
{
    if (!pRecord)
        return;
    summary.bForwarded = pRecord->ForwardKept();
    if (!summary.bForwarded)
        return;
    summary.nRowsWaiting = pRecord->RowsWaiting().value_or(0);
    const std::string strLine = *summary.bForwarded
                                    ? std::string("중앙 기록: 전송 완료")
                                    : "중앙 기록: 전송 안 됨 (대기 " + std::to_string(summary.nRowsWaiting) + "건)";
    std::printf("%s\n", strLine.c_str());
    std::fflush(stdout);
}

int Flash(const CFlashArguments& args, CDownloadRecord* pRecord)
{
    CFlashSummary summary;
    int nExitStatus = RunSessions(args, pRecord, summary);
    SayForwarded(pRecord, summary);
    if (!args.strJsonPath.empty() && !WriteFlashSummary(args.strJsonPath, summary)) {
        std::fprintf(stderr, "quorvel-flash: cannot write %s\n", args.strJsonPath.c_str());
        if (nExitStatus == EXIT_DOWNLOADED)
            nExitStatus = EXIT_NO_SUMMARY;
    }
    if (nExitStatus != EXIT_DOWNLOADED)
        std::fprintf(stderr, "quorvel-flash: %s\n", ExitText(nExitStatus, args).c_str());
    return nExitStatus;
}

}  // namespace

int main(int argc, char** argv)
{
    OpenMissingStandardStreams();
    // A reader that goes away must not kill a download half way.
    std::signal(SIGPIPE, SIG_IGN);
    // Nor a file size limit: a write past it fails (and is reported) instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // These stop the run (a closed terminal, a dropped SSH session, an alarm
    // left by whoever started us are stops too); the summary is still written
    // whole. The first signal is the one the exit status names.
    struct sigaction stop {};
    stop.sa_handler = [](int nSignal) {
        if (!g_nFlashStopSignal)
            g_nFlashStopSignal = nSignal;
    };
    ::sigemptyset(&stop.sa_mask);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGALRM})
        ::sigaction(nSignal, &stop, nullptr);
    // A stray user signal must not kill a download half way.
    std::signal(SIGUSR1, SIG_IGN);
    std::signal(SIGUSR2, SIG_IGN);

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
    if (!args.strReportPath.empty())
        return Report(args.strReportPath, args.strJournalPath);
    if (args.bReturnSerials)
        return ReturnSerials(args);
    if (!args.strJsonPath.empty()) {
        const std::string strRefusal = SummaryFileRefusal(args.strJsonPath, args.strImage, args.strIniPath);
        if (!strRefusal.empty())
            return Refuse(strRefusal);
    }
    std::unique_ptr<CDownloadRecord> pRecord;
    if (!args.strRecordPath.empty()) {
        std::string strError;
        pRecord = OpenDownloadRecord(args.strRecordPath, strError, args.strJournalPath);
        if (!pRecord) {
            if (!args.strJsonPath.empty())
                WriteRefusalSummary(args, "기록 파일을 열 수 없습니다!", strError);
            return Refuse("cannot open the record " + args.strRecordPath + ": " + strError);
        }
    }
    return Flash(args, pRecord.get());
}
