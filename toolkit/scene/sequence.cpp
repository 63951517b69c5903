/*
 * Implements the time-stepped sequence node. Setters record the interval, mode, duration and
 * per-child display times, and post update codes so that the copies in other buffers follow. The
 * child add and insert overrides give new children default times. _pfClockSequences calls
 * pf_doFrame on each clocked sequence in a buffer's list. pf_doFrame advances frame against
 * nextTime through pf_getFrameTime, wraps or turns around at the interval's end, and counts passes
 * until reps stops it. Cull and the other traversals then show only the child that frame names,
 * unless a path or the traversal mode selects otherwise.
 */
#include "sequence.h"

#include "buffer.h"
#include "childsel.h"
#include "culler.h"
#include "groupframe.h"
#include "isector.h"
#include "arenas.h"
#include "lock.h"
#include "notify.h"
#include "traverser.h"
#include "type.h"

#include <algorithm>
#include <utility>

pfType *pfSequence::classType;

namespace {
// The traversal-mode bits pf_selected switches on: with none set the current frame is visited,
// 0x10000 visits every child, and any other value visits none.
constexpr int seqModeMask = 0x30000;
// The culler path-mode bit that makes a path through this node count only when it runs through the
// shown child.
constexpr int pathSeqFlag = 0x4;
// The statistics slot under which the cull counts sequences.
constexpr int statsEntry = 8;
} // namespace

void pfSequence::init(void)
{
    if (classType)
        return;
    pfGroup::init();
    classType = new pfType(pfGroup::classType, "pfSequence", 1);
}

pfSequence::pfSequence() : pfSequence(_pfCurrentBuffer)
{
    pf_enterCurrentList();
}

pfSequence::pfSequence(pfBuffer *buf)
    : pfSelectingGroup(buf), ibegin(0), iend(-1), imode(PFSEQ_CYCLE), frame(-1), startTime(-1.0), nextTime(0.0),
      defTime(0.05), times(4), speed(1.0f), passes(0), reps(1), mode(PFSEQ_STOP), uniform(1)
{
    type = classType;
}

pfSequence::pfSequence(const pfSequence *src, pfBuffer *buf)
    : pfSelectingGroup(src, buf), ibegin(0), iend(-1), imode(PFSEQ_CYCLE), frame(-1), startTime(-1.0), nextTime(0.0),
      defTime(0.05), times(4), speed(1.0f), passes(0), reps(1), mode(PFSEQ_STOP), uniform(1)
{
    type = classType;
    pf_copy(src, 0);
}

pfSequence::~pfSequence() = default;

void pfSequence::pf_enterCurrentList(void)
{
    // Without a current buffer the sequence enters no list, so _pfClockSequences never clocks it.
    if (pfBuffer *b = _pfCurrentBuffer)
        b->pf_updateList(b->sequenceList, this, 1);
}

int pfSequence::pf_updateBufferList(pfBuffer *buf, int add)
{
    return buf ? buf->pf_updateList(buf->sequenceList, this, add) : 0;
}

pfUpdatable *pfSequence::pf_bufferClone(pfBuffer *buf)
{
    return new pfSequence(this, buf);
}

void pfSequence::pf_copy(const pfSequence *src, int m)
{
    // pf_copyStart decides whether the copy goes ahead; when it does, every sequence field is
    // copied, clock state included.
    if (!pf_copyStart(src, m))
        return;
    ibegin = src->ibegin;
    iend = src->iend;
    imode = src->imode;
    frame = src->frame;
    startTime = src->startTime;
    nextTime = src->nextTime;
    defTime = src->defTime;
    times = src->times;
    speed = src->speed;
    passes = src->passes;
    reps = src->reps;
    mode = src->mode;
    uniform = src->uniform;
}

void pfSequence::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    const auto *s = static_cast<const pfSequence *>(src);
    // Mode updates carry the whole clock state, because only the clocked copy advances it.
    // Interval updates carry frame, because swinging changes it at each turn.
    switch (code) {
    case PFSEQ_UPD_MODE:
        mode = s->mode;
        nextTime = s->nextTime;
        startTime = s->startTime;
        frame = s->frame;
        passes = s->passes;
        break;
    case PFSEQ_UPD_TIMES:
        times = s->times;
        break;
    case PFSEQ_UPD_INTERVAL:
        ibegin = s->ibegin;
        iend = s->iend;
        frame = s->frame;
        break;
    case PFSEQ_UPD_DURATION:
        reps = s->reps;
        speed = s->speed;
        break;
    default:
        pfGroup::pf_applyUpdate(src, code);
    }
}

pfNode *pfSequence::nb_clone(void)
{
    return pf_cloneAs<pfSequence>();
}

// ------------------------------------------------------------- settings

void pfSequence::nb_setDuration(float sp, int repetitions)
{
    // speed holds the reciprocal of the requested rate and scales each display time: a rate of 2
    // stores 0.5, so the default 0.05 s becomes 0.025 s. A rate of 0 is read as 1.
    speed = sp == 0.0f ? 1.0f : 1.0f / sp;
    reps = repetitions;
    // Zero repetitions hides the sequence and makes pf_isClocked false.
    if (reps == 0) {
        frame = -1;
        // The other processes must stop showing the frame too.
        pf_addUpdate(PFSEQ_UPD_MODE);
    }
    pf_addUpdate(PFSEQ_UPD_DURATION);
}

void pfSequence::nb_getDuration(float *sp, int *repetitions) const
{
    // The rate is reported back as 1/speed, so a rate set as 0 reads back as 1.
    if (sp)
        *sp = 1.0f / speed;
    if (repetitions)
        *repetitions = reps;
}

void pfSequence::nb_setInterval(int m, int begin, int end)
{
    imode = m;
    ibegin = begin;
    iend = end;
    pf_addUpdate(PFSEQ_UPD_INTERVAL);
}

void pfSequence::nb_getInterval(int *m, int *begin, int *end) const
{
    // Negative bounds name the last child. On odd swing passes the run goes from the end back to
    // the beginning, so the bounds are reported swapped.
    int b = pf_resolve(ibegin), e = pf_resolve(iend);
    if (imode == PFSEQ_SWING && (passes & 1))
        std::swap(b, e);
    if (m)
        *m = imode;
    if (begin)
        *begin = b;
    if (end)
        *end = e;
}

void pfSequence::nb_setMode(int m)
{
    // A resume while paused becomes ResumePending so that pf_doFrame can reset nextTime before
    // clocking starts again; a resume from any other mode is stored as given.
    mode = (mode == PFSEQ_PAUSE && m == PFSEQ_RESUME) ? ResumePending : m;
    // Stop and start reset frame, passes and start time, so the next clocking restarts at the
    // beginning of the interval.
    if (mode == PFSEQ_STOP || mode == PFSEQ_START) {
        frame = -1;
        passes = 0;
        startTime = -1.0;
    }
    pf_addUpdate(PFSEQ_UPD_MODE);
}

int pfSequence::nb_getMode(void) const
{
    return mode == ResumePending ? PFSEQ_RESUME : mode;
}

void pfSequence::nb_setTime(int index, double t)
{
    // A negative index sets the default for every existing child and switches to uniform timing,
    // where pf_getFrameTime uses defTime alone.
    if (index < 0) {
        defTime = t;
        for (int i = 0; i < children.count; i++)
            times.set(i, static_cast<float>(t));
        uniform = 1;
    } else {
        // Entries the list gains on the way to index take the default.
        while (times.count < index)
            times.set(times.count, static_cast<float>(defTime));
        // Setting any single entry switches to per-child timing. With two entries and index 5,
        // entries 2 to 4 get defTime and entry 5 gets t.
        times.set(index, static_cast<float>(t));
        uniform = 0;
    }
    pf_addUpdate(PFSEQ_UPD_TIMES);
}

double pfSequence::nb_getTime(int index) const
{
    return (index >= 0 && index < times.count) ? static_cast<double>(times.array[index]) : 0.0;
}

int pfSequence::nb_getFrame(int *p) const
{
    if (p)
        *p = passes;
    return frame;
}

// ---------------------------------------------------------- child changes

int pfSequence::nb_addChild(pfNode *child)
{
    const int r = pfGroup::nb_addChild(child);
    // r == 1 marks a successful add. A default entry is appended only while the times list is
    // shorter than the children list.
    if (r == 1 && times.count < children.count) {
        times.set(times.count, static_cast<float>(defTime));
        pf_addUpdate(PFSEQ_UPD_TIMES);
    }
    return r;
}

int pfSequence::nb_insertChild(int index, pfNode *child)
{
    const int r = pfGroup::nb_insertChild(index, child);
    // Pads up to index with defaults, then inserts, so the entries after index move along with
    // their children.
    if (r == 1 && times.count < children.count) {
        while (times.count < index)
            times.set(times.count, static_cast<float>(defTime));
        times.insert(index, static_cast<float>(defTime));
        pf_addUpdate(PFSEQ_UPD_TIMES);
    }
    return r;
}

int pfSequence::nb_removeChild(pfNode *child)
{
    // The index is looked up before the group removes the child. Removing the child of the last
    // entry leaves the list unchanged.
    const int p = searchChild(child);
    const int r = pfGroup::nb_removeChild(child);
    if (r == 1 && children.count < times.count && p >= 0 && p < times.count - 1) {
        // The entry goes, the last one stays doubled: the list keeps its
        // length.
        for (int i = p; i < times.count - 1; i++)
            times.array[i] = times.array[i + 1];
        pf_addUpdate(PFSEQ_UPD_TIMES);
    }
    return r;
}

// --------------------------------------------------------------- clocking

int pfSequence::pf_getFrameTime(double *time)
{
    const int n = children.count;
    // A frame past the children, a negative frame under per-child timing, or a frame past the
    // times list is reported and cleared, which hides the sequence, and -1 is returned.
    if (frame >= n) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfSequence: Frame %ld indexes out of child array %ld.",
                 static_cast<long>(frame), static_cast<long>(n));
        frame = -1;
        return -1;
    }
    if (!uniform && frame < 0) {
        // No entry lies before the list.
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfSequence: Frame %ld indexes out of child array %ld.",
                 static_cast<long>(frame), static_cast<long>(n));
        frame = -1;
        return -1;
    }
    if (frame >= times.count && !uniform) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfSequence: Frame %ld indexes out of time array %ld.",
                 static_cast<long>(frame), static_cast<long>(times.count));
        frame = -1;
        return -1;
    }
    double t;
    // Under uniform timing every frame, including a negative one, gets defTime*speed.
    if (uniform)
        t = defTime * static_cast<double>(speed);
    else
        t = static_cast<double>(times.array[frame] * speed);
    *time = t;
    // A negative display time pauses the sequence and returns 0. Otherwise nextTime advances by
    // the time and 1 is returned; a zero time returns 1 without moving nextTime.
    if (t < 0.0) {
        nb_setMode(PFSEQ_PAUSE);
        return 0;
    }
    nextTime += t;
    return 1;
}

void pfSequence::pf_doFrame(double t)
{
    // Resetting nextTime to t drops the time spent paused instead of stepping through the frames
    // it would have covered.
    if (mode == ResumePending) {
        nextTime = t;
        nb_setMode(PFSEQ_RESUME);
    } else if (!pf_isClocked()) {
        return;
    }
    const int n = children.count;
    double dt = 0.0;
    // The first clocking after a start or stop shows the interval's begin frame and schedules the
    // next step after that frame's display time.
    if (startTime < 0.0) {
        startTime = t;
        frame = pf_resolve(ibegin);
        pf_addUpdate(PFSEQ_UPD_MODE);
        nextTime = t;
        pf_getFrameTime(&dt);
        return;
    }
    // Nothing changes until the current frame's time has run out.
    if (t < nextTime)
        return;
    pf_addUpdate(PFSEQ_UPD_MODE);
    int b = pf_resolve(ibegin), e = pf_resolve(iend);
    // d is the step direction: -1 when the resolved end comes before the begin.
    int d = e < b ? -1 : 1;
    int k = 0;
    bool nonzero = false;
    // Each step: 0 go on, 1 end the call.
    auto step = [&]() {
        dt = 0.0;
        if (pf_getFrameTime(&dt) <= 0)
            return 1;
        k++;
        if (dt != 0.0)
            nonzero = true;
        // More than n steps in a row with zero display time end the call, since nextTime would
        // never pass t.
        return (k > n && !nonzero) ? 1 : 0;
    };
    if (imode == PFSEQ_CYCLE) {
        do {
            // The wrap test holds when one more step would pass the end in direction d. With b=0,
            // e=3, d=1 and frame 3, 3 < 4 holds, so frame wraps to 0 and a pass is counted; with
            // b=3, e=0, d=-1 and frame 0, 0 < 1 also wraps.
            if (d * e < d * (frame + d)) {
                passes++;
                frame = b;
                // A positive reps stops the sequence after that many passes; a negative reps
                // cycles without end.
                if (reps > 0 && passes >= reps) {
                    nb_setMode(PFSEQ_STOP);
                    return;
                }
            } else {
                frame += d;
            }
            if (step())
                return;
        } while (nextTime <= t);
        return;
    }
    // Interval modes other than cycle and swing step no frames.
    if (imode != PFSEQ_SWING)
        return;
    // Odd passes run backward, so begin, end and direction are reversed before stepping.
    if (passes & 1) {
        std::swap(b, e);
        d = -d;
    }
    do {
        if (d * e < d * (frame + d)) {
            // The end child is shown once, then its neighbour; an interval
            // of one child keeps showing that child.
            frame = std::min(std::max(e - d, std::min(b, e)), std::max(b, e));
            // With b=0, e=3, d=1 and frame 3, frame becomes 2, the bounds swap to 3 and 0, and d
            // becomes -1 for the way back. The interval update posts the new frame.
            std::swap(b, e);
            pf_addUpdate(PFSEQ_UPD_INTERVAL);
            passes++;
            d = -d;
            if (reps > 0 && passes >= reps) {
                nb_setMode(PFSEQ_STOP);
                break;
            }
        } else {
            frame += d;
        }
        if (step())
            return;
    } while (nextTime <= t);
    pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "SWING Sequence child: %d %d", frame, -1);
}

void _pfClockSequences(pfBuffer *buf, double t)
{
    if (!buf || !buf->sequenceList)
        return;
    plLock *lock = buf->classListLock;
    // The lock is released only if it was taken; a buffer without a lock is clocked unlocked.
    const bool held = lock && _pfSetLock(lock);
    const pfUpdatableList &list = *buf->sequenceList;
    for (int i = 0; i < list.count; i++) {
        // Each list entry is mapped to this buffer's copy, and only copies that are sequences and
        // still clocked are stepped.
        auto *s = static_cast<pfSequence *>(buf->pf_getCopy(list.array[i]));
        if (s && s->isOfType(pfSequence::classType) && s->pf_isClocked())
            s->pf_doFrame(t);
    }
    if (held)
        _pfUnsetLock(lock);
}

// -------------------------------------------------------------- traversals

std::vector<int> pfSequence::pf_selected(int travMode) const
{
    std::vector<int> idx;
    switch (travMode & seqModeMask) {
    case 0:
        // Only a frame that names a current child is visited.
        if (pf_shownChild() >= 0)
            idx.push_back(frame);
        break;
    case 0x10000:
        for (int i = 0; i < children.count; i++)
            idx.push_back(i);
        break;
    default:
        break;
    }
    return idx;
}

int pfSequence::nb_cull(int m, int parentResult, pfCuller *culler)
{
    culler->pf_countTrav(statsEntry);
    int result, out;
    if (!pf_cullEntry(&m, parentResult, culler, &result, &out))
        return out;
    culler->pf_countEval(statsEntry);
    const bool drawFuncs = _pfPushDrawFuncs(this, culler);
    int child = -1;
    int stopped = 0;
    // Without a path, the shown child is culled. With pathSeqFlag set, a path that does not run
    // through the shown child stops the cull with 2; without that flag, the path's child is culled
    // whatever frame is shown.
    if (!culler->following) {
        child = pf_shownChild();
    } else if (culler->pathMode & pathSeqFlag) {
        const int next = culler->nextInPath(this);
        if (next == pf_shownChild())
            child = next;
        else
            stopped = 2;
    } else {
        child = culler->nextInPath(this);
    }
    if (child >= 0 && !stopped) {
        // Bit 0x2 of the cull mode turns sorting on for the child.
        culler->sortingOn = (m & 0x2) ? 1 : 0;
        // A child result whose low four bits are 2 ends the cull as stopped.
        if ((_pfCullChild(this, children, child, m, result, culler) & 0xf) == 2)
            stopped = 2;
    }
    return _pfCullFinish(this, culler, drawFuncs, result, stopped);
}
