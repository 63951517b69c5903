// What each stage records into its copy of a channel's frame statistics,
// how a finished frame comes back to the application, how misses are
// judged and how the running sums become an average.
#include "fstats.h"

#include "notify.h"

#include <cstring>
#include <initializer_list>

namespace {
// The stats class that measures whole averaging periods. It is kept out of the per-frame copies,
// clears and sums.
constexpr uint32_t kCPU = PFSTATS_CPU;
// Tolerance added to the period and to the latency before a measured time counts as a miss.
constexpr double kMissSlack = 0.004;

// Neither CULL nor DRAW runs on its own, so the current buffer itself holds the finished frame.
bool single(uint32_t mp)
{
    return !(mp & (PFFSTATS_MP_CULL | PFFSTATS_MP_DRAW));
}
bool drawWithoutCull(uint32_t mp)
{
    // DRAW runs on its own while CULL does not, so the APP culls.
    return (mp & (PFFSTATS_MP_CULL | PFFSTATS_MP_DRAW)) == PFFSTATS_MP_DRAW;
}
// Gives the next ring slot. From -1 (empty) it gives 0, and with a zero length it stays at 0. With
// len 4, slot 3 advances to 0.
int advance(int cursor, int len)
{
    return len > 0 ? (cursor + 1) % len : 0;
}
template <class R>
void copyRing(R *dst, const R *src, int n)
{
    // Copies only the first n records, where n is histLen.
    if (n > 0)
        memcpy(dst, src, static_cast<size_t>(n) * sizeof(R));
}
} // namespace

// Called once per APP frame. It takes in the finished frame (CUR when single, otherwise the
// upstream record in PREV), judges misses, adds the frame to CUM and builds the average when one
// is due. It then clears buffers and starts the next frame with APP time t2 - t0.
void pfFrameStats::pf_frameUpdate(double t0, double t1, double t2, int sequences, pfChanUpBuffer *up)
{
    // 1. The video rate, once known (an unknown rate is kept, not re-read).
    if (videoRate == 0.0f && _pfFStatsHooks.vclockInited && _pfFStatsHooks.vclockInited() &&
        _pfFStatsHooks.videoRate)
        videoRate = _pfFStatsHooks.videoRate();

    // 2. The finished frame.
    const bool one = single(mpBits);
    // data is the finished frame: CUR itself when single, otherwise PREV, which is filled below
    // from the upstream record.
    pfFrameStatsData &data = one ? bufs[BufCur] : bufs[BufPrev];
    bool fresh = false;
    if (one) {
        if (changedData) {
            // PREV keeps a copy of the changed classes except CPU, with the current modes.
            bufs[BufPrev].copy(&bufs[BufCur], changedData & ~kCPU);
            if (bufs[BufPrev].stats)
                bufs[BufPrev].stats->pr_copyModes(curStats());
        }
    } else {
        if (up) {
            plLockHold hold(&up->lock);
            // Frame -1 marks a record already taken, so only a record newly written by
            // pf_fillUpstreamBuffer is read.
            if (up->data.frame != -1) {
                fresh = true;
                sampleMode = up->sampleMode;
                pendingClear |= up->pendingClear;
                flags |= up->changeFlags;
                changedData = up->changedData;
                if (changedData) {
                    // Which rings come back depends on the process model. A forked DRAW alone
                    // sends its draw ring; a forked CULL sends both the cull and the draw ring.
                    if (eModes[PFFSTATS_CLASS_TIMES]) {
                        lastBoundary = up->lastBoundary;
                        if (eModes[PFFSTATS_CLASS_TIMES] & PFFSTATS_TIMES_HIST) {
                            if (drawWithoutCull(mpBits)) {
                                cursor[RingDraw] = up->drawCursor;
                                copyRing(drawRing, up->drawRing, histLen);
                            } else if (mpBits & PFFSTATS_MP_CULL) {
                                cursor[RingCull] = up->cullCursor;
                                cursor[RingDraw] = up->drawCursor;
                                copyRing(cullRing, up->cullRing, histLen);
                                copyRing(drawRing, up->drawRing, histLen);
                            }
                        }
                    }
                    // The data moves before the record is marked taken, so
                    // PREV keeps the frame number it was drawn for.
                    bufs[BufPrev].copy(&up->data, changedData & ~kCPU);
                    if (bufs[BufPrev].stats)
                        bufs[BufPrev].stats->pr_copyModes(curStats());
                }
                // Both fields are reset while the lock is held, so the same record is never read
                // twice.
                up->changedData = 0;
                up->data.frame = -1;
            }
        }
        if (fresh && changedData) {
            // CUR is cleared for the classes that came back and for pending clears. Its copy from
            // before the clear is then passed to _pfFStatsKeepAppIsect.
            pfFrameStatsData keep = bufs[BufCur];
            pf_clear(((changedData & ~kCPU) | PFFSTATS_BUF_CUR | pendingClear) & ~kCPU, 0);
            _pfFStatsKeepAppIsect(bufs[BufCur], keep);
        }
        // When the APP culls for a forked DRAW, each frame's cull went down
        // with its draw buffer: it starts again here whether or not a drawn
        // frame came back, or the next draw buffer would carry it again.
        if (!fresh && drawWithoutCull(mpBits) && (flags & FlagReady)) {
            pfFrameStatsData keep = bufs[BufCur];
            pf_clear(((classMask & ~kCPU) | PFFSTATS_BUF_CUR | pendingClear) & ~kCPU, 0);
            _pfFStatsKeepAppIsect(bufs[BufCur], keep);
        }
        // Without a fresh record, nothing from this frame counts as changed.
        if (!fresh)
            changedData = 0;
    }

    // 3.
    if (flags & (FlagModes | FlagOpen))
        addUpdate(UpdModes);
    // FlagTaken lasts one update only: it marks the frame in which ready data was taken.
    flags &= ~FlagTaken;

    // 4. Nothing collects: only the frame start and the APP count.
    if (!changedData && !openMask && !classMask && !(flags & FlagReady)) {
        // Nothing is enabled, open or ready: only the frame start and the APP count are kept.
        cur().start = t0;
        cur().counts[PFFSTATS_S_APP] += 1.0f;
        addUpdate(UpdData);
        return;
    }

    // 5. A complete frame: misses, sums and, once a period, the average.
    // In the forked models only a frame handed up by the draw side is
    // complete; the ready flag of the APP's own cull (mode 4) alone would
    // add the last frame taken into the sums again.
    const bool ready = flags & FlagReady;
    bool cpuClosed = false;
    if (ready && (one || fresh)) {
        pfFrameStatsData &cum = bufs[BufCum];
        // The first frame of an averaging period sets the start of CUM.
        if (cum.nframes == 0)
            cum.start = data.start;
        // The end of the frame is pushed out to the last video boundary if that comes later.
        if (lastBoundary > data.end)
            data.end = lastBoundary;
        cum.end = data.end;
        cum.nframes += 1;

        const double P = data.period;
        // A frame is missed when its stage start-to-end time, or the gap between the last two
        // boundaries, exceeds P plus the slack. Its total time beyond the latency plus the slack
        // also counts. Example: P=1/60≈0.0167 and a boundary gap of 0.0333 exceed 0.0207, so the
        // frame is missed.
        if (eModes[PFFSTATS_CLASS_TIMES] && P > 0.0) {
            data.times[PFFSTATS_S_TOTAL] = static_cast<float>(data.end - data.start);
            bool missed = false;
            if (lastBoundary > 0.0 &&
                ((data.stageStart > 0.0f && P + kMissSlack < data.end - static_cast<double>(data.stageStart)) ||
                 (prevBoundary > 0.0 && P + kMissSlack < lastBoundary - prevBoundary)))
                missed = true;
            if (static_cast<double>(data.latency) + kMissSlack < static_cast<double>(data.times[PFFSTATS_S_TOTAL]))
                missed = true;
            if (lastBoundary > 0.0)
                prevBoundary = lastBoundary;
            if (missed)
                data.misses[PFFSTATS_S_TOTAL] = 1.0f;
        }

        // With avgFrames 0 and avgSecs 0, an average is never due.
        const bool due = avgFrames >= 1 ? cum.nframes >= avgFrames
                                        : (avgSecs > 0.0f && t0 - lastAvgTime > static_cast<double>(avgSecs));
        // When an average is due, the CPU hardware enable is brought in line with classMask. The
        // CPU class is closed so its reading covers the whole period; step 11 reopens it.
        if (due && eModes[PFSTATS_CLASS_CPU]) {
            if ((pfStats::getHwEnable(kCPU) & kCPU) != (classMask & kCPU))
                pfStats::enableHw(kCPU);
            if (openMask & kCPU) {
                pf_close(kCPU);
                cpuClosed = true;
            }
        }

        pf_accumulate(&data, classMask & ~kCPU);

        if (due) {
            // Status 1 means the last frame missed. Bit 2 is added when a stage missed during the
            // period or too few frames were drawn. For example, a span of 0.1 with P=1/60 needs
            // 0.1*60+1 = 7 draws, so 6 draws gives status 3.
            if (P > 0.0) {
                int status = 0;
                if (data.misses[PFFSTATS_S_TOTAL] != 0.0f) {
                    status = 1;
                    if (cum.misses[PFFSTATS_S_APP] != 0.0f || cum.misses[PFFSTATS_S_CULL] != 0.0f ||
                        cum.misses[PFFSTATS_S_DRAW] != 0.0f ||
                        static_cast<double>(cum.counts[PFFSTATS_S_DRAW]) < (cum.end - cum.start) / P + 1.0)
                        status |= 2;
                }
                cum.missStatus = status;
            }
            pfFrameStatsData &avg = bufs[BufAvg];
            avg.missStatus = cum.missStatus;
            lastAvgTime = t0;
            avg.start = cum.start;
            avg.end = cum.end;
            avg.nframes = cum.nframes;
            // Averaging leaves out CPU. Its values are copied straight from pfStats when it was
            // closed in this frame.
            pf_average(&cum, classMask & ~kCPU, 0);
            if (cpuClosed) {
                if (avg.stats && curStats())
                    avg.stats->pr_copy(curStats(), kCPU);
                if (&data == &bufs[BufPrev] && data.stats && curStats())
                    data.stats->pr_copy(curStats(), kCPU);
            }
            // CUM is wiped for the next period. avgGen counts the averages produced.
            pf_clear(PFFSTATS_BUF_CUM | 0xffffff, 0);
            avg.avgGen += 1;
            addUpdate(UpdAvg);
        }
    }

    // 6.
    if (changedData && one)
        pf_clear((changedData | PFFSTATS_BUF_CUR | pendingClear) & ~kCPU, 0);

    // 7. The APP and ISECT values of the finished frame were kept for it.
    pfFrameStatsData &c = cur();
    // The finished frame has taken its APP and ISECT values, so the next frame starts them from
    // zero.
    if (ready) {
        c.counts[PFFSTATS_S_APP] = c.times[PFFSTATS_S_APP] = c.misses[PFFSTATS_S_APP] = 0.0f;
        c.counts[PFFSTATS_S_ISECT] = c.times[PFFSTATS_S_ISECT] = c.misses[PFFSTATS_S_ISECT] = 0.0f;
    }

    // 8. The next frame starts collecting.
    c.start = t0;
    c.counts[PFFSTATS_S_APP] += 1.0f;
    // Every enabled class counts as changed for the coming frame, and the frame classes are
    // reopened.
    changedData = classMask;
    if (ready) {
        flags &= ~FlagReady;
        flags |= FlagTaken;
    }
    pf_open(classMask & 0xff0000);

    // 9.
    if (openMask & PFFSTATS_TIMES) {
        // P = fields / videoRate. The latency adds one period for each forked CULL or DRAW stage.
        // Example: rate 60 with 1 field gives P=1/60, and with both stages forked the latency is
        // 3/60 = 0.05.
        if (videoRate > 0.0f) {
            const int fields = _pfFStatsHooks.fieldRate ? _pfFStatsHooks.fieldRate() : 1;
            const float P = static_cast<float>(fields) / videoRate;
            c.period = P;
            c.latency = P + ((mpBits & PFFSTATS_MP_CULL) ? P : 0.0f) + ((mpBits & PFFSTATS_MP_DRAW) ? P : 0.0f);
            c.frameNums[PFFSTATS_S_APP] = static_cast<float>(frameNum);
        } else {
            c.period = 0.0f;
        }
        // Slots 0 to 2 of the APP record hold t0..t2. pf_syncStamp fills slot 3 and pf_frameTimes
        // fills slots 4 and 5.
        if (eModes[PFFSTATS_CLASS_TIMES] & PFFSTATS_TIMES_HIST) {
            cursor[RingApp] = advance(cursor[RingApp], histLen);
            pfFStatsAppRec &r = appRing[cursor[RingApp]];
            r = pfFStatsAppRec{};
            r.frame = frameNum;
            r.t[0] = t0;
            r.t[1] = t1;
            r.t[2] = t2;
        }
        // APP time begins with t2 - t0; pf_frameTimes adds the time from the sync return to the
        // handoff.
        c.times[PFFSTATS_S_APP] += static_cast<float>(t2 - t0);
    }

    // 10.
    c.frame = frameNum;
    c.counts[PFFSTATS_S_TOTAL] = 0.0f;
    // The sequences count goes into the EVAL_APP node only while the DB eval mode is enabled.
    if (eModes[PFFSTATS_CLASS_DB] & PFFSTATS_DB_EVAL)
        c.nodes[PFFSTATS_NODE_EVAL_APP].v[PFFSTATS_N_SEQUENCES] += static_cast<float>(sequences);

    // 11. The CPU class measures whole periods.
    if (cpuClosed && eModes[PFSTATS_CLASS_CPU]) {
        pf_clear(PFFSTATS_BUF_CUR | kCPU, 0);
        pf_open(kCPU);
        addUpdate(UpdModes);
    }
    addUpdate(UpdData);
}

// Stores the sync return time in slot 3 of the current APP record, or slot 0 without history. It
// tests modes, not eModes, so it runs for a configured TIMES mode even when TIMES is disabled.
void pfFrameStats::pf_syncStamp(int frame, double syncReturn)
{
    const uint32_t times = modes[PFFSTATS_CLASS_TIMES];
    if (!times)
        return;
    frameNum = frame;
    // Slot 0 is used when history is off or no record exists yet.
    const int i = ((times & PFFSTATS_TIMES_HIST) && cursor[RingApp] != -1) ? cursor[RingApp] : 0;
    appRing[i].t[3] = syncReturn;
    addUpdate(UpdData);
}

void pfFrameStats::pf_frameTimes(double callStart, double handOff, int isectFrame, double isectStart,
                                 double isectEnd)
{
    if (!(openMask & PFFSTATS_TIMES))
        return;
    pfFrameStatsData &c = cur();
    // When callStart is 0, the handoff time stands in for it.
    const double u = callStart != 0.0 ? callStart : handOff;
    const double P = c.period;
    const int ic = cursor[RingIsect];
    // ISECT time is counted once per isect frame, by comparing with the last ring record. With no
    // ring record, every call counts.
    const bool newIsect = ic == -1 || isectFrame != isectRing[ic].frame;
    if (newIsect) {
        c.times[PFFSTATS_S_ISECT] += static_cast<float>(isectEnd - isectStart);
        c.frameNums[PFFSTATS_S_ISECT] = static_cast<float>(isectFrame);
        c.counts[PFFSTATS_S_ISECT] += 1.0f;
        if (P > 0.0)
            c.misses[PFFSTATS_S_ISECT] = P < c.times[PFFSTATS_S_ISECT] ? 1.0f : 0.0f;
    }
    if (oModes[PFFSTATS_CLASS_TIMES] & PFFSTATS_TIMES_HIST) {
        if (newIsect) {
            cursor[RingIsect] = advance(cursor[RingIsect], histLen);
            pfFStatsIsectRec &r = isectRing[cursor[RingIsect]];
            r.frame = isectFrame;
            r.t[0] = isectStart;
            r.t[1] = isectEnd;
        }
        pfFStatsAppRec &a = appRing[cursor[RingApp] == -1 ? 0 : cursor[RingApp]];
        a.t[4] = u;
        a.t[5] = handOff;
        // APP time gains the span from the sync return, stored by pf_syncStamp, to the handoff.
        c.times[PFFSTATS_S_APP] += static_cast<float>(handOff - a.t[3]);
    } else {
        c.times[PFFSTATS_S_APP] += static_cast<float>(handOff - appRing[0].t[3]);
    }
    // When ISECT does not run on its own, its time is part of APP time.
    if (!(mpBits & PFFSTATS_MP_ISECT))
        c.times[PFFSTATS_S_APP] += c.times[PFFSTATS_S_ISECT];
    if (P > 0.0 && P < c.times[PFFSTATS_S_APP])
        c.misses[PFFSTATS_S_APP] += 1.0f;
    // In the DRAW-only fork, the handoff buffer is passed CUR through _pfFStatsKeepAppIsect.
    if (drawWithoutCull(mpBits))
        _pfFStatsKeepAppIsect(bufs[BufHandOff], c);
    addUpdate(UpdData);
}

// At the start of a cull, every enabled class except CPU is opened.
void pfFrameStats::pf_startCullStats(void)
{
    pf_open(classMask & ~kCPU);
}

void pfFrameStats::pf_updateCullStats(double c0, double c1, double c2, double c3, pfFStatsCullCounts *counts)
{
    pfFrameStatsData &c = cur();
    // Any open class marks the frame ready, and its data as changed.
    if (openMask) {
        flags |= FlagReady;
        changedData |= openMask;
    }
    // A cull is counted only when c2 is above 0.
    if (c2 > 0.0) {
        c.counts[PFFSTATS_S_CULL] += 1.0f;
        if (openMask & PFFSTATS_TIMES) {
            if (oModes[PFFSTATS_CLASS_TIMES] & PFFSTATS_TIMES_HIST) {
                cursor[RingCull] = advance(cursor[RingCull], histLen);
                pfFStatsCullRec &r = cullRing[cursor[RingCull]];
                r.frame = c.frame;
                r.t[0] = c0;
                r.t[1] = c1;
                r.t[2] = c2;
                r.t[3] = c3;
            }
            // Cull time is two intervals: c0 to c1 plus c2 to c3.
            c.times[PFFSTATS_S_CULL] += static_cast<float>((c3 - c2) + (c1 - c0));
            c.frameNums[PFFSTATS_S_CULL] = static_cast<float>(c.frame);
            // stageStart is set here only when CULL runs on its own and DRAW does not.
            if ((mpBits & (PFFSTATS_MP_CULL | PFFSTATS_MP_DRAW)) == PFFSTATS_MP_CULL)
                c.stageStart = static_cast<float>(c2);
            const double P = c.period;
            // A miss is counted when c0 to c3 exceeds the period. When CULL does not run on its
            // own, a miss is also counted when the frame start to c3 exceeds it.
            if (P > 0.0 && (P < c3 - c0 || (!(mpBits & PFFSTATS_MP_CULL) && P < c3 - c.start)))
                c.misses[PFFSTATS_S_CULL] += 1.0f;
        }
    }
    addCullCounts(counts);
    // After the counts are added, the DB, CULL and RENDER classes close.
    pf_close(PFFSTATS_DB | PFFSTATS_CULL | PFSTATS_RENDER);
    // The changed classes of CUR are copied into the handoff buffer, except CPU.
    if (mpBits & PFFSTATS_MP_CULLoDRAW) {
        pfFrameStatsData &h = bufs[BufHandOff];
        pfFrameStatsData keep = h;
        h.copy(&c, changedData & ~kCPU);
        if (drawWithoutCull(mpBits))
            _pfFStatsKeepAppIsect(h, keep);
        if (h.stats)
            h.stats->pr_copyModes(curStats());
    }
}

void pfFrameStats::addCullCounts(pfFStatsCullCounts *counts)
{
    pfFrameStatsData &c = cur();
    // Each total is recomputed from the entries from index 1 on, after adding.
    if (counts) {
        if (openMask & PFFSTATS_DB) {
            pfFStatsValNode &vis = c.nodes[PFFSTATS_NODE_VISIBLE];
            pfFStatsValNode &ev = c.nodes[PFFSTATS_NODE_EVAL_CULL];
            for (int k = 0; k < PFFSTATS_N_NUM; k++) {
                vis.v[k] += counts->visible.v[k];
                ev.v[k] += counts->evaluated.v[k];
            }
            for (pfFStatsValNode *r : {&vis, &ev}) {
                float sum = 0.0f;
                for (int k = 1; k < PFFSTATS_N_NUM; k++)
                    sum += r->v[k];
                r->v[PFFSTATS_N_TOTAL] = sum;
            }
        }
        if (openMask & PFFSTATS_CULL) {
            for (int k = 0; k < PFFSTATS_N_NUM; k++)
                c.cullTrav.v[k] += counts->traversed.v[k];
            // Nodes and gsets each carry seven result entries. Their total is accept + reject +
            // nontrivial.
            for (int k = 0; k < 7; k++) {
                c.cull[PFFSTATS_C_NODES + k] += counts->nodes[k];
                c.cull[PFFSTATS_C_GSETS + k] += counts->gsets[k];
            }
            for (int base : {PFFSTATS_C_NODES, PFFSTATS_C_GSETS})
                c.cull[base + PFFSTATS_R_TOTAL] = c.cull[base + PFFSTATS_R_ACCEPT] + c.cull[base + PFFSTATS_R_REJECT] +
                                                  c.cull[base + PFFSTATS_R_NONTRIV];
            c.cull[PFFSTATS_C_SORTED] += static_cast<float>(counts->sorted);
        }
        // The counts are zeroed even when neither class is open, so they are used up either way.
        memset(counts, 0, sizeof *counts);
    }
}

void pfFrameStats::pf_addDrawCullCounts(pfFStatsCullCounts *counts)
{
    addCullCounts(counts);
}

void pfFrameStats::pf_startDraw(void)
{
    if (!classMask)
        return;
    // With GE cycling, sampleMode steps 0, 0x10, 0x30, 0x20, then back to 0x10, once per draw. Any
    // other value warns and stays.
    if (eModes[PFFSTATS_CLASS_GE] & PFFSTATS_GFXPIPE_CYCLE) {
        switch (sampleMode) {
        case 0: sampleMode = 0x10; break;
        case 0x10: sampleMode = 0x30; break;
        case 0x30: sampleMode = 0x20; break;
        case 0x20: sampleMode = 0x10; break;
        default:
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFrameStats::startDrawStats() - bad GE Stats mode 0x%x\n",
                     sampleMode);
            break;
        }
    }
    // FILL hardware is switched on when its mode is on and the hardware state differs from
    // classMask. It is switched off when it is on but FILL is not enabled.
    const unsigned h = pfStats::getHwEnable(PFSTATS_FILL) & PFSTATS_FILL;
    if (eModes[PFSTATS_CLASS_FILL] && h != (classMask & PFSTATS_FILL))
        pfStats::enableHw(PFSTATS_FILL);
    else if (h && !(classMask & PFSTATS_FILL))
        pfStats::disableHw(PFSTATS_FILL);
    if (eModes[PFSTATS_CLASS_GFXPIPE]) {
        pfStats::enableHw(PFSTATS_GFXPIPE);
        nb_setClassMode(PFSTATS_CLASS_GFXPIPE, sampleMode, PFSTATS_ON);
    }
    // Without CULL_DL, the DB and CULL classes open here so the draw side can count culls.
    if (!(mpBits & PFFSTATS_MP_CULL_DL))
        pf_open(classMask & (PFFSTATS_DB | PFFSTATS_CULL));
    pf_open(classMask & 0xffef);
}

// The draw time is e - s. b becomes the last boundary, and the previous one moves to prevBoundary.
void pfFrameStats::pf_updateDraw(const pfFrameStats *cullSide, double b, double s, double e, double p, double c)
{
    pfFrameStatsData &d = cur();
    if (openMask) {
        flags |= FlagReady;
        changedData |= classMask;
    }
    d.end = e;
    d.counts[PFFSTATS_S_TOTAL] = 1.0f;
    d.counts[PFFSTATS_S_DRAW] = 1.0f;
    if (openMask & PFFSTATS_TIMES) {
        d.nframes = 1;
        d.frameNums[PFFSTATS_S_TOTAL] = d.frameNums[PFFSTATS_S_DRAW] = static_cast<float>(d.frame);
        d.times[PFFSTATS_S_DRAW] = static_cast<float>(e - s);
        d.headerDraw = d.times[PFFSTATS_S_DRAW];
        prevBoundary = lastBoundary;
        lastBoundary = b;
        if ((mpBits & PFFSTATS_MP_DRAW) || single(mpBits))
            d.stageStart = static_cast<float>(b);
        const double P = d.period;
        if (P > 0.0 && P < d.times[PFFSTATS_S_DRAW])
            d.misses[PFFSTATS_S_DRAW] = 1.0f;
        if (oModes[PFFSTATS_CLASS_TIMES] & PFFSTATS_TIMES_HIST) {
            // A distinct cull side hands over its draw ring before this draw is added.
            if (cullSide && cullSide != this) {
                cursor[RingDraw] = cullSide->cursor[RingDraw];
                copyRing(drawRing, cullSide->drawRing, histLen);
            }
            // Slot 4 of the previous draw record receives this boundary; the new record's slot 4
            // stays 0 until the next draw.
            if (cursor[RingDraw] != -1)
                drawRing[cursor[RingDraw]].t[4] = b;
            cursor[RingDraw] = advance(cursor[RingDraw], histLen);
            pfFStatsDrawRec &r = drawRing[cursor[RingDraw]];
            r.frame = d.frame;
            r.t[0] = s;
            r.t[1] = e;
            r.t[2] = p;
            r.t[3] = c;
            r.t[4] = 0.0;
        }
    }
    // GFXPIPE hardware is turned off after every draw. FILL is turned off when on and enabled.
    pfStats::disableHw(PFSTATS_GFXPIPE);
    pf_close(openMask & 0xffef);
    if ((pfStats::getHwEnable(PFSTATS_FILL) & PFSTATS_FILL) && (classMask & PFSTATS_FILL))
        pfStats::disableHw(PFSTATS_FILL);
}

// Writes, under the lock, the record that pf_frameUpdate reads in the forked models. The rings
// sent follow the same process-model rules as the reader.
void pfFrameStats::pf_fillUpstreamBuffer(pfChanUpBuffer *up) const
{
    if (!up)
        return;
    plLockHold hold(&up->lock);
    up->changedData = changedData;
    // With nothing changed, only the sample mode, pending clears and flags are sent.
    if (changedData) {
        up->data.copy(&bufs[BufCur], changedData & ~kCPU);
        up->lastBoundary = lastBoundary;
        if (eModes[PFFSTATS_CLASS_TIMES] & PFFSTATS_TIMES_HIST) {
            if (drawWithoutCull(mpBits)) {
                up->drawCursor = cursor[RingDraw];
                copyRing(up->drawRing, drawRing, histLen);
            } else if (mpBits & PFFSTATS_MP_CULL) {
                up->cullCursor = cursor[RingCull];
                up->drawCursor = cursor[RingDraw];
                copyRing(up->cullRing, cullRing, histLen);
                copyRing(up->drawRing, drawRing, histLen);
            }
        }
    }
    up->sampleMode = sampleMode;
    up->pendingClear = pendingClear;
    up->changeFlags = flags;
}
