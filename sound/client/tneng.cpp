// Engines: the client's record of one sound engine of a sound server,
// where it lives, how it is opened, and the accounting of its imaging
// fields, voices and wave slots that channels and waves take from it.
// Every value the server reports is checked before it enters a record.
#include "tnimage.h"
#include "tnkit.h"
#include "tnpkt.h"

#include "ksbase.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Keeps the list of engine records, each describing one engine of a sound server: host, device
// path or index, access mode, bank settings, volume and headroom. Attaching opens the server and
// the engine, then fills the record with voice and wave-slot counts capped at its capacity and
// with the wave headers. After that, channels and waves take imaging fields, voices and slots by
// index and give them back. Volume and headroom changes set bits in changes and reach attached
// engines on the next class update, and buffer copies get them through update codes 30 and 31.
// Most server calls act on the current server and engine, so tnMakeEngCur or tnIsEngCur comes
// first.
s_tnList *engs;
// The engine made by the latest tnEngine block of the scan file; keywords apply to it.
s_tnEng *scanEng;

// Bits in changes; updateAll sends the matching value to the server and clears them.
constexpr int kVolumeChanged = 0x100;
constexpr int kHeadroomChanged = 0x200;
// Update codes handed to _tnAppendUpd and matched in applyMember.
constexpr int kUpdVolume = 30;
constexpr int kUpdHeadroom = 31;
// Name of a slot the server holds as unused; tnFindEmptyEngWav looks for it.
const char *const kUnused = "Unused Sample";

s_tnEng *engOf(void *o)
{
    return _tnAs<s_tnEng, TN_CLASS_ENG>(o);
}

s_tnEngWav *slotOf(s_tnEng *e, int slot)
{
    // Null for a null engine, a negative slot, or one at or past numWav or the record's capacity.
    return (e && slot >= 0 && slot < e->numWav && slot < TN_ENG_WAVES) ? &e->slots[slot] : nullptr;
}

void defaultSlot(s_tnEngWav &s)
{
    // The wave assignment survives; the header returns to the same defaults that tnEngWavReset
    // writes to the server.
    void *wave = s.wave;
    memset(&s, 0, sizeof s);
    s.wave = wave;
    s.format = 1;
    s.channels = 1;
    s.rate = 44100;
    _tnCopyName(s.name, kUnused);
}

// A count the server reports, held within what the record has room for.
int checkedCount(int token, int limit, const char *what, const s_tnEng *e)
{
    int n = 0;
    // A failed request or a negative count gives 0. Otherwise the count is capped: with a limit of
    // 64, a report of 100 gives 64 after a warning.
    if (tnGetEPPropiv(token, &n) != 0 || n < 0)
        return 0;
    if (n > limit) {
        tnNotify(TN_WARN, 0, "TN: Engine %s reports %d %s; only %d are used.", e->common.name, n, what, limit);
        n = limit;
    }
    return n;
}

bool printableName(const char *s)
{
    // Only bytes 0x20..0x7e pass; an empty name passes.
    for (; *s; s++)
        if (static_cast<unsigned char>(*s) < 0x20 || static_cast<unsigned char>(*s) > 0x7e)
            return false;
    return true;
}

// Every wave slot's header, as the server reports it; a field whose
// request failed, or whose value is out of range, stays as it was.
void headersRead(s_tnEng *e)
{
    const int n = e->numWav;
    if (n <= 0)
        return;
    std::vector<tnWvHdrReply> r(static_cast<size_t>(n));
    // One table request covers slots 0..n-1; each field below is taken only where its got flag is
    // set.
    _tnGetWvHdrTable(0, n, r.data());
    for (int slot = 0; slot < n; slot++) {
        s_tnEngWav &s = e->slots[slot];
        const tnWvHdrReply &h = r[static_cast<size_t>(slot)];
        if (h.got[TNP_W_FRAMES] && h.value[0] >= 0)
            s.frames = h.value[0];
        if (h.got[TNP_W_FORMAT] && h.value[1] >= 0)
            s.format = h.value[1];
        if (h.got[TNP_W_CHANNELS] && h.value[2] >= 0)
            s.channels = h.value[2];
        // Loop type must be 0 or 1. The loop bounds are taken together only when begin ≤ end, so a
        // bad pair cannot leave one bound new and one old.
        if (h.got[TNP_W_LOOP_TYPE] && (h.value[3] == 0 || h.value[3] == 1))
            s.loopType = h.value[3];
        if (h.got[TNP_W_RATE] && h.value[4] >= 0)
            s.rate = h.value[4];
        if (h.got[TNP_W_LOOP] && h.begin >= 0 && h.begin <= h.end) {
            s.loopBegin = h.begin;
            s.loopEnd = h.end;
        }
        if (h.got[TNP_W_NAME] && printableName(h.name)) {
            // The name is taken only when printable, cut at 16 characters and terminated.
            const size_t len = strnlen(h.name, 16);
            memcpy(s.name, h.name, len);
            s.name[len] = '\0';
        }
    }
}

void freeResources(s_tnEng *e)
{
    // Freeing through the accounting calls unmaps each assigned wave; counts are zeroed only after
    // the wave loop, which reads numWav.
    for (int i = 0; i < TN_ENG_IMGFS; i++)
        tnFreeEngImgf(e, i);
    e->numImgf = e->freeImgf = 0;
    for (int v = 0; v < TN_ENG_VOICES; v++)
        tnFreeEngVoice(e, v);
    e->numVoice = e->freeVoice = 0;
    for (int w = 0; w < e->numWav; w++)
        tnFreeEngWav(e, w);
    e->numWav = e->freeWav = 0;
}

// Every field of the record but the in-use flags and the wave slots.
void copyData(s_tnEng *d, const s_tnEng *s)
{
    memcpy(d->host, s->host, sizeof d->host);
    d->connId = s->connId;
    d->index = s->index;
    memcpy(d->path, s->path, sizeof d->path);
    d->engType = s->engType;
    d->access = s->access;
    d->indexGiven = s->indexGiven;
    d->attached = s->attached;
    d->changes = s->changes;
    d->volume = s->volume;
    d->headroom = s->headroom;
    d->loadBank = s->loadBank;
    d->bank = s->bank;
    d->disk = s->disk;
    d->numImgf = s->numImgf;
    d->freeImgf = s->freeImgf;
    d->numVoice = s->numVoice;
    d->freeVoice = s->freeVoice;
    d->numWav = s->numWav;
    d->freeWav = s->freeWav;
}

// ------------------------------------------------------------ members

void propMember(void *o, int token, float value)
{
    s_tnEng *e = engOf(o);
    // The truncated value serves the integer tokens; volume and headroom use the float.
    const int v = _tnTruncInt(value);
    switch (token) {
    case 2:
        // Access and index can change only while detached. Setting a new index marks it as given,
        // so attach uses it instead of looking up the path.
        if (!e->attached && v >= 0 && v <= 2)
            e->access = v;
        break;
    case 4:
        if (!e->attached && v >= 0 && v != e->index) {
            e->index = v;
            e->indexGiven = 1;
        }
        break;
    case 5: e->loadBank = value != 0.0f ? 1 : 0; break;
    case 6:
        // Bank 1..99 and disk 1..7; other values are ignored.
        if (v >= 1 && v <= 99)
            e->bank = v;
        break;
    case 7:
        if (v >= 1 && v <= 7)
            e->disk = v;
        break;
    case 8:
        // Volume 0..1 and headroom 0..15 change under the lock. Each marks its change bit for the
        // server and appends its update code for buffer copies.
        if (value >= 0.0f && value <= 1.0f && value != e->volume) {
            tnImgGuard lock;
            e->volume = value;
            e->changes |= kVolumeChanged;
            _tnAppendUpd(e, kUpdVolume);
        }
        break;
    case 9:
        if (value >= 0.0f && value <= 15.0f && value != e->headroom) {
            tnImgGuard lock;
            e->headroom = value;
            e->changes |= kHeadroomChanged;
            _tnAppendUpd(e, kUpdHeadroom);
        }
        break;
    default: break;
    }
}

float getPropMember(void *o, int token)
{
    const s_tnEng *e = engOf(o);
    switch (token) {
    case 1: return static_cast<float>(e->attached);
    case 2: return static_cast<float>(e->access);
    // Token 3 is read-only: the server connection id from attach.
    case 3: return static_cast<float>(e->connId);
    case 4: return static_cast<float>(e->index);
    case 5: return static_cast<float>(e->loadBank);
    case 6: return static_cast<float>(e->bank);
    case 7: return static_cast<float>(e->disk);
    case 8: return e->volume;
    case 9: return e->headroom;
    default: return -1.0f;
    }
}

void copyMember(void *dst, void *src)
{
    // When a copy is made, both codes are appended so copies of the destination take its volume
    // and headroom too.
    if (_tnCopyUpdating<s_tnEng, copyData>(dst, src)) {
        _tnAppendUpd(dst, kUpdVolume);
        _tnAppendUpd(dst, kUpdHeadroom);
    }
}

void applyMember(void *copy, void *app, int code)
{
    // Codes 30 and 31 copy only their own field from the application record; every other code goes
    // to the common handler.
    if (code == kUpdVolume)
        engOf(copy)->volume = engOf(app)->volume;
    else if (code == kUpdHeadroom)
        engOf(copy)->headroom = engOf(app)->headroom;
    else
        _tnCommonApplyUpd(copy, app, code);
}

// Lists the indexes whose used flag matches wantUsed, 16 per line; 20 matching indexes give 16 on
// one line and 4 on the next, and none prints None.
void printIndexes(const char *in, const char *title, const int32_t *used, int count, bool wantUsed)
{
    printf("%s%s:\n%s\t-- ", in, title, in);
    int n = 0;
    for (int i = 0; i < count; i++) {
        if ((used[i] != 0) != wantUsed)
            continue;
        if (n && n % 16 == 0)
            printf("\n%s\t-- ", in);
        printf("%2d ", i);
        n++;
    }
    printf(n ? "\n" : "None\n");
}

void printSlot(const char *in, int i, const s_tnEngWav &s)
{
    // Format 1 and loop type 1 have names; every other value prints the first label.
    static const char *const formats[] = {"Unknown", "Signed 16 Bit"};
    static const char *const loops[] = {"Off", "Forward"};
    printf("%s\tIndex = %d, Name = %s\n", in, i, s.name);
    printf("%s\tNumber Frames = %d, Number Channels = %d\n", in, s.frames, s.channels);
    printf("%s\tSample Format = %s, Sample Rate = %d\n", in, (s.format == 1) ? formats[1] : formats[0], s.rate);
    printf("%s\tLoopType = %s, Loop: Begin = %d, End = %d\n", in, (s.loopType == 1) ? loops[1] : loops[0],
           s.loopBegin, s.loopEnd);
}

void printMember(const char *in, void *o)
{
    const s_tnEng *e = engOf(o);
    printf("\n%sSound Engine : %s\n", in, e->common.name);
    printf("%sTND host name       : %s\n", in, e->host);
    printf("%sTND id              : %d\n", in, e->connId);
    printf("%sEngine index on TND : %d\n", in, e->index);
    printf("%sDevice Path         : %s\n", in, e->path);
    printf("%sType                : ", in);
    if (e->engType == 0)
        printf("AL based\n");
    else if (e->engType == 1)
        printf("E3 SCSI\n");
    else
        printf("unknown type (%d)\n", e->engType);
    printf("%sAccess Mode         : ", in);
    static const char *const modes[] = {"Share\n", "Exclusive\n", "Read Only\n"};
    if (e->access >= 0 && e->access <= 2)
        printf("%s", modes[e->access]);
    else
        printf("unknown access mode (%d)\n", e->access);
    printf("%sConnected           : %s\n", in, e->attached ? "Yes" : "No");
    printf("%sMaster Volume       : %5.2f\n", in, e->volume);
    printf("%sHeadroom            : %5.2f\n", in, e->headroom);
    printf("%sLoad Bank           : %s\n", in, e->loadBank ? "Yes" : "No");
    printf("%sBank Number to Load : %d\n", in, e->bank);
    printf("%sDisk to Load From   : %d\n", in, e->disk);
    printf("%sNumber of Imgfs     : %d\n", in, e->numImgf);
    printf("%sNum of Free Imgfs   : %d\n", in, e->freeImgf);
    printIndexes(in, "Free Imgfs Indexes  ", e->imgfUsed, e->numImgf, false);
    printIndexes(in, "Allocated Imgfs     ", e->imgfUsed, e->numImgf, true);
    printf("%sNumber of Voices    : %d\n", in, e->numVoice);
    printf("%sNum of Free Voices  : %d\n", in, e->freeVoice);
    printIndexes(in, "Free Voice Indexes  ", e->voiceUsed, e->numVoice, false);
    printIndexes(in, "Allocated Voices    ", e->voiceUsed, e->numVoice, true);
    printf("%sNumber of Waves     : %d\n", in, e->numWav);
    printf("%sNum of Free Waves   : %d\n", in, e->freeWav);
    printf("%sFree Waves          :\n", in);
    int n = 0;
    // A slot counts as free when no wave is assigned to it, whatever its header says.
    for (int i = 0; i < e->numWav; i++)
        if (!e->slots[i].wave) {
            printSlot(in, i, e->slots[i]);
            n++;
        }
    if (!n)
        printf("%s\tNone\n", in);
    printf("%sAllocated Waves     :\n", in);
    n = 0;
    for (int i = 0; i < e->numWav; i++)
        if (void *w = e->slots[i].wave) {
            printf("%s\tAssigned to Wave = 0x%lx, Name = %s\n", in, tnAddr(w), static_cast<s_tnCommon *>(w)->name);
            printSlot(in, i, e->slots[i]);
            n++;
        }
    if (!n)
        printf("%s\tNone\n", in);
    fflush(stdout);
}

void delMember(void *o)
{
    // When _tnLeaveClass says no, the record is neither detached nor freed.
    if (!_tnLeaveClass(engs, scanEng, o))
        return;
    s_tnEng *e = engOf(o);
    tnDetachEng(e);
    _tnFreeObject(e);
}

void *newBCMember(void *app, s_tnBuffer *attach)
{
    auto *c = static_cast<s_tnEng *>(_tnCalloc(sizeof(s_tnEng)));
    if (!c)
        return nullptr;
    // The copy takes the data fields, counts included, but its in-use flags and wave slots stay
    // zeroed from _tnCalloc.
    copyData(c, static_cast<const s_tnEng *>(app));
    _tnInitBCCommonData(c, app, attach);
    return c;
}

// ------------------------------------------------------------ scan file

int scanClass(int, int count, u_ksArgval *args, void *)
{
    // Whatever _tnScanNamed returns becomes the target; while it is null, the keywords that follow
    // are ignored.
    scanEng = static_cast<s_tnEng *>(_tnScanNamed(tnNewEng(), count, args));
    return 0;
}

// Order gives the tokens registered for each keyword in initEng.
enum { KW_DEVICE, KW_INDEX, KW_INDEXVALUE, KW_HD, KW_ACCESS, KW_HOST, KW_VOLUME, KW_HEADROOM };

int scanKeyword(int token, int count, u_ksArgval *args, void *)
{
    if (!scanEng || count < 1)
        return 0;
    switch (token) {
    // tnEngDevice clears indexGiven, so an index keyword must come after device to hold.
    case KW_DEVICE: tnEngDevice(scanEng, args[0].s, count > 1 ? args[1].i : 0); break;
    case KW_INDEX: scanEng->indexGiven = args[0].i ? 1 : 0; break;
    case KW_INDEXVALUE: tnProp(scanEng, 4, static_cast<float>(args[0].i)); break;
    // Arguments are load flag, disk, bank: "hd 1 4 2" loads bank 2 from disk 4. All go through
    // tnProp, so its range checks apply.
    case KW_HD:
        if (count >= 3) {
            tnProp(scanEng, 5, static_cast<float>(args[0].i));
            tnProp(scanEng, 7, static_cast<float>(args[1].i));
            tnProp(scanEng, 6, static_cast<float>(args[2].i));
        }
        break;
    case KW_ACCESS: tnProp(scanEng, 2, static_cast<float>(args[0].i)); break;
    case KW_HOST: tnEngTND(scanEng, args[0].s); break;
    case KW_VOLUME: tnProp(scanEng, 8, args[0].f); break;
    case KW_HEADROOM: tnProp(scanEng, 9, args[0].f); break;
    default: break;
    }
    return 0;
}

int initEng()
{
    // The list is made once. Every registration is attempted, and any failure makes the result -1.
    if (!engs && !(engs = _tnNewList(10)))
        return -1;
    int r = ksAddScanClass("tnEngine", 0, scanClass, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword("tnEngine", KW_DEVICE, "device", scanKeyword, 2, KS_ARG_STRING, KS_ARG_BOOL);
    r |= ksAddScanKeyword("tnEngine", KW_INDEX, "index", scanKeyword, 1, KS_ARG_BOOL);
    r |= ksAddScanKeyword("tnEngine", KW_INDEXVALUE, "indexValue", scanKeyword, 1, KS_ARG_INT);
    r |= ksAddScanKeyword("tnEngine", KW_HD, "hd", scanKeyword, 3, KS_ARG_INT, KS_ARG_INT, KS_ARG_INT);
    r |= ksAddScanKeyword("tnEngine", KW_ACCESS, "access", scanKeyword, 1, KS_ARG_INT);
    r |= ksAddScanKeyword("tnEngine", KW_HOST, "tndhost", scanKeyword, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword("tnEngine", KW_VOLUME, "volume", scanKeyword, 1, KS_ARG_FLOAT);
    r |= ksAddScanKeyword("tnEngine", KW_HEADROOM, "headroom", scanKeyword, 1, KS_ARG_FLOAT);
    return r ? -1 : 0;
}

int configAll()
{
    // Each engine is attached in turn; a failed attach leaves it detached and the pass goes on.
    for (int i = 0; i < _tnGetNum(engs); i++)
        tnAttachEng(engs->items[i]);
    return 0;
}

void updateAll(double)
{
    for (int i = 0; i < _tnGetNum(engs); i++) {
        s_tnEng *e = static_cast<s_tnEng *>(engs->items[i]);
        // Values are sent only to attached engines, but the bits are cleared on every pass,
        // attached or not.
        if ((e->changes & kVolumeChanged) && e->attached) {
            tnMakeEngCur(e);
            tnEPPropf(TNP_EP_VOLUME, e->volume);
        }
        if ((e->changes & kHeadroomChanged) && e->attached) {
            tnMakeEngCur(e);
            tnEPPropf(TNP_EP_HEADROOM, e->headroom);
        }
        e->changes = 0;
    }
}

int numEng() { return tnGetNumEng(); }
void *getEng(int i) { return tnGetEng(i); }
// Hooks the class table calls; they forward to the public functions.
void makeCurHook(void *e) { tnMakeEngCur(e); }
int numVoicesHook(void *e) { return tnGetNumEngVoice(e); }
} // namespace

// ------------------------------------------------------------- interface

void *tnNewEng(void)
{
    tnNotify(TN_DEBUG, 0, "TN: New engine.");
    auto *e = static_cast<s_tnEng *>(_tnCalloc(sizeof(s_tnEng)));
    if (!e)
        return nullptr;
    _tnInitUpdCommonData(e, TN_CLASS_ENG, "", _tnAppBuffer());
    // Both bits start set, so the default volume and headroom go out on the first update if the
    // engine is attached by then.
    e->changes = kVolumeChanged | kHeadroomChanged;
    e->volume = 1.0f;
    e->headroom = 6.0f;
    e->bank = 1;
    e->disk = 4;
    return _tnJoinClass(engs, e, [](s_tnEng *) {});
}

void *tnFindEng(const char *name) { return _tnFindCommon(engs, name); }
void *tnGetEng(int i) { return _tnGet(engs, i); }
int tnGetNumEng(void) { return _tnGetNum(engs); }

void tnEngTND(void *eng, const char *address)
{
    // The host changes only while detached; an empty host makes attach pass null to tnOpenTND.
    if (s_tnEng *e = engOf(eng); e && !e->attached)
        _tnCopyName(e->host, address);
}

void tnGetEngTND(void *eng, char *buffer)
{
    if (const s_tnEng *e = engOf(eng); e && buffer)
        _tnCopyName(buffer, e->host);
}

void tnEngDevice(void *eng, const char *path, int type)
{
    s_tnEng *e = engOf(eng);
    // Only types 0 and 1 are accepted. indexGiven is cleared so attach finds the index from this
    // path.
    if (!e || e->attached || (type != 0 && type != 1))
        return;
    _tnCopyName(e->path, path);
    e->engType = type;
    e->indexGiven = 0;
}

void tnGetEngDevice(void *eng, char *buffer, int *type)
{
    const s_tnEng *e = engOf(eng);
    if (!e)
        return;
    if (buffer)
        _tnCopyName(buffer, e->path);
    if (type)
        *type = e->engType;
}

int tnAttachEng(void *eng)
{
    s_tnEng *e = engOf(eng);
    if (!e)
        return -1;
    if (e->attached)
        return 0;
    // Server steps run only when _tnPktRefused allows them.
    if (_tnPktRefused("tnAttachEng"))
        return -1;
    const int id = tnOpenTND(e->host[0] ? e->host : nullptr);
    if (id < 0)
        return -1;
    // A given index is used as it stands; otherwise one is looked up from path and type. Either
    // must lie below TNP_NO_ENGINE.
    const int index = e->indexGiven ? e->index : tnEPFindIdx(e->path, e->engType);
    if (index < 0 || index >= TNP_NO_ENGINE)
        return -1;
    if (tnOpenEP(index, e->access) != 0) {
        tnNotify(TN_FATAL, 0, "TN: Cannot attach to engine <%d>.", index);
        return -1;
    }
    // A failed bank load only warns; the attach goes on.
    if (e->loadBank && tnEPLoadBank(e->bank, e->disk) != 0)
        tnNotify(TN_WARN, 0, "TN: failed to load bank %d from disk %d on engine %s\n", e->bank, e->disk,
                 e->common.name);
    // Field 0 is never handed out.
    e->numImgf = TN_ENG_IMGFS;
    e->freeImgf = TN_ENG_IMGFS - 1;
    memset(e->imgfUsed, 0, sizeof e->imgfUsed);
    e->numVoice = e->freeVoice = checkedCount(TNP_EP_NVOICES, TN_ENG_VOICES, "voices", e);
    memset(e->voiceUsed, 0, sizeof e->voiceUsed);
    e->numWav = e->freeWav = checkedCount(TNP_EP_NWAVES, TN_ENG_WAVES, "wave slots", e);
    // Every slot starts unassigned with default headers; headersRead then overwrites the fields
    // the server reports.
    for (int w = 0; w < e->numWav; w++) {
        defaultSlot(e->slots[w]);
        e->slots[w].wave = nullptr;
    }
    headersRead(e);
    // The connection and index are stored only after every step has worked, and attached is set
    // last, so a failure leaves the record detached.
    e->connId = id;
    e->index = index;
    // The server's own path and type replace the configured ones when it reports them.
    if (const char *path = tnGetEPProps(TNP_EP_PATH))
        _tnCopyName(e->path, path);
    int type = 0;
    if (tnGetEPPropiv(TNP_EP_TYPE, &type) == 0 && (type == 0 || type == 1))
        e->engType = type;
    e->attached = 1;
    return 0;
}

void tnDetachEng(void *eng)
{
    s_tnEng *e = engOf(eng);
    if (!e || !e->attached || _tnPktRefused("tnDetachEng"))
        return;
    // If the engine cannot be made current it stays attached, so resources are never freed against
    // another engine.
    tnMakeEngCur(e);
    if (tnIsEngCur(e) != 0)
        return;
    tnImgGuard lock;
    freeResources(e);
    tnCloseEP();
    e->attached = 0;
}

void tnMakeEngCur(void *eng)
{
    const s_tnEng *e = engOf(eng);
    if (!e || !e->attached)
        return;
    tnCurTND(e->connId);
    tnCurEP(e->index);
}

int tnIsEngCur(void *eng)
{
    const s_tnEng *e = engOf(eng);
    if (!e || !e->attached || tnGetCurTND() != e->connId)
        return -1;
    // 0 only when both the current server and the current engine are this one's.
    return tnGetCurEP() == e->index ? 0 : -1;
}

int tnRefreshEng(void *eng)
{
    s_tnEng *e = engOf(eng);
    if (!e || tnIsEngCur(e) != 0)
        return -1;
    headersRead(e);
    for (int w = 0; w < e->numWav; w++) {
        if (void *wave = e->slots[w].wave) {
            tnImgGuard lock;
            // Every wave assigned to a slot gets flush bits 3, since its header may have changed.
            static_cast<s_tnWav *>(wave)->flush |= 3;
        }
    }
    return 0;
}

int tnLoadEng(void *eng)
{
    s_tnEng *e = engOf(eng);
    // The bank is loaded, then headers are reread and the assigned waves flagged.
    if (!e || tnIsEngCur(e) != 0 || tnEPLoadBank(e->bank, e->disk) != 0)
        return -1;
    return tnRefreshEng(e);
}

int tnSaveEng(void *eng)
{
    s_tnEng *e = engOf(eng);
    if (!e || tnIsEngCur(e) != 0)
        return -1;
    return tnEPSaveBank(e->bank, e->disk) == 0 ? 0 : -1;
}

// ---------------------------------------------------------- accounting

int tnGetNumEngImgf(void *eng) { return engOf(eng) ? engOf(eng)->numImgf : 0; }
// Zero for anything that is not an engine.
int tnNumFreeEngImgf(void *eng) { return engOf(eng) ? engOf(eng)->freeImgf : 0; }

int tnGetEngImgf(void *eng)
{
    s_tnEng *e = engOf(eng);
    // Starts at 1, since field 0 is never handed out, and gives the lowest free field: with 1 and
    // 2 in use it returns 3, and -1 when none is free.
    for (int i = 1; e && i < e->numImgf && i < TN_ENG_IMGFS; i++) {
        if (!e->imgfUsed[i]) {
            e->imgfUsed[i] = 1;
            e->freeImgf--;
            return i;
        }
    }
    return -1;
}

void tnFreeEngImgf(void *eng, int i)
{
    s_tnEng *e = engOf(eng);
    // Only an entry marked used is freed, so a second free does not raise freeImgf; field 0 is
    // never marked and freeing it does nothing.
    if (e && i >= 0 && i < TN_ENG_IMGFS && e->imgfUsed[i]) {
        e->imgfUsed[i] = 0;
        e->freeImgf++;
    }
}

int tnEngImgfInUse(void *eng, int i)
{
    const s_tnEng *e = engOf(eng);
    // Out-of-range fields report in use, so callers treat them as unavailable.
    if (!e || i < 0 || i >= e->numImgf || i >= TN_ENG_IMGFS)
        return 1;
    return e->imgfUsed[i] ? 1 : 0;
}

int tnGetNumEngVoice(void *eng) { return engOf(eng) ? engOf(eng)->numVoice : 0; }
int tnNumFreeEngVoice(void *eng) { return engOf(eng) ? engOf(eng)->freeVoice : 0; }

int tnGetEngVoice(void *eng)
{
    s_tnEng *e = engOf(eng);
    // Voices start at 0; the lowest free one is taken and -1 means none is free.
    for (int v = 0; e && v < e->numVoice; v++) {
        if (!e->voiceUsed[v]) {
            e->voiceUsed[v] = 1;
            e->freeVoice--;
            return v;
        }
    }
    return -1;
}

void tnFreeEngVoice(void *eng, int v)
{
    s_tnEng *e = engOf(eng);
    // As with fields, freeing an unused voice changes nothing.
    if (e && v >= 0 && v < TN_ENG_VOICES && e->voiceUsed[v]) {
        e->voiceUsed[v] = 0;
        e->freeVoice++;
    }
}

int tnEngVoiceInUse(void *eng, int v)
{
    const s_tnEng *e = engOf(eng);
    // Out-of-range voices report in use.
    if (!e || v < 0 || v >= e->numVoice)
        return 1;
    return e->voiceUsed[v] ? 1 : 0;
}

int tnGetNumEngWav(void *eng) { return engOf(eng) ? engOf(eng)->numWav : 0; }
int tnNumFreeEngWav(void *eng) { return engOf(eng) ? engOf(eng)->freeWav : 0; }

int tnGetEngWav(void *eng, int slot, void *wave)
{
    s_tnEng *e = engOf(eng);
    s_tnEngWav *s = slotOf(e, slot);
    // The caller names the slot; it fails when the slot is taken, invalid or given a null wave,
    // and otherwise returns the slot.
    if (!s || s->wave || !wave)
        return -1;
    s->wave = wave;
    e->freeWav--;
    return slot;
}

void tnFreeEngWav(void *eng, int slot)
{
    s_tnEng *e = engOf(eng);
    s_tnEngWav *s = slotOf(e, slot);
    if (!s || !s->wave)
        return;
    void *wave = s->wave;
    // The slot is emptied before the wave is unmapped from the engine.
    s->wave = nullptr;
    tnUnMapWavToSE(wave);
    e->freeWav++;
}

void *tnEngWavInUse(void *eng, int slot)
{
    s_tnEngWav *s = slotOf(engOf(eng), slot);
    return s ? s->wave : nullptr;
}

int tnFindEmptyEngWav(void *eng)
{
    s_tnEng *e = engOf(eng);
    for (int i = 0; e && i < e->numWav; i++) {
        const s_tnEngWav &s = e->slots[i];
        // Unassigned alone is not enough: the header must also look reset, with zero frames and
        // the unused name. A slot with zero frames under another name is passed over.
        if (!s.wave && s.frames == 0 && strcmp(s.name, kUnused) == 0)
            return i;
    }
    return -1;
}

int tnFindEngWavMatch(void *eng, void *wave)
{
    s_tnEng *e = engOf(eng);
    if (!e || !wave || tnGetType(wave) != TN_CLASS_WAV)
        return -1;
    const s_tnWav *w = static_cast<const s_tnWav *>(wave);
    // The wave's name is cut at 16 characters before comparing, like the names taken from the
    // server.
    const std::string name(w->common.name, strnlen(w->common.name, 16));
    for (int i = 0; i < e->numWav; i++) {
        const s_tnEngWav &s = e->slots[i];
        // Returns the first slot whose header and name match, assigned or not.
        if (s.frames == w->frames && s.format == w->format && s.channels == w->channels && s.rate == w->rate &&
            s.loopType == w->loopType && s.loopBegin == w->loopBegin && s.loopEnd == w->loopEnd && name == s.name)
            return i;
    }
    return -1;
}

void tnEngWavReset(void *eng, int slot)
{
    s_tnEng *e = engOf(eng);
    s_tnEngWav *s = slotOf(e, slot);
    if (!s || tnIsEngCur(e) != 0)
        return;
    // The server's header is reset first, then the record to match; an assigned wave keeps its
    // slot but is flagged for flush.
    tnWvHdri(slot, TNP_W_FRAMES, 0);
    tnWvHdri(slot, TNP_W_FORMAT, 1);
    tnWvHdri(slot, TNP_W_CHANNELS, 1);
    tnWvHdri(slot, TNP_W_LOOP_TYPE, 0);
    tnWvHdri(slot, TNP_W_RATE, 44100);
    const int loop[2] = {0, 0};
    tnWvHdriv(slot, TNP_W_LOOP, loop);
    tnWvHdrs(slot, TNP_W_NAME, kUnused);
    defaultSlot(*s);
    if (s->wave) {
        tnImgGuard lock;
        static_cast<s_tnWav *>(s->wave)->flush |= 3;
    }
}

void _tnRegisterEng(void)
{
    tnClassDef def =
        _tnObjectRow(TN_CLASS_ENG, "Eng", propMember, getPropMember, copyMember, printMember, delMember);
    def.newBC = newBCMember;
    // Buffer copies apply their updates through applyMember rather than the common handler.
    def.applyKind = TN_APPLY_OWN;
    def.applyUpd = applyMember;
    def.init = initEng;
    def.config = configAll;
    def.update = updateAll;
    def.getNum = numEng;
    def.get = getEng;
    def.makeCur = makeCurHook;
    def.numVoices = numVoicesHook;
    _tnRegisterClass(def);
}
