// The engine process: one template for both engine types. It accepts
// connections from connection processes on the engine's own port, reads
// each packet, checks its fields and hands it to the engine type's
// operations (EngineOps), and writes the reply of a request. Its handshake
// never waits (a silent one is dropped after 3 s), and a packet that has to
// wait is set aside while the engine serves the others.
#ifndef TND_ENGINE_H
#define TND_ENGINE_H

#include "tnproto.h"

#include <cstdint>
#include <functional>

struct EngineRecord;

// The reply of one request: header bytes 0 and 1, then n data bytes.
struct EngineReply {
    uint8_t b0, b1;
    int n;
    uint8_t data[TNP_MAX_PAYLOAD];
    // An operation that has to wait (stream samples for which the mixer
    // has not yet made room, input the device has not yet given) leaves
    // the rest of its work here instead of waiting: the engine sets that
    // connection aside, serves the others, and calls this again from its
    // loop until it returns true, with the reply (if the packet has one)
    // then filled in.
    std::function<bool(EngineReply *)> resume;
};

struct EngineKind {
    const char *loopName;  // "_ALLoop": select failures
    const char *appPrefix; // "ALapp:": _openPipe messages
    const char *cmdPrefix; // "ALLoop": _parseCmd messages
    int (*open)(const char *path, EngineRecord *rec, int type);
    // Runs one engine packet whose framing and field lengths were checked.
    // `conn` names the connection it came through; a read-only connection
    // has its setting packets filtered out before this call. Fills `r` for
    // a request (its header bytes are preset to the echo).
    void (*execute)(const tnpFields *f, uint64_t conn, EngineReply *r);
    // A connection ended: voices that only it drove stop.
    void (*connectionEnded)(uint64_t conn);
};

extern const EngineKind kALEngine;
extern const EngineKind kE3Engine;

// Connections an engine's listening socket may queue: a game's clients
// arrive at once.
constexpr int kEngineBacklog = 256;

// The engine's serving loop; returns only when accepting fails.
int _ALLoop(int listenFd, EngineRecord *rec, int type);
int _E3Loop(int listenFd, EngineRecord *rec, int type);
int _ALOpen(const char *path, EngineRecord *rec, int type);
int _E3Open(const char *path, EngineRecord *rec, int type);

// Accepts one connection and starts its hand-shake: the connection's
// descriptor (the hand-shake goes on in the serving loop, which never
// waits on it), -1 when accept failed, or the listening socket when the
// connection was dropped.
int _openPipe(int listenFd, const EngineKind *kind);
// Reads and runs one packet from a connection; 0, or -1 when the
// connection was closed. A packet that has to wait sets the connection
// aside (_engineParked) until _engineResume finishes it.
int _parseCmd(int fd, const EngineKind *kind);
// 1 while a connection waits on a packet of its own.
int _engineParked(int fd);
// Carries on with a connection's waiting packet: 1 when it is done (its
// reply written), 0 while it still waits, -1 when the connection closed.
int _engineResume(int fd, const EngineKind *kind);

// Connection records of the engine process (the fuzz harness and the
// tests register socket streams of their own through these).
void _engineAddConnection(int fd, int access);
void _engineCloseConnection(int fd, const EngineKind *kind);

// An engine type's operations as the packet dispatch calls them. The
// operations a type lacks are null: their setting packets do nothing and
// their requests answer no values (no samples for a FIFO read).
struct EngineOps {
    int (*voices)();
    int (*waves)();
    int interfaces;
    int (*outputs)();
    int (*setProps)(int token, const char *text);
    int (*setPropi)(int token, int value);
    int (*setPropf)(int token, float value);
    int (*getProps)(int token, char *out);
    int (*getPropi)(int token, int32_t *out);
    int (*getPropf)(int token, float *out);
    int (*reset)();
    int (*loadBank)(int bank, int disk);
    int (*saveBank)(int bank, int disk);
    int (*flush)();
    int (*setSPL)(float v);
    // A positive pitch bend brought into the engine's range.
    float (*pbendRange)(float v);
    int (*setPBend)(float v);
    int (*setLopass)(float v);
    int (*setPos)(float x, float y, float z);
    int (*setWave)(int wave);
    int (*pushAttr)(int word);
    int (*popAttr)();
    int (*triggerVoice)(int voice, uint64_t conn);
    int (*releaseVoice)(int voice);
    int (*updateVoice)(int voice, uint64_t conn);
    int (*voiceToIF)(int voice, int iface);
    int (*getVoicefv)(int voice, int attr, float *out);
    int (*getVoiceiv)(int voice, int attr, int32_t *out);
    int (*setWaveSam)(int wave, int channel, int first, int count, const int16_t *samples);
    int (*getWaveSam)(int wave, int channel, int first, int *count, int16_t *out);
    // False (after logging the refusal) for header values the wave cannot take.
    bool (*waveHdrOk)(const tnpFields *f);
    int (*setWaveHdriv)(int wave, int attr, const int32_t *v);
    int (*setWaveHdrs)(int wave, int attr, const char *name);
    int (*getWaveHdriv)(int wave, int attr, int32_t *out);
    int (*getWaveHdrs)(int wave, int attr, char *out);
    int (*setIFDefi)(int iface, int attr, int value);
    int (*setIFDeffv)(int iface, int attr, const float *v);
    int (*getIFDefiv)(int iface, int attr, int32_t *out);
    int (*getIFDeffv)(int iface, int attr, float *out);
    int (*setFIFOPropiv)(int prop, const int32_t *v);
    int (*getFIFOPropiv)(int prop, int32_t *out);
    // Stream samples: 0 when written; ENGINE_WAIT when the rest has to wait
    // for room, with `more` set to carry on (true when done).
    int (*setFIFOSam)(int frames, int channels, const int16_t *samples, std::function<bool()> *more);
    // Input samples: the frame count; ENGINE_WAIT when they are not there
    // yet (nothing is taken; ask again).
    int (*getFIFOSam)(int *frames, int channels, int16_t *out);
};

constexpr int ENGINE_WAIT = -2;

// Runs one checked engine packet through an engine type's operations,
// checking its voice, wave and interface indexes against the engine.
void engineExecute(const EngineOps &ops, const tnpFields *f, uint64_t conn, EngineReply *r);

// The float attributes of a voice record of either engine type (members
// spl, pbend, lopass, x, y, z); answers how many values it wrote.
template <class Voice>
int engineVoiceFloats(const Voice &v, int attr, float *out)
{
    switch (attr) {
    case TNP_V_SPL: out[0] = v.spl; return 1;
    case TNP_V_PBEND: out[0] = v.pbend; return 1;
    case TNP_V_LOPASS: out[0] = v.lopass; return 1;
    case TNP_V_POS:
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
        return 3;
    default: return 0;
    }
}

// The integer attributes of an interface record of either engine type
// (members model, fl, fr, rl, rr); answers how many values it wrote.
template <class Interface>
int engineInterfaceInts(const Interface &i, int attr, int32_t *out)
{
    switch (attr) {
    case TNP_IF_MODEL: out[0] = i.model; return 1;
    case TNP_IF_FL: out[0] = i.fl; return 1;
    case TNP_IF_FR: out[0] = i.fr; return 1;
    case TNP_IF_RL: out[0] = i.rl; return 1;
    case TNP_IF_RR: out[0] = i.rr; return 1;
    default: return 0;
    }
}

// Logs a refused packet: its opcode, what was wrong and the value.
void engineRefuse(int op, const char *what, double value);

// Packs reply values (big-endian).
void replyInts(EngineReply *r, const int32_t *v, int n);
void replyFloats(EngineReply *r, const float *v, int n);

#endif
