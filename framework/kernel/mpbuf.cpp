// The multiprocess frame buffers and their stage machine.
#include "mpbuf.h"

#include "channel.h"
#include "system.h"

#include "arena.h"
#include "lock.h"
#include "pfpipeline.h"

#include <cstdlib>

// The one buffer set, made by initClass and cleared by its own destructor; while it is null both
// flat functions answer -1.
ksMPBuf *ksMPBuf::gMPBuf;

namespace {
// In the shared arena, reached through this pointer in every process
// (made before the toolkit forks): 1 once the buffers are configured.
int32_t *configured;
// Per process: the frame the last stage 0 of this process saw, and the
// debug switches, read from the environment once.
int32_t lastStage0Frame = -1;
// -1 means the environment variable has not been read yet in this process; afterwards 0 or 1.
int debugSwitch = -1, printBufSwitch = -1;

// Looks the variable up once per process and caches the answer, so it is on when the variable is
// present in the environment at all, whatever its value.
bool switchOn(int &cached, const char *name)
{
    if (cached < 0)
        cached = getenv(name) ? 1 : 0;
    return cached == 1;
}


} // namespace

// False until initClass has made the shared flag and configureAll has set it, so every stage
// process sees the same answer.
bool ksMPBuf::isConfigured()
{
    return configured && *configured;
}

// Calling it again keeps the instance and the flag word but sets the flag back to 0, so
// configureAll must run again; -2 when either allocation failed.
int ksMPBuf::initClass()
{
    if (!gMPBuf)
        gMPBuf = new ksMPBuf;
    if (!configured)
        configured = static_cast<int32_t *>(ksCalloc(sizeof(int32_t), ksGetSharedArena()));
    if (configured)
        *configured = 0;
    return gMPBuf && configured ? 0 : -2;
}

// The buffer records live in the shared arena so each stage process reads and writes the same
// stages; the lock is made only when a semaphore arena exists.
ksMPBuf::ksMPBuf()
    : ksCommon(KS_MPBUF_CLASS, nullptr), mode(0), depth(1), count(1), lastAppFrame(-1), bufs{}, app(nullptr),
      cull(nullptr), draw(nullptr), lock(nullptr)
{
    for (int i = 0; i < MaxBufs; i++) {
        bufs[i] = static_cast<Buffer *>(ksCalloc(sizeof(Buffer), ksGetSharedArena()));
        if (bufs[i])
            *bufs[i] = Buffer{i, -1, 0, 0, Free};
    }
    app = cull = draw = bufs[0];
    if (void *sema = ksGetSemaArena())
        lock = plNewLock(static_cast<plArena *>(sema));
}

ksMPBuf::~ksMPBuf()
{
    for (Buffer *&b : bufs) {
        ksFree(b);
        b = nullptr;
    }
    if (lock)
        if (void *sema = ksGetSemaArena())
            plFreeLock(static_cast<plArena *>(sema), lock);
    lock = nullptr;
    if (gMPBuf == this)
        gMPBuf = nullptr;
}

// Marks the buffers configured after configure, which is why getInfo and updateBuf only work after
// this call.
int ksMPBuf::configureAll()
{
    if (!gMPBuf)
        return -1;
    gMPBuf->configure();
    if (configured)
        *configured = 1;
    return 0;
}

// Depth and count come from the granted mode bits: 0x2 alone gives depth 2 and 2 buffers, 0x4
// alone depth 2 and 3 buffers, both give depth 3 and 4 buffers with cull and draw starting on
// buffer 3 (depth 2 if 0x10000 is also set), none gives depth 1 and 1 buffer.
void ksMPBuf::configure()
{
    ksSystem *sys = gSystem;
    if (!sys || !sys->getState()) {
        ksNotify(KS_NFY_WARN, 0, "_ksConfigMPBuf: system is not configured yet");
        return;
    }
    mode = _ksPropInt(sys->getProp(KS_SYS_MPMODE));
    depth = 1;
    if (mode & 0x2)
        depth = 2;
    if ((mode & 0x4) && !(mode & 0x10000))
        depth++;
    const bool cullForked = (mode & 0x2) != 0, drawForked = (mode & 0x4) != 0;
    app = cull = draw = bufs[0];
    if (cullForked && drawForked) {
        count = 4;
        cull = draw = bufs[3];
    } else {
        count = cullForked ? 2 : drawForked ? 3 : 1;
    }
    // Every buffer, used or not, goes back to Free with no frame, so nothing from an earlier
    // configuration is picked up.
    for (int i = 0; i < MaxBufs; i++) {
        bufs[i]->index = i;
        bufs[i]->stage = Free;
        bufs[i]->frame = -1;
    }
}

int ksMPBuf::getInfo(int which)
{
    if (!isConfigured()) {
        ksNotify(KS_NFY_WARN, 0, "ksGetMPBufInfo: mp buffer not configured!");
        return -1;
    }
    switch (which) {
    case 0: return mode;
    case 1: return depth;
    case 2: return count;
    case 3: return app->index;
    case 4: return cull->index;
    case 5: return draw->index;
    // A bit per Free buffer among the first count only, read under the lock; with 4 buffers and 1
    // and 2 free the answer is 6.
    case 6: {
        const plLockHold hold(lock);
        int idle = 0;
        for (int i = 0; i < count; i++)
            if (bufs[i]->stage == Free)
                idle |= 1 << i;
        return idle;
    }
    default: return -1;
    }
}

// The whole stage step runs under the one lock; with a single buffer there is nothing to rotate
// and every stage answers 0.
int ksMPBuf::updateBuf(int stage, void *data)
{
    if (!isConfigured()) {
        ksNotify(KS_NFY_WARN, 0, "_ksUpdateMPBuf: mp buffer is not configured!");
        return -1;
    }
    if (count == 1)
        return 0;
    auto *rec = static_cast<ksChanPassData *>(data);
    const plLockHold hold(lock);
    const int n = count;
    // The buffer a record names, null for an index outside the ones in
    // use.
    auto named = [&](int i) { return i >= 0 && i < n ? bufs[i] : nullptr; };
    auto firstFree = [&]() -> Buffer * {
        for (int i = 0; i < n; i++)
            if (bufs[i]->stage == Free)
                return bufs[i];
        return nullptr;
    };

    switch (stage) {
    case 0: {
        printAll("BeforeSync");
        Buffer *chosen = nullptr;
        if (app->frame == lastStage0Frame) {
            // No application update since the last stage 0: take a filled
            // buffer of the same frame, or a free one, not the next.
            for (int i = 0; i < n && !chosen; i++)
                if (bufs[i] != app && bufs[i]->frame == app->frame && bufs[i]->stage == Filled)
                    chosen = bufs[i];
            if (!chosen)
                chosen = firstFree();
        } else {
            // New application data was written: take a free buffer, else the oldest of two or more
            // Culled ones (the newest stays for the draw), else a Filled buffer of an earlier
            // frame, else keep the current one.
            lastStage0Frame = app->frame;
            chosen = firstFree();
            if (!chosen) {
                int culled = 0;
                Buffer *oldest = nullptr;
                for (int i = 0; i < n; i++)
                    if (bufs[i]->stage == Culled) {
                        culled++;
                        if (!oldest || bufs[i]->frame < oldest->frame)
                            oldest = bufs[i];
                    }
                if (culled >= 2)
                    chosen = oldest;
            }
            if (!chosen) {
                const int now = pfGetFrameCount();
                for (int i = 0; i < n && !chosen; i++)
                    if (bufs[i]->stage == Filled && bufs[i]->frame < now)
                        chosen = bufs[i];
            }
        }
        if (!chosen)
            chosen = app;
        // The buffer just filled is what the channels cull next.
        const int filled = app->index;
        app = chosen;
        app->nchan = 0;
        // Only enabled channels with pass data count; each is told to cull the buffer just filled,
        // and their number is how many culls the new buffer will need.
        for (int i = 0; i < ksChannel::getNum(); i++) {
            ksChannel *c = ksChannel::get(i);
            ksChanPassData *r = c->getPassData();
            if (!r || c->getProp(KS_CHAN_ENABLE) != 1.0f)
                continue;
            r->cullBuf = filled;
            app->nchan++;
        }
        app->nchanToDo = app->nchan;
        app->stage = Filling;
        printAll("AfterSync");
        break;
    }
    case 1:
        // Stamps the buffer with the toolkit frame; the next stage 0 compares this against
        // lastStage0Frame to tell whether the application updated.
        lastAppFrame = app->frame = pfGetFrameCount();
        app->stage = Filled;
        printAll("APPUPDATE");
        break;
    case 2: {
        // Without a pass record nothing changes; a named buffer that is not Filled leaves the cull
        // buffer as it was.
        if (!rec)
            break;
        const int i = rec->cullBuf;
        Buffer *b = named(i);
        if (b && b->stage == Filled) {
            cull = b;
            cull->nchanToDo = cull->nchan;
            cull->stage = Culling;
            printAll("PreCull");
            // Without a separate draw process the culled buffer is drawn in place, so it goes
            // straight to Drawing and stage 3 never runs.
            if (!(mode & 0x4)) {
                draw = cull;
                draw->stage = Drawing;
            }
        }
        // A buffer left half culled by a frame the cull stage skipped.
        for (int k = 0; k < n; k++)
            if (k != i && bufs[k]->stage == Culling && bufs[k]->nchan > cull->nchan)
                bufs[k]->stage = Free;
        break;
    }
    // Each channel's end of cull counts down and passes the buffer index to its draw through
    // drawBuf; the last channel marks the buffer Culled.
    case 3:
        if (!(mode & 0x4) || !rec)
            break;
        if (cull->stage == Culling) {
            if (cull->nchanToDo > 0)
                cull->nchanToDo--;
            rec->drawBuf = cull->index;
            if (cull->nchanToDo == 0) {
                cull->stage = Culled;
                print("PostCull");
            }
        }
        break;
    case 4:
        if (!(mode & 0x4) || !rec)
            break;
        // With 0x10000 the draw simply follows the cull buffer and no stage changes here.
        if (mode & 0x10000) {
            draw = cull;
            break;
        }
        if (Buffer *b = named(rec->drawBuf); b && b->stage == Culled) {
            draw = b;
            draw->nchanToDo = draw->nchan;
            draw->stage = Drawing;
            // Once a newer frame is being drawn, Culled buffers of older frames are dropped back
            // to Free rather than drawn late.
            for (int k = 0; k < n; k++)
                if (bufs[k] != draw && bufs[k]->stage == Culled && bufs[k]->frame < draw->frame)
                    bufs[k]->stage = Free;
            printAll("PreDraw");
        }
        break;
    case 5:
        // Stage 5 runs in every mode: without a draw process it counts down the buffer stage 2
        // marked Drawing and frees it when the last channel finishes.
        if (mode & 0x10000) {
            if (draw->nchanToDo == 0)
                draw->stage = Free;
        } else if (draw->stage == Drawing) {
            if (draw->nchanToDo > 0)
                draw->nchanToDo--;
            if (draw->nchanToDo == 0) {
                draw->stage = Free;
                print("PostDraw");
            }
        }
        break;
    default: ksNotify(KS_NFY_WARN, 0, "_ksUpdateMPBuf: unknown stage [%d]", stage); break;
    }
    return 0;
}

// Prints only the app, cull and draw buffers, when __KESTRA__MPBUFFER__DEBUG__ is in the
// environment.
void ksMPBuf::print(const char *label)
{
    if (!switchOn(debugSwitch, "__KESTRA__MPBUFFER__DEBUG__"))
        return;
    printf("\n----------- ksMPBuf -------------\n");
    printf("%s: frame %d\n", label, pfGetFrameCount());
    if (app)
        printf("\t[%d] appbuf[%d] : nchantodo %d   nchan %d   stage %d\n", app->frame, app->index, app->nchan,
               app->nchanToDo, app->stage);
    if (cull)
        printf("\t[%d]cullbuf[%d] : nchantodo %d   nchan %d   stage %d\n", cull->frame, cull->index, cull->nchan,
               cull->nchanToDo, cull->stage);
    if (draw)
        printf("\t[%d]drawbuf[%d] : nchantodo %d   nchan %d   stage %d\n", draw->frame, draw->index, draw->nchan,
               draw->nchanToDo, draw->stage);
    fflush(stdout);
}

// Prints each of the count buffers in use, when __KESTRA__MPBUFFER__PRINTBUF__ is in the
// environment.
void ksMPBuf::printAll(const char *label)
{
    if (!switchOn(printBufSwitch, "__KESTRA__MPBUFFER__PRINTBUF__"))
        return;
    printf("\n----------- ksMPBuf -------------\n");
    printf("%s: frame %d\n", label, pfGetFrameCount());
    for (int i = 0; i < count; i++)
        printf("\t[%d]:  frame %d   nchantodo %d   nchan %d   stage %d\n", bufs[i]->index, bufs[i]->frame,
               bufs[i]->nchan, bufs[i]->nchanToDo, bufs[i]->stage);
    fflush(stdout);
}

// ----------------------------------------------------------------- flat

int ksGetMPBufInfo(int which)
{
    return ksMPBuf::gMPBuf ? ksMPBuf::gMPBuf->getInfo(which) : -1;
}

int _ksUpdateMPBuf(int stage, void *rec)
{
    return ksMPBuf::gMPBuf ? ksMPBuf::gMPBuf->updateBuf(stage, rec) : -1;
}
