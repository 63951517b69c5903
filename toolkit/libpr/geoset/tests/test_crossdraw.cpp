// Drawing what another process recorded: display lists filled by one
// process and played by a forked one that opened its own X connection, GLX
// context and pfState; and compiled sets whose id was given back and handed
// out again while a pfState that did not see the deletion still remembers it.
#include "geoset.h"

#include "arenas.h"
#include "dlist.h"
#include "geostate.h"
#include "pftest.h"
#include "prgstate.h"
#include "prlight.h"
#include "prxform.h"
#include "state.h"
#include "stateglob.h"

#include <GL/gl.h>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace test_crossdraw {

namespace {

constexpr int kSize = 64;
using RGB = std::array<int, 3>;

const RGB kBlack = {0, 0, 0};
const RGB kRed = {255, 0, 0};
const RGB kGreen = {0, 255, 0};
const RGB kBlue = {0, 0, 255};

// A forked child with a pipe each way. The parent steps the child along
// with one byte per step and the child answers each with one byte; the
// child's exit status is its verdict (the number of failed checks).
class Child {
public:
    explicit Child(const std::function<int(Child &)> &body)
    {
        if (pipe(down_) != 0 || pipe(up_) != 0)
            return;
        fflush(stdout);
        fflush(stderr);
        pid_ = fork();
        if (pid_ == 0) {
            close(down_[1]);
            close(up_[0]);
            const int failures = body(*this);
            fflush(stderr);
            _exit(failures > 100 ? 100 : failures);
        }
        close(down_[0]);
        close(up_[1]);
    }
    ~Child() { finish(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return pid_ > 0; }
    // Parent side.
    void toChild(char c) { (void)!write(down_[1], &c, 1); }
    char fromChild() { return readByte(up_[0]); }
    // The exit status; closing the pipes first lets a child that waits for
    // a step that will not come end.
    int finish()
    {
        if (pid_ > 0) {
            close(down_[1]);
            close(up_[0]);
            int status = 0;
            while (waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
            }
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
        }
        return status_;
    }
    // Child side.
    char fromParent() { return readByte(down_[0]); }
    void toParent(char c) { (void)!write(up_[1], &c, 1); }

private:
    static char readByte(int fd)
    {
        char c = 0;
        ssize_t n;
        while ((n = read(fd, &c, 1)) == -1 && errno == EINTR) {
        }
        return n == 1 ? c : 0;
    }
    int down_[2] = {-1, -1};
    int up_[2] = {-1, -1};
    pid_t pid_ = -1;
    int status_ = -1;
};

// Pixel checks in a process where gtest's assertions would not be seen.
struct Checks {
    pftest::GLWindow *win;
    int failures = 0;
    void pixel(int x, int y, const RGB &want, const char *what)
    {
        const auto p = win->pixel(x, y);
        for (int k = 0; k < 3; k++)
            if (std::abs(p[k] - want[k]) > 3) {
                fprintf(stderr, "%s: pixel (%d, %d) is (%d, %d, %d), want (%d, %d, %d)\n", what, x, y, p[0], p[1],
                        p[2], want[0], want[1], want[2]);
                failures++;
                return;
            }
    }
};

// The drawing side's start: a window of its own, a pfState of its own, and
// window coordinates as GL units.
void startDrawing()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void clear()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// A square of two triangles from (x, y) to (x + 24, y + 24) with one colour
// and one normal facing the viewer, its arrays beside it in `arena`.
pfGeoSet *square(void *arena, float x, float y, const RGB &rgb)
{
    auto *v = static_cast<float *>(pfMemory::malloc(18 * sizeof(float), arena));
    const float xs[6] = {x, x + 24, x + 24, x, x + 24, x}, ys[6] = {y, y, y + 24, y, y + 24, y + 24};
    for (int i = 0; i < 6; i++) {
        v[3 * i] = xs[i];
        v[3 * i + 1] = ys[i];
        v[3 * i + 2] = 0;
    }
    auto *c = static_cast<float *>(pfMemory::malloc(4 * sizeof(float), arena));
    for (int k = 0; k < 3; k++)
        c[k] = static_cast<float>(rgb[k]) / 255.0f;
    c[3] = 1;
    auto *n = static_cast<float *>(pfMemory::malloc(3 * sizeof(float), arena));
    n[0] = 0;
    n[1] = 0;
    n[2] = 1;
    pfGeoSet *g = pfNewGSet(arena);
    g->setPrimType(PFGS_TRIS);
    g->setNumPrims(2);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    g->setAttr(PFGS_COLOR4, PFGS_OVERALL, c, nullptr);
    g->setAttr(PFGS_NORMAL3, PFGS_OVERALL, n, nullptr);
    return g;
}

pfGeoSet *compiledSquare(void *arena, float x, float y, const RGB &rgb)
{
    pfGeoSet *g = square(arena, x, y, rgb);
    g->setDrawMode(PFGS_DRAW_COMPILED, 1);
    return g;
}

// The application process makes everything in the shared arena and records
// the lists; the drawing process plays them. The flat list: a lit square
// (blue, but lit by a white light on an orange material, so it shows
// orange) moved right by a recorded transform, and an unlit green square.
// The ring, one frame at a time: compiled red square A on the left; then,
// after A was deleted, compiled green square B on the right, which takes
// A's id.
TEST(CrossProcessDraw, ListsRecordedHerePlayInAChildWithItsOwnContext)
{
    void *arena = pfGetSharedArena();
    ASSERT_NE(arena, nullptr);

    pfLight *light = pfNewLight(arena);
    pfLightPos(light, 0, 0, 1, 0);
    pfLightColor(light, PFLT_DIFFUSE, 1, 1, 1);
    pfLightColor(light, PFLT_AMBIENT, 0, 0, 0);
    pfLightModel *lm = pfNewLModel(arena);
    pfLModelAmbient(lm, 0, 0, 0);
    pfMaterial *orange = pfNewMtl(arena);
    pfMtlColorMode(orange, PFMTL_BOTH, 0);
    pfMtlColor(orange, PFMTL_AMBIENT, 0, 0, 0);
    pfMtlColor(orange, PFMTL_DIFFUSE, 1, 0.5f, 0);
    pfLight *lights[PF_MAX_LIGHTS] = {light};

    pfGeoState *lit = pfNewGState(arena);
    lit->setMode(PFSTATE_ENLIGHTING, 1);
    lit->setAttr(PFSTATE_LIGHTS, lights);
    lit->setAttr(PFSTATE_LIGHTMODEL, lm);
    lit->setAttr(PFSTATE_FRONTMTL, orange);
    pfGeoState *plain = pfNewGState(arena);
    plain->setMode(PFSTATE_ENLIGHTING, 0);
    plain->setMode(PFSTATE_CULLFACE, 0);

    pfGeoSet *litSet = square(arena, 4, 4, kBlue);
    litSet->setGState(lit);
    pfGeoSet *greenSet = square(arena, 4, 36, kGreen);
    greenSet->setGState(plain);
    pfGeoSet *a = compiledSquare(arena, 4, 4, kRed);
    a->setGState(plain);

    auto *flat = new (arena) pfDispList(PFDL_FLAT, 256);
    auto *ring = new (arena) pfDispList(PFDL_RING, 256);
    const RGB orangeLit = {255, 128, 0};

    Child child([&](Child &parent) {
        pftest::GLWindow win(kSize, kSize);
        if (!win.ok()) {
            fprintf(stderr, "%s\n", win.error().c_str());
            return 100;
        }
        pfState *state = new (nullptr) pfState;
        startDrawing();
        Checks check{&win};

        if (parent.fromParent() != 'F')
            return 100;
        clear();
        flat->draw();
        check.pixel(52, 16, orangeLit, "lit square moved right");
        check.pixel(16, 16, kBlack, "lit square's own place");
        check.pixel(16, 48, kGreen, "unlit square");
        parent.toParent('f');

        for (const char *frame : {"A", "B"}) {
            if (parent.fromParent() != 'R')
                return 100;
            clear();
            if (ring->draw() != PFDL_END_OF_FRAME) {
                fprintf(stderr, "ring frame %s did not end with its frame\n", frame);
                check.failures++;
            }
            if (frame[0] == 'A') {
                check.pixel(16, 16, kRed, "A");
                check.pixel(48, 16, kBlack, "right of A");
            } else {
                check.pixel(48, 16, kGreen, "B");
                check.pixel(16, 16, kBlack, "A's old place");
            }
            parent.toParent(frame[0]);
        }
        glFinish();
        delete state;
        return check.failures;
    });
    ASSERT_TRUE(child.started());

    // Recorded after the fork: the child sees it through the shared arena.
    flat->open();
    pfPushMatrix();
    pfTranslate(32, 0, 0);
    pfDrawGSet(litSet);
    pfPopMatrix();
    pfDrawGSet(greenSet);
    pfDispList::close();
    child.toChild('F');
    EXPECT_EQ(child.fromChild(), 'f');

    ring->open();
    pfDrawGSet(a);
    pfDispList::addCmd(PFDL_END_OF_FRAME);
    pfDispList::close();
    child.toChild('R');
    EXPECT_EQ(child.fromChild(), 'A');

    // The child has compiled A under its id. A goes, and B takes the id.
    const int32_t id = a->glListId;
    pfMemory::checkDelete(a);
    pfGeoSet *b = compiledSquare(arena, 36, 4, kGreen);
    b->setGState(plain);
    EXPECT_EQ(b->glListId, id);
    ring->open();
    pfDrawGSet(b);
    pfDispList::addCmd(PFDL_END_OF_FRAME);
    pfDispList::close();
    child.toChild('R');
    EXPECT_EQ(child.fromChild(), 'B');
    EXPECT_EQ(child.finish(), 0);

    for (pfMemory *m : std::initializer_list<pfMemory *>{flat, ring, b, litSet, greenSet, lit, plain, orange, lm,
                                                        light})
        pfMemory::checkDelete(m);
}

// The same within one process: two pfStates draw a compiled set, it is
// deleted while one of them is current, and the set that takes its id must
// be compiled afresh in the other as well.
TEST(CrossProcessDraw, ARecycledIdIsCompiledAfreshInEveryPfState)
{
    int status = pftest::runInChild([] {
        pftest::GLWindow win(kSize, kSize);
        if (!win.ok())
            _exit(100);
        pfState *first = new (nullptr) pfState;
        pfState *second = new (nullptr) pfState;
        startDrawing();
        Checks check{&win};

        pfGeoSet *a = compiledSquare(nullptr, 4, 4, kRed);
        for (pfState *s : {first, second}) {
            s->select();
            clear();
            pfDrawGSet(a);
            check.pixel(16, 16, kRed, "A");
        }
        first->select();
        const int32_t id = a->glListId;
        pfMemory::checkDelete(a);
        pfGeoSet *b = compiledSquare(nullptr, 36, 4, kGreen);
        if (b->glListId != id) {
            fprintf(stderr, "B took id %d, not A's %d\n", b->glListId, id);
            check.failures++;
        }
        for (pfState *s : {second, first}) {
            s->select();
            clear();
            pfDrawGSet(b);
            check.pixel(48, 16, kGreen, s == first ? "B in the first pfState" : "B in the second pfState");
            check.pixel(16, 16, kBlack, "A's old place");
        }
        glFinish();
        pfMemory::checkDelete(b);
        delete second;
        delete first;
        _exit(check.failures);
    });
    EXPECT_EQ(status, 0);
}

} // namespace

} // namespace test_crossdraw
