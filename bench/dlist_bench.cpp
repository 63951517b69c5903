// Framework display lists beside what they stand in for: updated payload
// beside memcpy into every copy, the depth sort beside std::stable_sort,
// and a played list beside the same GL calls made directly (real time,
// since Mesa rasterises on threads of its own).
#include "dlist.h"
#include "ksdlist.h"

#include "arenas.h"
#include "channel.h"
#include "kskernel.h"
#include "pr.h"
#include "prgeoset.h"
#include "prstate.h"
#include "state.h"

#include "benchgl.h"
#include "benchreport.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

// kLists lists of kElems elements each are seen by kChans channels with kBufs buffer copies each,
// so the peer keeps 500 * 20 * 2 * 3 = 60,000 element copies. kPlayed is rounded down to whole
// triples when played: 333 * 3 = 999 elements.
constexpr int kLists = 500, kElems = 20, kChans = 2, kBufs = 3;
constexpr int kSorted = 500, kPlayed = 1000, kWin = 128;

// These are the buffer indices of the application, cull and draw stages. bufInfo hands them to the
// display lists, and the benchmarks step appBuf themselves.
int appBuf, cullBuf, drawBuf;
// main installs this through _ksDListBufInfoHook. It answers with the buffer count, fixed at
// kBufs, or with the current index of one stage, and gives -1 for any other question.
int bufInfo(int which)
{
    switch (which) {
    case KS_MPBUF_COUNT: return kBufs;
    case KS_MPBUF_APP: return appBuf;
    case KS_MPBUF_CULL: return cullBuf;
    case KS_MPBUF_DRAW: return drawBuf;
    default: return -1;
    }
}

// A fixed seed gives the same centres, moves and colours on every run.
std::mt19937 rng(2024);

// ------------------------------------------------------------ application passes

// Payload types and sizes the lists cycle through.
const int kTypes[] = {KSDL_TRANSLATE, KSDL_COLOR, KSDL_ROTATE, KSDL_SX, KSDL_MULTMAT};

// Holds the lists and their element storage for both sides of the application-pass pair. ours and
// theirs share frame and storage, so agree steps frame back after ours and theirs then replays the
// same frame.
struct Passes {
    ksChannel *chans[kChans];
    std::vector<ksDispList *> lists;
    // Each element's storage: 16 floats, enough for any payload.
    std::vector<float> storage = std::vector<float>(size_t(kLists) * kElems * 16);
    // The peer's six copies of every element.
    std::vector<float> peer = std::vector<float>(size_t(kLists) * kElems * 16 * kChans * kBufs);
    int frame = 0;

    // Element (l, e) starts at float (l * kElems + e) * 16. For example, l 2 and e 3 give (40 + 3)
    // * 16 = 688.
    float *store(int l, int e) { return &storage[(size_t(l) * kElems + e) * 16]; }
    // The types repeat every five elements. For example, e 7 gives kTypes[2], KSDL_ROTATE.
    static int typeOf(int e) { return kTypes[e % 5]; }

    // Each list gets its kElems elements, pointing into storage, then every channel with
    // KSDL_ONREQUEST. configure comes last, once both are in place.
    Passes()
    {
        for (ksChannel *&c : chans)
            c = ksNewChan();
        for (int l = 0; l < kLists; l++) {
            ksDispList *dl = ksNewDList();
            for (int e = 0; e < kElems; e++)
                ksAddDListElem(dl, typeOf(e), store(l, e));
            for (ksChannel *c : chans)
                dl->addChan(c, KSDL_ONREQUEST);
            dl->configure();
            lists.push_back(dl);
        }
    }
    // One frame: one element of each list changes.
    void ours()
    {
        // The changed element cycles with frame. For example, frame 23 changes element 3 of every
        // list.
        const int e = frame % kElems;
        for (int l = 0; l < kLists; l++) {
            // Writing the frame number makes each frame's payload differ from the last, so a stale
            // copy shows up in agree.
            store(l, e)[0] = float(frame);
            lists[size_t(l)]->updateElem(e);
        }
        // The two class-wide passes are run with null arguments. appBuf then moves on, wrapping at
        // kBufs, so the next frame works on the next buffer.
        ksDispList::postFrameUpdateAll(nullptr, nullptr);
        ksDispList::preSyncUpdateAll(nullptr, nullptr);
        appBuf = (appBuf + 1) % kBufs;
        frame++;
    }
    void theirs()
    {
        const int e = frame % kElems;
        // Only the payload's own size is copied, as getElemSize gives it for the element's type,
        // not all 16 floats.
        const size_t size = size_t(ksDispList::getElemSize(typeOf(e)));
        for (int l = 0; l < kLists; l++) {
            float *src = store(l, e);
            src[0] = float(frame);
            // The peer copies into all 6 copies every frame. For example, list 1, element 2, copy
            // 4 lands at ((20 + 2) * 6 + 4) * 16 = 2176.
            for (int k = 0; k < kChans * kBufs; k++)
                memcpy(&peer[((size_t(l) * kElems + e) * kChans * kBufs + k) * 16], src, size);
        }
        frame++;
    }
    // Runs both sides for 3 * kElems = 60 frames, so every element changes three times, then
    // compares every copy.
    bool agree()
    {
        for (int f = 0; f < 3 * kElems; f++) {
            ours();
            // ours has already advanced frame. Stepping it back makes theirs write the same value
            // into the same element.
            frame--;
            theirs();
        }
        // The last changes reach the other buffers at their next passes.
        for (int b = 0; b < kBufs; b++) {
            ksDispList::postFrameUpdateAll(nullptr, nullptr);
            ksDispList::preSyncUpdateAll(nullptr, nullptr);
            appBuf = (appBuf + 1) % kBufs;
        }
        // Once every buffer has had its pass, every copy holds what the
        // peer wrote.
        for (int l = 0; l < kLists; l++)
            for (int c = 0; c < kChans; c++)
                for (int b = 0; b < kBufs; b++) {
                    // This is the copy of list l in channel c, buffer b. The peer stores it at k =
                    // c * kBufs + b, so for example c 1 and b 2 meet k 5.
                    s_ksDListBuf *copy = lists[size_t(l)]->getDChan(chans[c])->buf[b];
                    for (int e = 0; e < kElems; e++) {
                        const size_t size = size_t(ksDispList::getElemSize(typeOf(e)));
                        const void *mine = (*copy->data)[e];
                        const float *want = &peer[((size_t(l) * kElems + e) * kChans * kBufs + c * kBufs + b) * 16];
                        // A null element counts as disagreement, as does any differing byte within
                        // the payload's size.
                        if (!mine || memcmp(mine, want, size) != 0)
                            return false;
                    }
                }
        return true;
    }
};
// main builds this on its stack before any timing. The benchmark functions reach it only through
// this pointer.
Passes *passes;

void BM_DListAppPasses(benchmark::State &state)
{
    // Each iteration is one frame over all 500 lists, so the items are lists.
    for (auto _ : state)
        passes->ours();
    state.SetItemsProcessed(state.iterations() * kLists);
}
BENCHMARK(BM_DListAppPasses);

void BM_DListAppPasses_Memcpy(benchmark::State &state)
{
    for (auto _ : state) {
        passes->theirs();
        // Without this, the peer's copies are never read and the writes could be dropped.
        benchmark::DoNotOptimize(passes->peer.data());
    }
    state.SetItemsProcessed(state.iterations() * kLists);
}
BENCHMARK(BM_DListAppPasses_Memcpy);

// ------------------------------------------------------------ depth sort

struct Sorting {
    ksChannel *chan;
    ksDispList *parent;
    std::vector<ksDispList *> kids;
    // Each child's sort centre x, the only key the peer sorts on, indexed like kids.
    std::vector<float> range;
    // Child indices in the peer's order, kept from one sort to the next.
    std::vector<int> peerOrder;

    Sorting()
    {
        chan = ksNewChan();
        parent = ksNewDList();
        parent->setSortMode(2);
        // Centres lie between 10 and 1000 along x, with y and z at 0.
        std::uniform_real_distribution<float> at(10, 1000);
        for (int i = 0; i < kSorted; i++) {
            ksDispList *k = ksNewDList();
            k->setSortMode(1);
            range.push_back(at(rng));
            k->setSortCentre(range.back(), 0, 0);
            // Each child becomes a KSDL_DLIST element of the parent. Its element index therefore
            // matches its index in kids and range, which agree relies on.
            ksAddDListElem(parent, KSDL_DLIST, k);
            kids.push_back(k);
        }
        parent->addChan(chan, KSDL_ONREQUEST);
        parent->configure();
        // appBuf is set to each buffer in turn, so the parent and every child are updated once per
        // buffer. It is then left at 0.
        for (int b = 0; b < kBufs; b++) {
            appBuf = b;
            parent->update();
            for (ksDispList *k : kids) {
                k->configure();
                k->update();
            }
        }
        appBuf = 0;
        peerOrder.resize(kSorted);
        // The peer starts in index order. stable_sort then keeps the previous round's order among
        // ties.
        std::iota(peerOrder.begin(), peerOrder.end(), 0);
    }
    // A few centres move, in every buffer's copy.
    void move()
    {
        std::uniform_int_distribution<int> pick(0, kSorted - 1);
        std::uniform_real_distribution<float> by(-20, 20);
        // 500 / 20 = 25 picks per call, and the same child may be picked twice. Each pick moves by
        // up to 20 either way and never goes below 1.
        for (int n = 0; n < kSorted / 20; n++) {
            const int i = pick(rng);
            range[size_t(i)] = std::max(1.0f, range[size_t(i)] + by(rng));
            s_ksDListChan *r = kids[size_t(i)]->getDChan(chan);
            // The new centre goes straight into every buffer's copy, so the cull sees it whichever
            // buffer it reads.
            for (int b = 0; b < kBufs; b++)
                r->buf[b]->centre[0] = range[size_t(i)];
        }
    }
    // agree reads the cull's result from the order of buf[cullBuf] on the parent's channel.
    void ours() { ksDispList::cull(chan, parent->getDChan(chan)); }
    void theirs()
    {
        // Largest centre first. Equal centres keep their earlier relative order.
        std::stable_sort(peerOrder.begin(), peerOrder.end(),
                         [this](int a, int b) { return range[size_t(a)] > range[size_t(b)]; });
    }
    bool agree()
    {
        // Twenty rounds of move, cull and peer sort. Each position in the two orders must name the
        // same child, or two children with equal centres.
        for (int round = 0; round < 20; round++) {
            move();
            ours();
            theirs();
            s_ksDListBuf *c = parent->getDChan(chan)->buf[cullBuf];
            for (int k = 0; k < kSorted; k++) {
                // Each order entry holds the child's index as a pointer-sized value, and the casts
                // bring it back.
                const int mine = int(reinterpret_cast<intptr_t>((*c->order)[k]));
                // Equal ranges may sit either way round only if they are equal.
                if (mine != peerOrder[size_t(k)] && range[size_t(mine)] != range[size_t(peerOrder[size_t(k)])])
                    return false;
            }
        }
        return true;
    }
};
Sorting *sorting;

void BM_DListDepthSort(benchmark::State &state)
{
    for (auto _ : state) {
        // Pausing keeps the moves out of the time, so only the sort of 500 children is measured.
        state.PauseTiming();
        sorting->move();
        state.ResumeTiming();
        sorting->ours();
    }
    state.SetItemsProcessed(state.iterations() * kSorted);
}
BENCHMARK(BM_DListDepthSort);

void BM_DListDepthSort_StableSort(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        sorting->move();
        state.ResumeTiming();
        sorting->theirs();
    }
    state.SetItemsProcessed(state.iterations() * kSorted);
}
BENCHMARK(BM_DListDepthSort_StableSort);

// ------------------------------------------------------------ playing

struct Playing {
    // The last element sets this colour, and so does the direct side. Both leave the current
    // colour white.
    static float white[4];
    ksChannel *chan;
    ksDispList *list;
    pfGeoSet *square;
    std::vector<float> moves, colours;

    Playing()
    {
        chan = ksNewChan();
        // Corners (0,0), (3,0), (3,3) and (0,3) at z 0 make a 3-by-3 square in the shared arena.
        auto *coords = static_cast<float *>(pfMalloc(12 * sizeof(float), pfGetSharedArena()));
        const float q[12] = {0, 0, 0, 3, 0, 0, 3, 3, 0, 0, 3, 0};
        memcpy(coords, q, sizeof q);
        square = pfNewGSet(pfGetSharedArena());
        pfGSetPrimType(square, PFGS_QUADS);
        pfGSetNumPrims(square, 1);
        pfGSetAttr(square, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
        list = ksNewDList();
        // 1000 / 3 = 333 triples of translate, colour and draw. Both vectors are sized before the
        // loop, so the element pointers into them stay put.
        const int triples = kPlayed / 3;
        moves.resize(size_t(triples) * 3);
        colours.resize(size_t(triples) * 4);
        std::uniform_real_distribution<float> step(-3, 3), shade(0, 1);
        // The walk starts at the window's centre, (64, 64).
        float at[2] = {kWin / 2.0f, kWin / 2.0f};
        for (int i = 0; i < triples; i++) {
            float *m = &moves[size_t(i) * 3], *c = &colours[size_t(i) * 4];
            // A walk that stays inside the window.
            for (int k = 0; k < 2; k++) {
                m[k] = step(rng);
                // A step that would leave x or y below 4 or above kWin - 8 = 120 is reversed. For
                // example, at 119 a step of +2 would reach 121, so it becomes -2 and lands at 117.
                if (at[k] + m[k] < 4 || at[k] + m[k] > kWin - 8)
                    m[k] = -m[k];
                at[k] += m[k];
            }
            m[2] = 0;
            c[0] = shade(rng);
            c[1] = shade(rng);
            c[2] = shade(rng);
            c[3] = 1;
            ksAddDListElem(list, KSDL_TRANSLATE, m);
            ksAddDListElem(list, KSDL_COLOR, c);
            ksAddDListElem(list, KSDL_GEOSETREF, square);
        }
        ksAddDListElem(list, KSDL_COLOR, white);
        list->addChan(chan, KSDL_ONREQUEST);
        list->configure();
        // Application and draw both use buffer 0, so drawDList reads the buffer that this one
        // update filled.
        appBuf = drawBuf = 0;
        list->update();
    }
    void ours()
    {
        // Push and pop keep each iteration's translations from piling up across iterations.
        // glFinish makes the real time include Mesa's rasterising.
        glPushMatrix();
        list->drawDList(chan);
        glPopMatrix();
        glFinish();
    }
    void theirs()
    {
        glPushMatrix();
        // No push or pop per square, so translations accumulate within one pass exactly as the
        // list's translate elements do.
        for (size_t i = 0; i < moves.size() / 3; i++) {
            glTranslatef(moves[i * 3], moves[i * 3 + 1], moves[i * 3 + 2]);
            glColor4fv(&colours[i * 4]);
            pfDrawGSet(square);
        }
        glColor4fv(white);
        glPopMatrix();
        glFinish();
    }
    // Clears, draws with the given side and reads back 128 * 128 RGBA bytes. main compares the two
    // vectors byte for byte.
    static std::vector<unsigned char> picture(void (Playing::*draw)())
    {
        glClear(GL_COLOR_BUFFER_BIT);
        (playing()->*draw)();
        std::vector<unsigned char> px(4 * kWin * kWin);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, kWin, kWin, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Holds the one Playing object, set in main. picture is static and reaches the object through
    // here.
    static Playing *&playing()
    {
        static Playing *p;
        return p;
    }
};

float Playing::white[4] = {1, 1, 1, 1};

void BM_DListPlay(benchmark::State &state)
{
    for (auto _ : state)
        Playing::playing()->ours();
    // The items are elements played: 1000 per iteration, though 999 are drawn.
    state.SetItemsProcessed(state.iterations() * kPlayed);
}
BENCHMARK(BM_DListPlay)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DListPlay_DirectGL(benchmark::State &state)
{
    for (auto _ : state)
        Playing::playing()->theirs();
    state.SetItemsProcessed(state.iterations() * kPlayed);
}
BENCHMARK(BM_DListPlay_DirectGL)->Unit(benchmark::kMicrosecond)->UseRealTime();

bool openContext(void)
{
    // Returns false when there is no display with GLX. main then leaves out the play pair instead
    // of failing.
    return benchgl::openWindow(kWin, kWin);
}

} // namespace

int main(int argc, char **argv)
{
    const bool haveGL = openContext();
    ksInitSys();
    ksNotifyLevel(KS_NFY_WARN);
    pfInitState(pfGetSemaArena());
    // The hook goes in before any display list is made, that is, before Passes below.
    _ksDListBufInfoHook(bufInfo);

    Passes p;
    passes = &p;
    // Each pair is checked before any timing. A mismatch exits with 1.
    if (!p.agree()) {
        fprintf(stderr, "dlist_bench: the buffer copies and the peer's disagree; nothing timed\n");
        return 1;
    }
    Sorting s;
    sorting = &s;
    if (!s.agree()) {
        fprintf(stderr, "dlist_bench: the depth sort and the peer's disagree; nothing timed\n");
        return 1;
    }
    // Each entry gives a label and the two benchmarks that pfbench::run reports side by side.
    std::vector<pfbench::Pair> pairs = {
        {"app passes, 500 lists x 20 on 2 channels x 3 buffers", "BM_DListAppPasses", "BM_DListAppPasses_Memcpy"},
        {"cull depth sort of 500 nested lists", "BM_DListDepthSort", "BM_DListDepthSort_StableSort"}};
    if (haveGL) {
        (new pfState)->select();
        glViewport(0, 0, kWin, kWin);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The orthographic projection maps one unit to one pixel, so the walk's coordinates and
        // the 3-unit square land in window pixels.
        glOrtho(0, kWin, 0, kWin, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        // Depth test and dither are off, so the two pictures can only differ by what was drawn.
        glDisable(GL_DITHER);
        glClearColor(0, 0, 0, 1);
        Playing *play = new Playing();
        Playing::playing() = play;
        // The two pictures must match byte for byte before the play pair is timed.
        if (Playing::picture(&Playing::ours) != Playing::picture(&Playing::theirs)) {
            fprintf(stderr, "dlist_bench: the played list and the direct calls draw different pictures; nothing timed\n");
            return 1;
        }
        pairs.push_back({"play 1,000 elements", "BM_DListPlay", "BM_DListPlay_DirectGL"});
    } else {
        fprintf(stderr, "dlist_bench: no X display with GLX; playing is not timed (run under scripts/with-xvfb)\n");
    }
    return pfbench::run(argc, argv, pairs);
}
