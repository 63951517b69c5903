// A capture file of our datagrams for packet analysers: each one as UDP
// from 127.0.0.1 to 127.255.255.255, port 3000 both ends, in link type 101
// (raw IPv4). Used by the self-test program and the interoperability test.
//
// - Interop: this writes captures (UDP 127.0.0.1 to 127.255.255.255, port
//   3000, link type 101). The tshark test pins where Wireshark's dissector
//   reads our layouts differently (change counter vs designator byte, spare
//   bytes after identifiers, Data Query counts). tshark is a test-only tool
//   installed by the bootstrap.
#ifndef DT_PCAP_H
#define DT_PCAP_H

#include <cstdint>
#include <vector>

// Answers 0, or -1 when the file cannot be written.
int DtWritePcap(const char *path, const std::vector<std::vector<uint8_t>> &datagrams);

#endif
