#include "localport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace {

bool bindable(int type, int port)
{
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0)
        return false;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The ports to pick from: below the kernel's range for outgoing
// connections, else above it. A port the kernel chose (bind to port 0)
// comes from that range: let go after the check, any client socket on the
// machine could take it before the server meant to have it binds.
std::pair<int, int> pickRange()
{
    int low = 32768, high = 60999;
    if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (fscanf(f, "%d %d", &low, &high) != 2)
            low = 32768, high = 60999;
        fclose(f);
    }
    if (low - 1 - 10000 >= 1000)
        return {10000, low - 1};
    return {high + 1, 65535};
}

} // namespace

int plFreeLocalPort(void)
{
    static const std::pair<int, int> range = pickRange();
    const int first = range.first, last = range.second;
    if (last - first < 100)
        return 0;
    static std::mutex lock;
    static std::vector<int> given;
    static unsigned seed;
    static pid_t seededFor;
    std::lock_guard<std::mutex> hold(lock);
    // A forked child picks apart from its parent.
    if (seededFor != getpid()) {
        seededFor = getpid();
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        seed = static_cast<unsigned>(seededFor) * 2654435761u ^ static_cast<unsigned>(now.tv_nsec) ^
               static_cast<unsigned>(now.tv_sec);
    }
    for (int tries = 0; tries < 1000; tries++) {
        const int port = first + static_cast<int>(rand_r(&seed) % static_cast<unsigned>(last - first + 1));
        if (std::find(given.begin(), given.end(), port) != given.end())
            continue;
        if (bindable(SOCK_STREAM, port) && bindable(SOCK_DGRAM, port)) {
            given.push_back(port);
            return port;
        }
    }
    return 0;
}
