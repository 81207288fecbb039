// The line window's wall time: N simulated chips (timed as real ones) on N
// tiles started at once by "모두 다운로드", against one chip on one tile.
//   quorvel-bench-line SIM [IMAGE-BYTES] [TILES]     defaults 16384 and 4
// Offscreen (QT_QPA_PLATFORM=offscreen); prints both times and their ratio.
#include "store/ProfileStore.h"
#include "ui/LineDlg.h"

#include <QApplication>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t StartChip(const std::string& strSim, const std::string& strLink)
{
    std::vector<std::string> args{strSim, "--link", strLink, "--reset-on-close"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    for (int i = 0; i < 500 && !fs::exists(strLink); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
}

void StopChip(pid_t pid)
{
    ::kill(pid, SIGTERM);
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
}

// Seconds from the press until every tile has its result; -1 when one failed.
double TimeTiles(const std::string& strSim, const fs::path& folder, const std::string& strImage, int nTiles)
{
    fs::create_directories(folder);
    std::vector<pid_t> chips;
    std::string strIni = "[setup]\nfile=" + strImage + "\nverify=1\nprotection=0\n[line]\nports=";
    std::string strMap = "[ports]\n";
    for (int i = 1; i <= nTiles; ++i) {
        const std::string strLink = (folder / ("com" + std::to_string(i))).string();
        chips.push_back(StartChip(strSim, strLink));
        strIni += (i > 1 ? "," : "") + std::string("COM") + std::to_string(i);
        strMap += "COM" + std::to_string(i) + "=" + strLink + "\n";
    }
    const fs::path ini = folder / ("line" + std::to_string(nTiles) + ".ini");
    std::ofstream(ini) << strIni << "\n" << strMap;
    CProfileStore profile;
    profile.SetPath(ini.string());

    double dSeconds = -1;
    {
        CLineDlg dlg(profile);
        Clock::time_point started;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (dlg.AnyBusy())
                return;
            poll.stop();
            dSeconds = std::chrono::duration<double>(Clock::now() - started).count();
            for (const auto& pTile : dlg.m_tiles)
                if (!pTile->m_job.Outcome().bSuccess)
                    dSeconds = -1;
            dlg.EndDialog(IDOK);
        });
        QTimer::singleShot(200, [&] {
            started = Clock::now();
            dlg.DownloadAll();
            poll.start(5);
        });
        dlg.DoModal();
    }
    for (pid_t pid : chips)
        StopChip(pid);
    return dSeconds;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quorvel-bench-line SIM [IMAGE-BYTES] [TILES]\n");
        return 2;
    }
    const std::string strSim = fs::absolute(argv[1]).string();
    const size_t nBytes = argc > 2 ? std::stoul(argv[2]) : 16384;
    const int nTiles = argc > 3 ? std::stoi(argv[3]) : 4;
    const fs::path folder = fs::temp_directory_path() / ("quorvel-bench-line-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string strImage = (folder / "image.bin").string();
    std::mt19937 random(1);
    std::string bytes(nBytes, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    std::ofstream(strImage, std::ios::binary) << bytes;

    const double dOne = TimeTiles(strSim, folder / "one", strImage, 1);
    const double dMany = TimeTiles(strSim, folder / "many", strImage, nTiles);
    std::printf("image %zu bytes: 1 tile %.3f s, %d tiles %.3f s, ratio %.3f\n", nBytes, dOne, nTiles, dMany,
                dOne > 0 && dMany > 0 ? dMany / dOne : -1.0);
    fs::remove_all(folder);
    return dOne > 0 && dMany > 0 ? 0 : 1;
}
