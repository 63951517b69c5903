/*
 * Writes a pcap file that wraps each datagram in hand-built IPv4 and UDP headers, so analysers see
 * ordinary UDP traffic. Only the lengths, identification and checksum vary, so the same datagrams
 * always give the same file.
 */
#include "dtpcap.h"

#include "endian.h"

#include <cstdio>

namespace {

const uint32_t kLoopback = 0x7f000001u;  // 127.0.0.1
const uint32_t kBroadcast = 0x7fffffffu; // 127.255.255.255
const uint16_t kPort = 3000;

uint16_t ipChecksum(const uint8_t *h, int n)
{
    uint32_t sum = 0;
    // One's-complement sum over 16-bit words with the carries folded back in. n must be even; here
    // it is 20.
    for (int i = 0; i < n; i += 2)
        sum += plGetBE16(h + i);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

} // namespace

int DtWritePcap(const char *path, const std::vector<std::vector<uint8_t>> &datagrams)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        return -1;
    uint8_t file[24];
    plPutBE32(file, 0xa1b2c3d4u); // big-endian fields throughout
    // Version 2.4, then a zero zone and accuracy, snapshot length 65535 and link type 101.
    plPutBE16(file + 4, 2);
    plPutBE16(file + 6, 4);
    plPutBE32(file + 8, 0);
    plPutBE32(file + 12, 0);
    plPutBE32(file + 16, 65535);
    plPutBE32(file + 20, 101);
    bool ok = fwrite(file, sizeof file, 1, f) == 1;
    uint16_t ident = 1;
    for (const std::vector<uint8_t> &d : datagrams) {
        // The IP total length covers both headers: a 144-byte datagram gives 172, and a UDP length
        // of 152.
        uint32_t total = static_cast<uint32_t>(20 + 8 + d.size());
        uint8_t rec[16 + 28];
        plPutBE32(rec, 1000000000u + ident); // fixed times: captures compare equal
        plPutBE32(rec + 4, 0);
        plPutBE32(rec + 8, total);
        plPutBE32(rec + 12, total);
        uint8_t *ip = rec + 16;
        ip[0] = 0x45;
        ip[1] = 0;
        plPutBE16(ip + 2, static_cast<uint16_t>(total));
        plPutBE16(ip + 4, ident++);
        plPutBE16(ip + 6, 0x4000);
        ip[8] = 64;
        ip[9] = 17;
        // The checksum field is zeroed before the sum is taken, then filled in from that sum.
        plPutBE16(ip + 10, 0);
        plPutBE32(ip + 12, kLoopback);
        plPutBE32(ip + 16, kBroadcast);
        plPutBE16(ip + 10, ipChecksum(ip, 20));
        uint8_t *udp = ip + 20;
        plPutBE16(udp, kPort);
        plPutBE16(udp + 2, kPort);
        plPutBE16(udp + 4, static_cast<uint16_t>(8 + d.size()));
        plPutBE16(udp + 6, 0); // no checksum, allowed over IPv4
        ok = ok && fwrite(rec, sizeof rec, 1, f) == 1;
        // An empty datagram writes only its headers. Any failed write makes the result -1, though
        // the loop keeps going.
        ok = ok && (d.empty() || fwrite(d.data(), d.size(), 1, f) == 1);
    }
    return fclose(f) == 0 && ok ? 0 : -1;
}
