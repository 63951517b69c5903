// The byte stream between a sound client and the sound server tnd, and
// the short requests the server's own processes send to its daemon: one
// table of opcodes and their framing, and one set of packing and unpacking
// helpers. Every integer and float on the wire is big-endian; floats are
// IEEE single precision. Input is untrusted: tnpParse checks every field
// against the bytes that arrived, and a refused request still gets its
// reply header with no data.
#ifndef TN_PROTO_H
#define TN_PROTO_H

#include <cstddef>
#include <cstdint>

// ---- connection kinds (first byte of a connection to the daemon's port)
constexpr int TNP_CONN_APP = 'A';     // sound client: handshake, then packets
constexpr int TNP_CONN_PORT = 'C';    // u8 engine index -> u16 engine port
constexpr int TNP_CONN_PORT2 = 'D';   // same as 'C'
constexpr int TNP_CONN_ENGINE = 'E';  // u8 type, 256-byte path -> u8 engine index
constexpr int TNP_CONN_NSLOTS = 'N';  // -> u8 number of engine slots

#define TNP_VERSION "1.1"
#define TNP_VERSION_OLD "1.0"
#define TNP_DEFAULT_PORT 8000

constexpr int TNP_ENGINE_AL = 0;
constexpr int TNP_ENGINE_E3 = 1;
constexpr int TNP_NO_ENGINE = 255;   // engine index: none, or a failed start
constexpr int TNP_NOT_OPEN = 254;    // opcode 3: that index is not open here

constexpr int TNP_ACCESS_SHARE = 0;
constexpr int TNP_ACCESS_EXCLUSIVE = 1;
constexpr int TNP_ACCESS_READONLY = 2;

constexpr int TNP_PATH_LEN = 256;    // NUL-terminated, NUL-padded
constexpr int TNP_NAME_LEN = 16;     // space-padded, no terminator
constexpr int TNP_MAX_PAYLOAD = 65535;
constexpr int TNP_MAX_PACKET = 3 + 65535;
constexpr int TNP_REPLY_HEADER = 4;
constexpr int TNP_MAX_REPLY = 4 + 65535;

// ---- opcodes
constexpr int TNP_FIND_EP = 0;
constexpr int TNP_OPEN_EP = 1;
constexpr int TNP_CLOSE_EP = 2;
constexpr int TNP_SWAP_EP = 3;
constexpr int TNP_GET_EP = 4;
constexpr int TNP_SET_PROP = 5;
constexpr int TNP_GET_PROP = 6;
constexpr int TNP_GET_EPS_PROP = 8;
constexpr int TNP_ENG_CMD = 9;
constexpr int TNP_FLUSH = 10;
constexpr int TNP_SPL = 11;
constexpr int TNP_PBEND = 12;
constexpr int TNP_LOPASS = 13;
constexpr int TNP_POS = 14;
constexpr int TNP_WAVE = 15;
constexpr int TNP_PUSH_ATTR = 16;
constexpr int TNP_POP_ATTR = 17;
constexpr int TNP_TRIGGER = 18;
constexpr int TNP_RELEASE = 19;
constexpr int TNP_UPDATE = 20;
constexpr int TNP_ASSIGN_IF = 21;
constexpr int TNP_GET_VOICE = 22;
constexpr int TNP_SET_WAVE_SAM = 23;
constexpr int TNP_GET_WAVE_SAM = 24;
constexpr int TNP_SET_WAVE_HDR = 25;
constexpr int TNP_GET_WAVE_HDR = 26;
constexpr int TNP_SET_IF = 27;
constexpr int TNP_GET_IF = 28;
constexpr int TNP_SET_FIFO_PROP = 29;
constexpr int TNP_GET_FIFO_PROP = 30;
constexpr int TNP_SET_FIFO_SAM = 31;
constexpr int TNP_GET_FIFO_SAM = 32;
constexpr int TNP_SET_EP = 33;
constexpr int TNP_NUM_OPS = 34;

// Engine commands (opcode 9).
constexpr int TNP_CMD_FINISH = 1;
constexpr int TNP_CMD_RESET = 2;
constexpr int TNP_CMD_LOAD_BANK = 3;
constexpr int TNP_CMD_SAVE_BANK = 4;

// Engine property tokens (opcodes 5, 6, 8).
constexpr int TNP_EP_PATH = 1;
constexpr int TNP_EP_NAME = 2;
constexpr int TNP_EP_TYPE = 3;
constexpr int TNP_EP_NSLOTS = 4;
constexpr int TNP_EP_NVOICES = 5;
constexpr int TNP_EP_NWAVES = 6;
constexpr int TNP_EP_NOUTPUTS = 7;
constexpr int TNP_EP_MODELS = 8;
constexpr int TNP_EP_CAP9 = 9;
constexpr int TNP_EP_CAP10 = 10;
constexpr int TNP_EP_CAP11 = 11;
constexpr int TNP_EP_CAPBIT0 = 12;
constexpr int TNP_EP_CAPBIT1 = 13;
constexpr int TNP_EP_CAPBIT2 = 14;
constexpr int TNP_EP_CAP15 = 15;
constexpr int TNP_EP_MEMORY = 16;
constexpr int TNP_EP_FREE_MEMORY = 17;
constexpr int TNP_EP_CUR_WAVE = 18;
constexpr int TNP_EP_HOLD = 19;
constexpr int TNP_EP_MIDI_SWITCH = 20;
constexpr int TNP_EP_SPL = 21;
constexpr int TNP_EP_PBEND = 22;
constexpr int TNP_EP_LOPASS = 23;
constexpr int TNP_EP_POS = 24;
constexpr int TNP_EP_MIN_PBEND = 25;
constexpr int TNP_EP_MAX_PBEND = 26;
constexpr int TNP_EP_VOLUME = 27;
constexpr int TNP_EP_HEADROOM = 28;

// Voice attributes (opcode 22).
constexpr int TNP_V_SPL = 1;
constexpr int TNP_V_PBEND = 2;
constexpr int TNP_V_LOPASS = 3;
constexpr int TNP_V_POS = 4;
constexpr int TNP_V_WAVE = 5;
constexpr int TNP_V_STATE = 6;
constexpr int TNP_V_IF = 7;

// Wave attributes (opcodes 25, 26).
constexpr int TNP_W_FRAMES = 1;
constexpr int TNP_W_FORMAT = 2;
constexpr int TNP_W_CHANNELS = 3;
constexpr int TNP_W_LOOP_TYPE = 4;
constexpr int TNP_W_RATE = 5;
constexpr int TNP_W_LOOP = 6;
constexpr int TNP_W_NAME = 7;

// Imaging-interface attributes (opcodes 27, 28).
constexpr int TNP_IF_MODEL = 1;
constexpr int TNP_IF_FL = 2;
constexpr int TNP_IF_FR = 3;
constexpr int TNP_IF_RL = 4;
constexpr int TNP_IF_RR = 5;
constexpr int TNP_IF_FLOATS = 10;    // attributes from here on carry three floats

// Stream properties (opcodes 29, 30).
constexpr int TNP_S_OUT_SIZE = 1;
constexpr int TNP_S_OUT_RATE = 2;
constexpr int TNP_S_IN_SIZE = 4;
constexpr int TNP_S_IN_RATE = 5;
constexpr int TNP_S_IN_RUNNING = 6;

// ---- framing
// Who reads a packet's bytes after its opcode.
constexpr int TNP_UNKNOWN = 0;    // not an opcode: the connection ends
constexpr int TNP_BY_APP = 1;     // the connection process's own handler
constexpr int TNP_BY_ENGINE = 2;  // forwarded to the current engine

// Bytes that follow the opcode of a fixed packet; 2 (the length field)
// for a variable one; 0 for the connection process's own packets, whose
// handlers read what they need.
int tnpFixedBytes(int op);
int tnpIsVariable(int op);
// Requests: the sender waits for a reply.
int tnpHasReply(int op);
int tnpHandler(int op);
// Packets that change an engine: skipped on a read-only connection.
int tnpIsSetting(int op);
// How a request is answered: nothing, one byte (the connection process's
// own requests 0, 1, 3 and 4) or the 4-byte reply header and its data.
constexpr int TNP_FORM_NONE = 0;
constexpr int TNP_FORM_BYTE = 1;
constexpr int TNP_FORM_HEADER = 2;
int tnpReplyForm(int op);
// The fixed bytes an engine reads for the opcode: the table above, except
// that the connection process's own packets carry nothing here. -1 for a
// byte that is no opcode.
int tnpEngineFixedBytes(int op);

// ---- writing packets
// A packet buffer: builders append one whole packet, or nothing (and
// return -1) when it would not fit.
struct tnpBuf {
    uint8_t *data;
    size_t cap;
    size_t len;
};

void tnpBufInit(tnpBuf *b, uint8_t *data, size_t cap);

int tnpFindEP(tnpBuf *b, int type, const char *path);
int tnpOpenEP(tnpBuf *b, int index, int access);
int tnpCloseEP(tnpBuf *b);
int tnpSwapEP(tnpBuf *b, int index);
int tnpGetEP(tnpBuf *b);
int tnpSetEP(tnpBuf *b, int index);
int tnpGetEPsProp(tnpBuf *b, int token);

int tnpSetPropi(tnpBuf *b, int token, int32_t value);
int tnpSetPropf(tnpBuf *b, int token, float value);
int tnpSetProps(tnpBuf *b, int token, const char *text);
int tnpGetProp(tnpBuf *b, int token);
int tnpEngCmd(tnpBuf *b, int cmd, int a, int c);
int tnpFlush(tnpBuf *b);

int tnpSPL(tnpBuf *b, float spl);
int tnpPBend(tnpBuf *b, float bend);
int tnpLopass(tnpBuf *b, float hz);
int tnpPos(tnpBuf *b, float x, float y, float z);
int tnpWaveIdx(tnpBuf *b, int wave);
int tnpPushAttr(tnpBuf *b, uint32_t word);
int tnpPopAttr(tnpBuf *b);
int tnpTrigger(tnpBuf *b, int voice);
int tnpRelease(tnpBuf *b, int voice);
int tnpUpdate(tnpBuf *b, int voice);
int tnpAssignIF(tnpBuf *b, int voice, int iface);
int tnpGetVoice(tnpBuf *b, int voice, int attr);

int tnpWaveSam(tnpBuf *b, int wave, int32_t first, int n, const int16_t *samples);
// The same with the channel byte the client writes after the wave index.
int tnpWaveSamCh(tnpBuf *b, int wave, int chan, int32_t first, int n, const int16_t *samples);
int tnpGetWaveSam(tnpBuf *b, int wave, int echo, int n, int32_t first);
int tnpWaveHdri(tnpBuf *b, int wave, int attr, int32_t value);
int tnpWaveLoop(tnpBuf *b, int wave, int32_t begin, int32_t end);
int tnpWaveName(tnpBuf *b, int wave, const char *name);
int tnpGetWaveHdr(tnpBuf *b, int wave, int attr);

int tnpIFDefi(tnpBuf *b, int iface, int attr, int value);
int tnpIFDeffv(tnpBuf *b, int iface, int attr, const float v[3]);
int tnpGetIF(tnpBuf *b, int iface, int attr);

int tnpSetFIFOProp(tnpBuf *b, int prop, int32_t value);
int tnpGetFIFOProp(tnpBuf *b, int prop);
int tnpFIFOSam(tnpBuf *b, int channels, int frames, const int16_t *samples);
int tnpGetFIFOSam(tnpBuf *b, int channels, int frames);

// Any packet from its opcode and body (the bytes after the opcode, or
// after the length field of a variable packet).
int tnpRaw(tnpBuf *b, int op, const uint8_t *body, size_t len);

// ---- reading packets
// The fields of one engine packet, decoded and checked against the bytes
// that really arrived. Pointers point into the body given to tnpParse.
struct tnpFields {
    int op;
    uint8_t b0, b1;     // the first two body bytes (index, token, attribute ...)
    uint8_t b2;         // third byte (opcode 9 argument, opcode 27 value)
    uint16_t count;     // u16 at offset 2 (opcodes 23, 24, 31, 32)
    int32_t i[2];       // integer values
    float f[3];         // float values
    const uint8_t *data; // samples (23, 31), text (5), name (25)
    size_t dataLen;
};

// Decodes the body of engine packet `op`. Returns 0, or -1 with a short
// reason when the body is shorter than its fields, a declared count runs
// past it, a float is not finite or a frame index is negative. The reply
// header of a refused request can still be made from b0 and b1, which are
// filled (0 when absent) before any check.
int tnpParse(int op, const uint8_t *body, size_t len, tnpFields *out, const char **why);

// ---- replies
void tnpPutReplyHeader(uint8_t *out, int b0, int b1, int n);
int tnpReplyLength(const uint8_t *header);

// ---- fields
// A path field: the text, NUL-padded to 256 bytes (cut to 255 characters).
void tnpPutPath(uint8_t *out, const char *path);
// Copies a path field into `out` (257 bytes), stopping at its first NUL.
void tnpGetPath(char *out, const uint8_t *field);
// A wave name: the text cut to 16 characters and padded with spaces.
void tnpPutName(uint8_t *out, const char *name);

#endif
