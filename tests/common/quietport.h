#pragma once
// A TCP port on the loopback that accepts connections (the kernel does) and
// never answers; counts the connections made to it.
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qmptest {

struct QuietPort
{
    int fd = -1;
    int port = 0;
    QuietPort()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~QuietPort()
    {
        for (int c : accepted) ::close(c);
        if (fd >= 0) ::close(fd);
    }
    QuietPort(const QuietPort&) = delete;
    QuietPort& operator=(const QuietPort&) = delete;
    int connections()
    {
        for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0;) accepted << c;
        return accepted.size();
    }
    QList<int> accepted;
};

} // namespace qmptest
