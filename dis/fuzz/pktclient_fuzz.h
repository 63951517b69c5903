// The body of the packet-client fuzz target, shared by the libFuzzer
// harness and the ordinary test that replays its corpus. The input is one
// message of a packet server: it reaches a client socket through a real
// unix datagram socket pair, is read as the socket reads data and control
// messages (a datagram that comes out goes through the packet factory and
// everything the PDU fuzz target does with a PDU), then once more as the
// reply a client waits for.
//
// - Fuzzing: disfuzz::pktClientFuzzOne feeds one server message to a client
//   socket through a socket pair and any datagram it yields through the PDU
//   target's body; its seeds (corpus/pktclient/seed-*) must be taken. The PDU
//   target prints View Control records; corpus/pdu/view-*.pdu are records the
//   senders made.
#ifndef DIS_PKTCLIENT_FUZZ_H
#define DIS_PKTCLIENT_FUZZ_H

#include "dis.h"
#include "endian.h"
#include "pdu_fuzz.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace disfuzz {

// True when the message was taken: a datagram that became a PDU, or a
// control byte the client knows.
inline bool pktClientFuzzOne(const uint8_t *data, size_t size)
{
    static bool quiet = (DtSetWriter(discard), true);
    (void)quiet;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, sv) != 0)
        return false;
    auto *client = new DtPacketClient;
    client->readFd = client->writeFd = sv[0];
    client->ok = 1;
    client->clientId = 1;
    DtClientSocket sock(client);
    sock.DtBecomeNonBlocking();
    // Longer than the client's buffer is worth trying; more is the same.
    const size_t n = size < 4096 ? size : 4096;
    bool accepted = false;
    if (write(sv[1], data, n) == static_cast<ssize_t>(n)) {
        char *packet = nullptr;
        int got = sock.DtRecv(&packet);
        if (packet && got > 0) {
            DtNetPacket *p = reinterpret_cast<DtNetPacket *>(packet);
            std::unique_ptr<DtPdu> pdu(DtPacketToPdu(p, p, static_cast<unsigned>(got)));
            if (pdu) {
                exercise(pdu.get());
                accepted = true;
            }
        } else if (got == 0 && n > 0 && n < 2006) {
            uint8_t control = data[n - 1];
            accepted = control >= DtPsAddReply && control <= DtPsNowInternal;
        }
    }
    if (DtPacketClient *c = sock.client()) {
        if (n > 0 && write(sv[1], data, n) == static_cast<ssize_t>(n)) {
            const char *reply = c->getPsMsg(static_cast<char>(data[n - 1]), static_cast<unsigned>(n));
            if (reply && n >= 4)
                sink(plGetBE32(reinterpret_cast<const uint8_t *>(reply)));
        }
    }
    close(sv[1]);
    return accepted;
}

} // namespace disfuzz

#endif
