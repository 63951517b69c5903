// A capture file of our datagrams for packet analysers: each one as UDP
// from 127.0.0.1 to 127.255.255.255, port 3000 both ends, in link type 101
// (raw IPv4). The self-test and the tshark test write them; that test pins
// where Wireshark's dissector reads our layouts differently.
#ifndef DT_PCAP_H
#define DT_PCAP_H

#include <cstdint>
#include <vector>

// Answers 0, or -1 when the file cannot be written.
int DtWritePcap(const char *path, const std::vector<std::vector<uint8_t>> &datagrams);

#endif
