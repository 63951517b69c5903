// The application connection process in a forked child of the test: how
// it ends, by the exit status the daemon would reap.
#include "appconn.h"
#include "sio.h"
#include "tndlog.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_appconn {

namespace {

// quiet discards every log line it is handed, so the cases below print nothing.
void quiet(int, const char *) {}

TEST(AppConnection, ExitStatus)
{
    sioInit();
    // The hook stays set for every case and is cleared with nullptr once all of them have run.
    tndSetLogHook(quiet);
    struct Case {
        const char *name;
        std::string sent; // the client's bytes after 'A', then it closes
        size_t reply;
        int status;
    };
    // Each sent text starts with its own length byte. In the third case that byte announces 5, but
    // only the 2 bytes "1." follow before the close, so the child meets end of stream partway
    // through the version and exits 1.
    const Case cases[] = {
        {"closes right after the handshake", std::string("\x03") + "1.1", 5, 0},
        {"refused version", std::string("\x03") + "2.0", 1, 0},
        {"closes before its version text", std::string("\x05") + "1.", 0, 1},
        {"closes before anything", "", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(sv[1]);
            // Status 99 marks a failed setup, so it cannot be mistaken for the 0 or 1 under test.
            if (sinitIO(sv[0], SIO_SOCKET) < 0)
                _exit(99);
            _tnAppLoop(sv[0]);
        }
        close(sv[0]);
        ASSERT_EQ(write(sv[1], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
        // One byte more than expected, so a longer reply still fits in a read and makes got exceed
        // c.reply.
        std::vector<char> reply(c.reply + 1);
        size_t got = 0;
        while (got < c.reply) {
            ssize_t n = read(sv[1], reply.data() + got, reply.size() - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        EXPECT_EQ(got, c.reply);
        // This close is the client's close after its bytes, and the child must then end by itself
        // for waitpid to return.
        close(sv[1]);
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
    }
    tndSetLogHook(nullptr);
}

} // namespace

} // namespace test_appconn
