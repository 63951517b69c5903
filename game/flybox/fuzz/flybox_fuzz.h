// The body of the Flybox harness. The input's first byte picks the reader,
// the next two the box's set-up (analog channel mask, digital input
// groups); the rest is what the box sends (over a socket pair) or the
// calibration file's bytes:
//   0 revision answer (check_rev), 1 set-up acknowledgement (get_ack),
//   2 packet bytes (convert_serial), 3 "B" packets (r_lv),
//   4 "p" packets (check_inputs), 5 calibration file (FlyboxLoadCal).
// Shared by the libFuzzer harness and the corpus replay test; the caller
// points PFTMPDIR at a private folder.
//
// Seeds (corpus/flybox/seed-*): a 3.0g revision line, "a\n", the game's
// packet through each reader, a 20-byte calibration.
//
// - The harness itself is fuzz/flybox_fuzz.cpp (fbFuzzFlybox is its body);
//   it puts PFTMPDIR in a folder of its own, the replay test in a TempDir.
#ifndef FB_FLYBOX_FUZZ_H
#define FB_FLYBOX_FUZZ_H

#include "flybox.h"
#include "lvserial.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// 1 when the input was accepted, 0 when it was refused.
inline int fbFuzzFlybox(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const int which = data[0] % 6;
    const uint8_t *body = data + 3;
    const size_t len = size - 3;
    // Waits on the line cost nothing here: the bytes are all there.
    lv_set_tick(0);

    if (which == 5) {
        const char *path = FlyboxCalPath();
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return 0;
        const bool written = write(fd, body, len) == static_cast<ssize_t>(len);
        close(fd);
        FlyboxCal cal = {};
        const int r = written ? FlyboxLoadCal(&cal) : -1;
        unlink(path);
        return r == 0;
    }

    lv_box box = {};
    box.fd = -1;
    box.anaInMask = data[1];
    box.digInGroups = data[2] & (LV_DIC1 | LV_DIC2 | LV_DIC3);
    box.anaInCount = __builtin_popcount(box.anaInMask);
    box.digInBits = 8 * __builtin_popcount(static_cast<unsigned>(box.digInGroups));
    box.packetSize = box.anaInCount * 2 + box.digInBits / 4 + 2;
    if (which == 2)
        return convert_serial(&box, reinterpret_cast<const char *>(body), static_cast<int>(len)) == 0;

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0)
        return 0;
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    size_t done = 0;
    // The socket's buffer holds far more than a useful input.
    while (done < len && done < 65536) {
        ssize_t n = write(sv[1], body + done, len - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    shutdown(sv[1], SHUT_WR);
    box.fd = sv[0];
    int r = -1;
    switch (which) {
    case 0: r = check_rev(&box); break;
    case 1: r = get_ack(box.fd); break;
    case 3: r = r_lv(&box); break;
    case 4: r = check_inputs(&box); break;
    }
    close(sv[0]);
    close(sv[1]);
    fflush(stdout);
    return r >= 0;
}

#endif
