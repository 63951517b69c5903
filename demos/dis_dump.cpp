// Prints every PDU it receives on the port, of any exercise, and the
// running count of datagrams it could not read as a PDU.
#include "disdemo.h"

// Takes the shared network options through disdemo::NetOptions, plus --hex and --seconds (0 to
// 86400; without it the loop runs until a stop is requested). Each turn waits at most 0.2 s for
// the socket, so the stop flag and deadline are rechecked at least that often while idle, and an
// empty receive is skipped. Each datagram gets a header line with time, sender and size, an
// optional hex dump, then DtPacketToPdu. A refused datagram prints DtPacketRefusals' running
// count, byte 2 equal to DtViewControlPduKind selects the view-control dump, and any other PDU
// prints in full. stdout is flushed after each datagram.
int main(int argc, char **argv)
{
    disdemo::NetOptions net;
    bool hex = false;
    double seconds = -1;
    for (int i = 1; i < argc; i++) {
        if (net.take(argc, argv, i, "dis_dump")) {
            if (net.refused)
                return 2;
            continue;
        }
        if (!strcmp(argv[i], "--hex"))
            hex = true;
        else if (!strcmp(argv[i], "--seconds")) {
            if (!plOptReal("dis_dump", argc, argv, &i, 0, 86400, &seconds))
                return 2;
        } else {
            fprintf(stderr, "usage: dis_dump [--hex] [--seconds N] %s\n", disdemo::kNetUsage);
            return 2;
        }
    }
    DtTimeInit();
    std::unique_ptr<DtSocket> sock = disdemo::openSocket(net, "dis_dump");
    if (!sock)
        return 1;
    disdemo::catchStop();
    const double start = DtAbsRealTime();
    while (!disdemo::stopRequested && (seconds < 0 || DtAbsRealTime() - start < seconds)) {
        fd_set in;
        FD_ZERO(&in);
        FD_SET(sock->DtReadFd(), &in);
        if (DtSelect(sock->DtReadFd() + 1, &in, nullptr, nullptr, 0.2) <= 0)
            continue;
        char *packet = nullptr;
        int n = sock->DtRecv(&packet);
        if (n == 0)
            continue;
        printf("---- %.3f from %s, %d bytes\n", DtAbsRealTime(), DtInetAddrString(sock->DtSenderAddr()),
               n);
        DtPdu *pdu = nullptr;
        if (packet) {
            if (hex)
                disdemo::dumpHex(packet, static_cast<unsigned>(n));
            DtNetPacket *p = reinterpret_cast<DtNetPacket *>(packet);
            pdu = DtPacketToPdu(p, p, static_cast<unsigned>(n));
        }
        if (!pdu) {
            printf("refused datagrams: %lu\n", DtPacketRefusals());
        } else if (pdu->bytes()[2] == DtViewControlPduKind) {
            pdu->printHeader();
            DtDumpViewControlPdu(pdu->getPacket());
        } else {
            pdu->print();
        }
        delete pdu;
        fflush(stdout);
    }
    printf("refused datagrams: %lu\n", DtPacketRefusals());
    return 0;
}
