// A small packet server for the tests: the program that several DIS
// stations of one machine share a port through. It speaks the client
// protocol (every word big-endian) over unix datagram sockets but owns no
// network socket: a data message from one client is relayed to every
// registered client, the sender included, as a broadcast would come back,
// with the sender address 127.0.0.1.
//
//   pktserver -X                       answers that it exists (status 0)
//   pktserver [-q quota] [-t idle] key binds /tmp/vov-<key>, then goes to
//                                      the background and serves
//
// -q: clients registered at most (default 50); -t: seconds without any
// message after which it ends (default 60), so that a test that failed
// half-way leaves nothing running. Besides the client messages 0-8 it
// takes three of its own, for tests: {100, id} closes client id,
// {101, id} closes it for exceeding the external quota, {102, -1} makes
// the next add reply 9 bytes long.
//
// - This is the packet server the tests start as a program (PKTSERVER): -X,
//   -q quota, -t idle seconds (it ends by itself), and besides messages 0-8
//   three of its own: {100, id} closes a client, {101, id} closes it for the
//   external quota, {102, -1} makes the next add reply 9 bytes. Tests run it
//   in a forked child that is its subreaper and, as root, has a /tmp of its
//   own (a tmpfs in a private mount namespace), where every file left behind
//   is seen.
#include "endian.h"

#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Client {
    int id;
    uint32_t pid;
    std::string path;
};

char requestPath[32];
int out = -1;
std::vector<Client> clients;
int nextId = 1;
int internal = 0;
bool longAddReply = false;

sockaddr_un addressOf(const std::string &path, socklen_t *len)
{
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + strlen(a.sun_path));
    return a;
}

// False when the reply path is gone: the client is then forgotten.
bool sendTo(const std::string &path, const uint8_t *msg, size_t n)
{
    socklen_t len;
    sockaddr_un a = addressOf(path, &len);
    ssize_t r;
    do
        r = sendto(out, msg, n, 0, reinterpret_cast<sockaddr *>(&a), len);
    while (r < 0 && errno == EINTR);
    return !(r < 0 && (errno == ECONNREFUSED || errno == ENOENT));
}

void control(const std::string &path, uint8_t byte)
{
    const uint8_t msg[4] = {0, 0, 0, byte};
    sendTo(path, msg, sizeof msg);
}

void toEveryClient(const uint8_t *msg, size_t n)
{
    std::vector<Client> still;
    for (const Client &c : clients)
        if (sendTo(c.path, msg, n))
            still.push_back(c);
    clients.swap(still);
}

void closeClient(uint32_t id, uint8_t byte)
{
    for (size_t i = 0; i < clients.size(); i++)
        if (static_cast<uint32_t>(clients[i].id) == id) {
            control(clients[i].path, byte);
            clients.erase(clients.begin() + static_cast<long>(i));
            return;
        }
}

void finish(int)
{
    unlink(requestPath);
    _exit(0);
}

void handle(const uint8_t *msg, size_t n, size_t quota)
{
    if (n < 8)
        return;
    uint32_t kind = plGetBE32(msg), word = plGetBE32(msg + 4);
    std::string replyPath;
    if (n >= 120 && (kind == 1 || kind == 6 || kind == 7))
        replyPath.assign(reinterpret_cast<const char *>(msg + 12), strnlen(reinterpret_cast<const char *>(msg + 12), 108));
    switch (kind) {
    case 0: {
        std::vector<uint8_t> relay(msg + 8, msg + n);
        const uint8_t tail[5] = {127, 0, 0, 1, 0};
        relay.insert(relay.end(), tail, tail + 5);
        toEveryClient(relay.data(), relay.size());
        break;
    }
    case 1: {
        if (replyPath.empty())
            break;
        if (clients.size() >= quota) {
            control(replyPath, 7);
            break;
        }
        Client c{nextId++, plGetBE32(msg + 8), replyPath};
        clients.push_back(c);
        uint8_t reply[9] = {};
        plPutBE32(reply, static_cast<uint32_t>(c.id));
        size_t size = longAddReply ? 9 : 8;
        reply[size - 1] = 1;
        longAddReply = false;
        sendTo(replyPath, reply, size);
        break;
    }
    case 2:
    case 3: {
        const uint8_t m[4] = {0, 0, 0, static_cast<uint8_t>(kind)};
        toEveryClient(m, sizeof m);
        break;
    }
    case 4:
    case 5: {
        internal = kind == 4;
        const uint8_t m[4] = {0, 0, 0, static_cast<uint8_t>(internal ? 10 : 9)};
        toEveryClient(m, sizeof m);
        break;
    }
    case 6: {
        const uint8_t state[4] = {0, 0, static_cast<uint8_t>(internal), 5};
        if (!replyPath.empty())
            sendTo(replyPath, state, sizeof state);
        break;
    }
    case 7: {
        uint8_t states[604] = {};
        for (size_t i = 0; i < clients.size() && i < 50; i++) {
            plPutBE32(states + 12 * i, static_cast<uint32_t>(clients[i].id));
            plPutBE32(states + 12 * i + 4, clients[i].pid);
            plPutBE32(states + 12 * i + 8, 1);
        }
        states[603] = 6;
        if (!replyPath.empty())
            sendTo(replyPath, states, sizeof states);
        break;
    }
    case 8: {
        const uint8_t m[4] = {0, 0, 0, 4};
        toEveryClient(m, sizeof m);
        finish(0);
        break;
    }
    case 100:
        closeClient(word, 4);
        break;
    case 101:
        closeClient(word, 8);
        break;
    case 102:
        longAddReply = true;
        break;
    default:
        break;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "-X") == 0)
        return 0;
    size_t quota = 50;
    int idle = 60;
    int i = 1;
    for (; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "-q") == 0)
            quota = static_cast<size_t>(atoi(argv[i + 1]));
        else if (strcmp(argv[i], "-t") == 0)
            idle = atoi(argv[i + 1]);
        else
            break;
    }
    if (i != argc - 1) {
        fprintf(stderr, "usage: pktserver -X | pktserver [-q quota] [-t idle] key\n");
        return 2;
    }
    snprintf(requestPath, sizeof requestPath, "/tmp/vov-%05d", atoi(argv[i]) % 100000);

    int in = socket(AF_UNIX, SOCK_DGRAM, 0);
    out = socket(AF_UNIX, SOCK_DGRAM, 0);
    socklen_t len;
    sockaddr_un a = addressOf(requestPath, &len);
    if (bind(in, reinterpret_cast<sockaddr *>(&a), len) < 0) {
        // A file left by a server that is gone may be replaced; a live
        // server keeps its path.
        int probe = socket(AF_UNIX, SOCK_DGRAM, 0);
        bool alive = connect(probe, reinterpret_cast<sockaddr *>(&a), len) == 0;
        close(probe);
        if (alive || unlink(requestPath) < 0 || bind(in, reinterpret_cast<sockaddr *>(&a), len) < 0) {
            fprintf(stderr, "pktserver: cannot bind %s\n", requestPath);
            return 1;
        }
    }
    chmod(requestPath, 0700);

    // Ready: the starter's command returns once the path answers.
    pid_t pid = fork();
    if (pid < 0) {
        unlink(requestPath);
        return 1;
    }
    if (pid > 0)
        _exit(0);
    setsid();
    signal(SIGTERM, finish);
    signal(SIGINT, finish);
    signal(SIGPIPE, SIG_IGN);

    static uint8_t msg[4096];
    for (;;) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(in, &ready);
        struct timeval tv = {idle, 0};
        int r = select(in + 1, &ready, nullptr, nullptr, &tv);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            finish(0);
        ssize_t n = recv(in, msg, sizeof msg, 0);
        if (n > 0)
            handle(msg, static_cast<size_t>(n), quota);
    }
}
