// The simulator's end of the serial line: a pseudo-terminal whose other
// side the host opens through a stable symbolic link. The simulator keeps a
// descriptor of the host's side open itself, so a host that closes the port
// is no hang-up for the simulator; an inotify watch on that side tells when
// hosts open and close it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CPtyEndpoint
{
public:
    CPtyEndpoint() = default;
    ~CPtyEndpoint();
    CPtyEndpoint(const CPtyEndpoint&) = delete;
    CPtyEndpoint& operator=(const CPtyEndpoint&) = delete;

    // Creates the pair and the link (an existing symbolic link there is
    // replaced, anything else refused).
    // nBaud: the rate the line starts at, until a host sets its own.
    bool Open(const std::string& strLink, uint32_t nBaud, std::string& strError);
    bool IsOpen() const { return m_hMaster >= 0; }
    int MasterFd() const { return m_hMaster; }
    int WatchFd() const { return m_hWatch; }
    const std::string& DevicePath() const { return m_strDevice; }

    // Non-blocking: bytes read (0 when none are waiting).
    size_t Read(uint8_t* pBuffer, size_t nSize);
    // Non-blocking: bytes taken by the line.
    size_t Write(const uint8_t* pBytes, size_t nCount);

    // The rate the host's side is set to (a pty keeps the host's termios
    // speed though it paces nothing); 0 when it cannot be read.
    uint32_t HostBaud() const;

    // Takes the watch's news, in order: true for an open of the host's side, false for a close.
    std::vector<bool> TakeHostEvents();
    // Raw line settings again, and whatever the host left unread is dropped:
    // the next host starts on a clean line.
    void RestoreLine();
    // The cable is pulled: the pair is closed and the link removed.
    void HangUp();
    void Close();

private:
    bool MakeLink(const std::string& strLink, std::string& strError);
    void RemoveLink();

    int m_hMaster = -1;
    int m_hKeep = -1;       // our own descriptor of the host's side
    int m_hWatch = -1;
    uint32_t m_nBaud = 115200;
    std::string m_strDevice;
    std::string m_strLink;
};
