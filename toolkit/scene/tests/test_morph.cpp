// Morph nodes: the blend as the application traversal makes it (one case
// per table row), weights, attribute growth, the refusals that keep the
// blend inside its arrays, references across copies and deletion, and the
// blend shared among forked processes.
#include "morph.h"
#include "pfscene.h"
#include "pftest.h"
#include "scenetest.h"
#include "traverser.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using pftest::N;

// Copies the values into a new block from the shared arena. The forked test reads its children's
// writes back through these buffers in the parent. An empty vector is never passed for a source;
// TheBlend turns an empty row into a null pointer instead.
float *floats(std::vector<float> v)
{
    auto *p = static_cast<float *>(pfMalloc(sizeof(float) * v.size(), _pfSharedArena));
    for (size_t i = 0; i < v.size(); i++)
        p[i] = v[i];
    return p;
}

unsigned short *shorts(std::vector<unsigned short> v)
{
    auto *p = static_cast<unsigned short *>(pfMalloc(sizeof(unsigned short) * v.size(), _pfSharedArena));
    for (size_t i = 0; i < v.size(); i++)
        p[i] = v[i];
    return p;
}

// setAttr only records the arrays, and the blend is written by the node's application traversal.
// Every check of a destination must therefore come after this call. The all-ones application mask
// passes any node mask.
void app(pfMorph *m)
{
    pftest::cleanForFrame(m);
    pfStackTraverser trav;
    trav.appMask = 0xffffffffu;
    m->nb_app(&trav);
}

std::vector<float> contents(const float *d, int n)
{
    return std::vector<float>(d, d + n);
}

// Each destination starts as 9s, so any element the blend does not write stays 9 in the expected
// row. In "halves", element 0 is 0.5*2 + 0.5*4 = 3. In "missing source", only source 1 counts,
// with weight 2, giving {8,16,20}; the old 9s are overwritten, not added to.
TEST(Morph, TheBlend)
{
    // One row per blend rule. In the indexed row, the destination is first cleared to {0,0,0,0}.
    // Source 0 ({1,2} at 3,1) then writes dst[3]=1 and dst[1]=2. Source 1 ({10,20} at 3,0) adds 10
    // to dst[3] and 20 to dst[0], giving {20,2,0,11}.
    struct Case {
        const char *name;
        int elements;
        std::vector<std::vector<float>> sources; // one float per element
        std::vector<std::vector<unsigned short>> indices; // empty: direct
        std::vector<int> counts;                          // empty: every source has all elements
        std::vector<float> weights;                       // empty: as set by a new attribute
        std::vector<float> want;
    } cases[] = {
        {"a new attribute shows its first source", 3, {{1, 2, 3}, {10, 20, 30}, {5, 5, 5}}, {}, {}, {}, {1, 2, 3}},
        {"halves give the average", 3, {{2, 4, 6}, {4, 8, 10}}, {}, {}, {0.5f, 0.5f}, {3, 6, 8}},
        {"zero weights leave the destination", 3, {{2, 4, 6}, {4, 8, 10}}, {}, {}, {0, 0}, {9, 9, 9}},
        {"a missing source is skipped", 3, {{}, {4, 8, 10}}, {}, {}, {1, 2}, {8, 16, 20}},
        {"an indexed first source clears, then scatters", 4, {{1, 2}, {10, 20}}, {{3, 1}, {3, 0}}, {2, 2},
         {1, 1}, {20, 2, 0, 11}},
        {"a short direct first source leaves the rest", 4, {{1, 2}, {}}, {}, {2, 0}, {}, {1, 2, 9, 9}},
    };
    for (const Case &c : cases) {
        auto *m = new pfMorph;
        float *dst = floats(std::vector<float>(static_cast<size_t>(c.elements), 9.0f));
        std::vector<float *> srcs;
        for (const auto &s : c.sources)
            srcs.push_back(s.empty() ? nullptr : floats(s));
        std::vector<unsigned short *> idx;
        for (const auto &x : c.indices)
            idx.push_back(shorts(x));
        std::vector<int> counts = c.counts;
        // The arguments are attribute index, floats per element, element count, destination,
        // source count, sources, index lists and counts. Null index lists mean direct sources, and
        // null counts mean each source covers every element. The call returns 1 on success.
        ASSERT_EQ(m->nb_setAttr(0, 1, c.elements, dst, static_cast<int>(srcs.size()), srcs.data(),
                                idx.empty() ? nullptr : idx.data(), counts.empty() ? nullptr : counts.data()),
                  1)
            << c.name;
        if (!c.weights.empty()) {
            std::vector<float> w = c.weights;
            EXPECT_EQ(m->nb_setWeights(0, w.data()), 1);
        }
        app(m);
        EXPECT_EQ(contents(dst, c.elements), c.want) << c.name;
    }
}

// Three floats per element, with weights changed between frames; the
// children are not visited by the blending traversal.
TEST(Morph, WeightsAnimateAndChildrenAreLeftAlone)
{
    auto *m = new pfMorph;
    // Static, because a lambda with no captures is needed to convert to the traversal function
    // pointer.
    static int visited;
    void *child = pfNewGeode();
    pfNodeTravFuncs(child, PFTRAV_APP, [](pfTraverser *, void *) {
        visited++;
        return 0;
    }, nullptr);
    m->nb_addChild(static_cast<pfNode *>(child));
    float *dst = floats({0, 0, 0, 0, 0, 0});
    float *srcs[2] = {floats({1, 1, 1, 2, 2, 2}), floats({3, 3, 3, 4, 4, 4})};
    // Attribute 0 has three floats per element and two elements, so it uses six floats.
    ASSERT_EQ(m->nb_setAttr(0, 3, 2, dst, 2, srcs, nullptr, nullptr), 1);
    float *dst2 = floats({0, 0});
    float *one[2] = {floats({5, 6}), floats({7, 8})};
    ASSERT_EQ(m->nb_setAttr(1, 1, 2, dst2, 2, one, nullptr, nullptr), 1);
    visited = 0;
    // The weights are as a new attribute sets them, so the destination shows the first source
    // unchanged.
    app(m);
    EXPECT_EQ(contents(dst, 6), (std::vector<float>{1, 1, 1, 2, 2, 2}));
    float w[2] = {0, 1};
    // Index -1 applies the weights to every attribute. Attribute 1 therefore becomes its second
    // source, {7,8}.
    EXPECT_EQ(m->nb_setWeights(-1, w), 1) << "every attribute";
    app(m);
    EXPECT_EQ(contents(dst, 6), (std::vector<float>{3, 3, 3, 4, 4, 4}));
    EXPECT_EQ(contents(dst2, 2), (std::vector<float>{7, 8}));
    // The morph's application traversal does not descend into its children.
    EXPECT_EQ(visited, 0);
    float got[2] = {};
    // Returns the attribute's number of sources and fills that many weights.
    EXPECT_EQ(m->nb_getWeights(1, got), 2);
    EXPECT_EQ(got[1], 1.0f);
}

TEST(Morph, AttributesGrowAndIndicesAreChecked)
{
    auto *m = new pfMorph;
    float *src[1] = {floats({1, 2})};
    // Setting index 3 on an empty morph grows it to four records. Records 0 to 2 are left empty.
    ASSERT_EQ(m->nb_setAttr(3, 1, 2, floats({0, 0}), 1, src, nullptr, nullptr), 1);
    EXPECT_EQ(m->getNumAttrs(), 4);
    EXPECT_EQ(m->pf_getAttr(1)->numSrc, 0) << "the records between are empty";
    // The traversal runs over the empty records without failing.
    app(m);
    float *s = nullptr;
    unsigned short *x = nullptr;
    int count = -1;
    // With no index lists or counts given, the source reports a null index list and a count equal
    // to the element count, 2.
    EXPECT_EQ(m->nb_getSrc(3, 0, &s, &x, &count), 1);
    EXPECT_EQ(s, src[0]);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(count, 2);

    // The second source holds one float where two elements need two.
    float *two[2] = {floats({1, 2}), floats({1})};
    // Index 5 points past the attribute's two elements.
    unsigned short *far[1] = {shorts({0, 5})};
    // A count of 3 is more than the two elements.
    int tooMany[1] = {3};
    struct Bad {
        std::function<int()> call;
        int result;
        const char *message;
    } bad[] = {
        {[&] { return m->nb_setAttr(-1, 1, 2, floats({0, 0}), 1, src, nullptr, nullptr); }, -1,
         "pfMorphAttr() Index -1 out of bounds."},
        {[&] { return m->nb_getSrc(4, 0, &s, &x, &count); }, -1, "pfGetMorphSrc() Index 4 out of bounds."},
        {[&] { return m->nb_getSrc(3, 1, &s, &x, &count); }, -1, "pfGetMorphSrc() Source 1 out of bounds."},
        {[&] { return m->nb_getDst(7) ? 0 : -1; }, -1, "pfGetMorphDst() Index 7 out of bounds."},
        {[&] { return m->nb_getWeights(-1, nullptr); }, -1, "pfGetMorphWeights()  Index -1 out of bounds."},
        {[&] {
             float w[1] = {1};
             return m->nb_setWeights(9, w);
         },
         -1, "pfMorphWeights() Index 9 out of bounds."},
        {[&] { return m->nb_setAttr(0, 1, 2, floats({0, 0}), 1, src, far, nullptr); }, -1,
         "pfMorphAttr() Bad index list for source 0."},
        {[&] { return m->nb_setAttr(0, 1, 2, floats({0, 0}), 1, src, nullptr, tooMany); }, -1,
         "pfMorphAttr() Bad count for source 0."},
        {[&] { return m->nb_setAttr(0, 1, 2, floats({0, 0}), 2, two, nullptr, nullptr); }, -1,
         "pfMorphAttr() Bad source array for source 1."},
        {[&] { return m->nb_setAttr(0, 1, 3, floats({0, 0}), 1, src, nullptr, nullptr); }, -1,
         "pfMorphAttr() Destination too small for 1 x 3 floats."},
    };
    // Each refused call returns -1 and issues exactly one notice with the given text.
    for (const Bad &b : bad) {
        pftest::NotifyCapture cap;
        EXPECT_EQ(b.call(), b.result) << b.message;
        ASSERT_EQ(cap.count(), 1u) << b.message;
        EXPECT_EQ(cap.texts()[0], b.message);
    }
    // No sources: stored, nothing written, nothing blended.
    EXPECT_EQ(m->nb_setAttr(0, 1, 2, floats({4, 4}), 0, nullptr, nullptr, nullptr), 1);
    float w[1] = {1};
    EXPECT_EQ(m->nb_setWeights(0, w), 0);
    app(m);
}

// The copies share the attribute arrays; the sources go when the last
// holder of the attribute lets go, once.
TEST(Morph, CopiesAndDeletionRelease)
{
    auto *m = new pfMorph;
    float *dst = floats({0, 0});
    float *src[1] = {floats({1, 2})};
    // The extra references keep both arrays alive after the morph goes. Their counts taken here
    // are the baseline.
    pfMemory::ref(dst);
    pfMemory::ref(src[0]);
    const int dstAlone = pfMemory::getRef(dst), srcAlone = pfMemory::getRef(src[0]);
    ASSERT_EQ(m->nb_setAttr(0, 1, 2, dst, 1, src, nullptr, nullptr), 1);
    // The node is cleaned and handed off, so copyOf can return the other buffer's copy.
    pftest::cleanForFrame(m);
    pftest::handOff();
    auto *copy = pftest::copyOf<pfMorph>(m);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nb_getDst(0), dst);
    // dst is held once by the original and once by the copy. The source list is shared, so the
    // source is held only once.
    EXPECT_EQ(pfMemory::getRef(dst), dstAlone + 2);
    EXPECT_EQ(pfMemory::getRef(src[0]), srcAlone + 1) << "held once, by the shared source list";
    // The deletion reaches the copy at the hand-off, and the sweep releases what both held. Each
    // count must fall back exactly to its baseline, with the source released once.
    pfDelete(m);
    pftest::handOff();
    pftest::sweepAll();
    EXPECT_EQ(pfMemory::getRef(dst), dstAlone);
    EXPECT_EQ(pfMemory::getRef(src[0]), srcAlone);
}

TEST(Morph, SharesOfTheElements)
{
    // The expected shares are contiguous and together cover 0..n. 10 over 3 gives starts 0, 4, 7
    // with counts 4, 3, 3. 2 over 3 gives both elements to process 0, and empty shares starting at
    // 2.
    struct Case {
        int n, procs;
        std::vector<std::pair<int, int>> shares;
    } cases[] = {
        {10, 3, {{0, 4}, {4, 3}, {7, 3}}},
        {10, 1, {{0, 10}}},
        {2, 3, {{0, 2}, {2, 0}, {2, 0}}},
        {9, 3, {{0, 3}, {3, 3}, {6, 3}}},
    };
    for (const Case &c : cases)
        for (int p = 0; p < c.procs; p++) {
            int start = -1, count = -1;
            _pfMorphShare(c.n, c.procs, p, &start, &count);
            EXPECT_EQ(start, c.shares[static_cast<size_t>(p)].first) << c.n << "/" << c.procs << " #" << p;
            EXPECT_EQ(count, c.shares[static_cast<size_t>(p)].second) << c.n << "/" << c.procs << " #" << p;
        }
}

// Three forked processes blend one morph together, each its share, the
// first clearing an indexed destination behind a shared barrier.
TEST(Morph, ForkedProcessesBlendTogether)
{
    constexpr int n = 10, procs = 3;
    auto *m = new pfMorph;
    float *direct = floats(std::vector<float>(n, 0.0f));
    // The destination has two more elements than the ten indices reach. Its 7s show where the
    // first process clears it.
    float *scattered = floats(std::vector<float>(n + 2, 7.0f));
    std::vector<float> a, b;
    std::vector<unsigned short> rev;
    for (int i = 0; i < n; i++) {
        a.push_back(static_cast<float>(i));
        b.push_back(static_cast<float>(100 * i));
        // rev reverses the element order, so element i of the source lands at n-1-i.
        rev.push_back(static_cast<unsigned short>(n - 1 - i));
    }
    float *srcs[2] = {floats(a), floats(b)};
    ASSERT_EQ(m->nb_setAttr(0, 1, n, direct, 2, srcs, nullptr, nullptr), 1);
    float *one[1] = {floats(a)};
    unsigned short *idx[1] = {shorts(rev)};
    int count[1] = {n};
    ASSERT_EQ(m->nb_setAttr(1, 1, n + 2, scattered, 1, one, idx, count), 1);
    // Only attribute 0 gets these weights. Attribute 1 keeps the weights of a new attribute, so
    // its single source is copied as is.
    float w[2] = {1.0f, 0.5f};
    m->nb_setWeights(0, w);

    // The barrier must sit in MAP_SHARED memory with PTHREAD_PROCESS_SHARED set. Otherwise each
    // forked child would wait on its own private copy.
    auto *barrier = static_cast<pthread_barrier_t *>(
        mmap(nullptr, sizeof(pthread_barrier_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(barrier, MAP_FAILED);
    pthread_barrierattr_t attr;
    pthread_barrierattr_init(&attr);
    pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    // The barrier is sized to the number of children, so none passes it until all three arrive.
    pthread_barrier_init(barrier, &attr, procs);
    std::vector<pid_t> kids;
    for (int id = 0; id < procs; id++) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Each child blends its share of both attributes. Process 0 also clears the indexed
            // destination before the barrier.
            _pfMPMorph(m, procs, id, barrier);
            // _exit keeps the child from running the test framework's exit handlers.
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        // waitpid is retried when a signal interrupts it.
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < n; i++) {
        // The weights are 1 and 0.5, so element i is i + 0.5*100*i, which is 51*i.
        EXPECT_EQ(direct[i], static_cast<float>(i) + 50.0f * static_cast<float>(i)) << i;
        EXPECT_EQ(scattered[n - 1 - i], static_cast<float>(i)) << i;
    }
    EXPECT_EQ(scattered[n], 0.0f) << "cleared by the first member";
    EXPECT_EQ(scattered[n + 1], 0.0f);
    pthread_barrier_destroy(barrier);
    munmap(barrier, sizeof(pthread_barrier_t));
}

} // namespace
