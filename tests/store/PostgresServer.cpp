/*
 * Starts a disposable PostgreSQL server for the tests and hands out databases on it. The
 * constructor finds the server tools, makes a temporary folder, gives it to nobody when running as
 * root, picks a free loopback port, then runs initdb and Start. Errors are stored in m_strFailure
 * rather than thrown, so callers check Failure(). Start and Stop both go through RunAsServerUser,
 * which forks, drops to nobody when root, and runs the tool through sh. The destructor stops the
 * server and deletes the folder.
 */
#include "PostgresServer.h"

#include "TestSupport.h"
#include "store/PgConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The newest server Debian installed, unless QUORVEL_PG_BIN names one.
std::string ServerBin()
{
    // The override is returned as it is, without checking that initdb is there.
    if (const char* psz = std::getenv("QUORVEL_PG_BIN"))
        return psz;
    // Stays empty when no version folder holds initdb, which makes the constructor fail.
    std::string strBest;
    // The error_code overload means a missing /usr/lib/postgresql ends the loop instead of
    // throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string strBin = (entry.path() / "bin").string();
        // Paths are compared as strings, so for example .../16/bin beats .../15/bin.
        if (std::filesystem::exists(strBin + "/initdb") && strBin > strBest)
            strBest = strBin;
    }
    return strBest;
}

// A port nothing listens on now.
int FreePort()
{
    // Binding to port 0 lets the kernel choose a port, and getsockname reads it back. The socket
    // is then closed so the server can bind that port.
    const int nSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof address;
    int nPort = 0;
    if (::bind(nSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(nSocket, reinterpret_cast<sockaddr*>(&address), &nLen) == 0)
        nPort = ntohs(address.sin_port);
    ::close(nSocket);
    // This is 0 when the socket could not be bound or read.
    return nPort;
}

}  // namespace

CPostgresServer::CPostgresServer() : m_strBin(ServerBin()), m_strDir(MakeTempDir("pg"))
{
    if (m_strBin.empty() || m_strDir.empty()) {
        m_strFailure = "no PostgreSQL server installed (tools/setup installs it)";
        return;
    }
    // As root the tools run as nobody, so nobody must own the folder to write data and logs there.
    if (::geteuid() == 0) {
        const passwd* pNobody = ::getpwnam("nobody");
        if (!pNobody || ::chown(m_strDir.c_str(), pNobody->pw_uid, pNobody->pw_gid) != 0) {
            m_strFailure = "cannot hand " + m_strDir + " to nobody";
            return;
        }
    }
    m_nPort = FreePort();
    // Trust authentication for user quorvel lets Uri connect without a password.
    if (!RunAsServerUser("initdb", "-D " + m_strDir + "/data -U quorvel --auth=trust --no-locale -E UTF8 --no-sync"))
        m_strFailure = "initdb failed: see " + m_strDir + "/server.log";
    else if (!Start())
        m_strFailure = "the server did not start: see " + m_strDir + "/server.log";
}

CPostgresServer::~CPostgresServer()
{
    Stop();
    std::error_code error;
    if (!m_strDir.empty())
        std::filesystem::remove_all(m_strDir, error);
}

std::string CPostgresServer::Uri(const std::string& strDatabase) const
{
    return "postgresql://quorvel@127.0.0.1:" + std::to_string(m_nPort) + "/" + strDatabase;
}

std::string CPostgresServer::NewDatabase()
{
    // The counter gives test1, test2 and so on. Each call connects through the postgres database
    // to create the next one.
    const std::string strName = "test" + std::to_string(++m_nDatabases);
    CPgConnection connection(Uri("postgres"));
    std::string strError;
    if (!connection.Connect(strError) || !connection.Run("CREATE DATABASE " + strName, strError))
        m_strFailure = "cannot create a database: " + strError;
    // The name is returned even on failure, so check Failure() afterwards.
    return strName;
}

bool CPostgresServer::Start()
{
    // fsync off: the server's own durability is not what these tests are about.
    return RunAsServerUser("pg_ctl", "-D " + m_strDir + "/data -l " + m_strDir + "/server.log -w -t 60 -o \"-p " +
                                         std::to_string(m_nPort) + " -k " + m_strDir +
                                         " -c listen_addresses=127.0.0.1 -c fsync=off\" start");
}

bool CPostgresServer::Stop()
{
    // Immediate mode kills the server without a checkpoint, which is what a later Start recovers
    // from.
    return !m_strDir.empty() && RunAsServerUser("pg_ctl", "-D " + m_strDir + "/data -m immediate -w stop");
}

// The server's tools through sh, their output to a log beside the data.
bool CPostgresServer::RunAsServerUser(const std::string& strProgram, const std::string& strArgs)
{
    // exec replaces sh, so the waited-for exit status is the tool's own.
    const std::string strCommand = "exec '" + m_strBin + "/" + strProgram + "' " + strArgs + " >>'" + m_strDir +
                                   "/tools.log' 2>&1";
    const bool bRoot = ::geteuid() == 0;
    // Looked up before the fork, so a missing nobody fails in the parent.
    const passwd* pNobody = bRoot ? ::getpwnam("nobody") : nullptr;
    if (bRoot && !pNobody)
        return false;
    const uid_t nUid = bRoot ? pNobody->pw_uid : 0;
    const gid_t nGid = bRoot ? pNobody->pw_gid : 0;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The order matters: groups and gid must change while still root, because after setuid
        // they can no longer be changed.
        if (bRoot && (::setgroups(0, nullptr) != 0 || ::setgid(nGid) != 0 || ::setuid(nUid) != 0))
            ::_exit(126);
        if (::chdir(m_strDir.c_str()) != 0)
            ::_exit(126);
        ::setenv("LC_ALL", "C", 1);
        ::execl("/bin/sh", "sh", "-c", strCommand.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    // True only for a normal exit with status 0. A signal or status 126/127 from the child counts
    // as failure.
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}
