// Framework textures: made from texture data sets with a reference on the
// toolkit texture, applied once into each window's context (drawn and read
// back), and their images released only where every window holds them.
#include <gtest/gtest.h>

#include "gldraw.h"
#include "CCallbackList.h"
#include "arenas.h"
#include "imagetest.h"
#include "kerntest.h"
#include "kshooks.h"
#include "ksloaders.h"
#include "pfpipeline.h"
#include "prmem.h"
#include "prstate.h"
#include "prtex.h"
#include "state.h"
#include "system.h"
#include "texman.h"
#include "window.h"

#include <array>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace test_texture {

namespace {

// The texture bound last, unlit and unfogged, over the whole of a square
// window `size` pixels wide.
void texturedSquare(int size)
{
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    pfEnable(PFENABLE_TEXTURE);
    pftest::drawTexturedSquare();
}

using pftest::captureStdout;

// A data set as textures see it: a framework object of the data-set class
// with its type as property 2000 and its data beside.
class FakeDataSet : public ksCommon {
public:
    FakeDataSet(const char *name, int type, void *data) : ksCommon(KS_DATASET_CLASS, nullptr), type_(type), data_(data)
    {
        setName(name);
    }
    float getProp(int token) override { return token == 2000 ? static_cast<float>(type_) : ksCommon::getProp(token); }
    ksDataSet *ds() { return static_cast<ksDataSet *>(static_cast<void *>(static_cast<ksCommon *>(this))); }
    static void *data(ksDataSet *ds)
    {
        return static_cast<FakeDataSet *>(static_cast<ksCommon *>(static_cast<void *>(ds)))->data_;
    }

private:
    int type_;
    void *data_;
};

// A system, whose post-frame list an application would give the image
// release to, with that list's length in sight (the program's own system,
// if it has one, comes back after the test).
class Owner : public ksSystem {
public:
    int numPostFrame() const { return postFrame ? postFrame->getNum() : 0; }
};

int occurrences(const std::string &out, const std::string &text)
{
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size()))
        n++;
    return n;
}

// A 2 x 2 nearest-filtered texture, bottom row red, green, top row blue,
// white (three components, rows padded to four bytes).
pfTexture *quadrantTexture(const char *name)
{
    static const uint8_t rows[2][6] = {{255, 0, 0, 0, 255, 0}, {0, 0, 255, 255, 255, 255}};
    auto *p = static_cast<uint8_t *>(pfMalloc(16, pfGetSharedArena()));
    memset(p, 0xA5, 16);
    memcpy(p, rows[0], 6);
    memcpy(p + 8, rows[1], 6);
    pfTexture *t = pfNewTex(pfGetSharedArena());
    pfTexName(t, name);
    pfTexImage(t, reinterpret_cast<uint32_t *>(p), 3, 2, 2, 1);
    pfTexFilter(t, PFTEX_MINFILTER, PFTEX_POINT);
    pfTexFilter(t, PFTEX_MAGFILTER, PFTEX_POINT);
    return t;
}

uint32_t *imageOf(pfTexture *t)
{
    uint32_t *image = nullptr;
    int comp, s, tt, r;
    pfGetTexImage(t, &image, &comp, &s, &tt, &r);
    return image;
}

// A GL window with its own toolkit graphics state, standing for the
// context of one framework window's drawing process.
class Context {
public:
    Context() : win_(256, 256)
    {
        if (!win_.ok())
            return;
        win_.makeCurrent();
        state_ = new pfState;
    }
    ~Context()
    {
        if (state_) {
            win_.makeCurrent();
            delete state_;
        }
    }
    bool ok() const { return win_.ok(); }
    const std::string &error() const { return win_.error(); }
    void use()
    {
        win_.makeCurrent();
        state_->select();
    }
    // Draws the texture bound last over the whole window.
    void drawQuad()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        texturedSquare(256);
        glFinish();
    }
    std::array<int, 3> rgb(int x, int y)
    {
        auto p = win_.pixel(x, y);
        return {p[0], p[1], p[2]};
    }

private:
    pftest::GLWindow win_;
    pfState *state_ = nullptr;
};

class Textures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The download messages are information.
        level_ = ksGetNotifyLevel();
        ksNotifyLevel(KS_NFY_INFO);
        system_ = ksCommon::gSystem;
        ASSERT_EQ(ksTexture::initClass(), 0);
        _ksTexDataSetData(FakeDataSet::data);
    }
    void TearDown() override
    {
        while (ksTexture::getNum() > 0)
            ksDelete(ksTexture::get(0));
        for (ksCommon *o : owned_)
            ksDelete(o);
        _ksTexDataSetData(nullptr);
        ksCommon::gSystem = system_;
        ksNotifyLevel(level_);
    }
    template <class T> T *own(T *obj)
    {
        owned_.push_back(obj);
        return obj;
    }
    ksWindow *window(const char *name)
    {
        ksWindow *w = own(new ksWindow);
        w->setName(name);
        return w;
    }
    // A made texture of a texture data set named `name`.
    ksTexture *madeTexture(const char *name)
    {
        pfTexture *pf = quadrantTexture(name);
        auto *ds = own(new FakeDataSet(name, 3, pf));
        ksTexture *t = _ksNewTex();
        EXPECT_EQ(_ksMakeTex(t, ds->ds()), 0);
        return t;
    }

private:
    pftest::KeepContext keep_;
    std::vector<ksCommon *> owned_;
    int level_ = 0;
    ksSystem *system_ = nullptr;
};

TEST_F(Textures, MakingTakesATextureDataSetsTextureAndName)
{
    pfTexture *pf = quadrantTexture("sky.rgb");
    ASSERT_EQ(pfGetRef(pf), 0);
    auto *sky = own(new FakeDataSet("sky.rgb", 3, pf));
    ksTexture *t = _ksNewTex();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->isMade(), 0);
    EXPECT_EQ(_ksMakeTex(t, sky->ds()), 0);
    EXPECT_EQ(t->isMade(), 1);
    EXPECT_EQ(_ksGetPfTex(t), pf);
    EXPECT_EQ(_ksFindTex("sky.rgb"), t);
    // The texture holds the toolkit texture, whatever the data set does.
    EXPECT_EQ(pfGetRef(pf), 1);

    // Geometry and empty data sets, and a texture data set that holds
    // nothing (unloaded), are refused and leave the texture as it was.
    auto *model = own(new FakeDataSet("model.flt", 1, pf));
    auto *gone = own(new FakeDataSet("gone.rgb", 3, nullptr));
    ksTexture *u = _ksNewTex();
    std::string out = captureStdout([&] {
        EXPECT_EQ(_ksMakeTex(u, model->ds()), -1);
        EXPECT_EQ(u->make(gone->ds()), -1);
        EXPECT_EQ(u->make(nullptr), -1);
    });
    EXPECT_EQ(out, "=> warn  ksMakeTex: Dataset wrong type\n"
                   "=> warn  ksMakeTex: Dataset \"gone.rgb\" holds no texture\n"
                   "=> warn  ksMakeTex: Dataset wrong type\n");
    EXPECT_EQ(u->isMade(), 0);
    EXPECT_EQ(_ksGetPfTex(u), nullptr);
    EXPECT_EQ(pfGetRef(pf), 1);

    out = captureStdout([&] { ksDelete(new ksTexture(t)); });
    EXPECT_EQ(out, "=> warn  ksTexture does not support copy\n");
    EXPECT_EQ(ksTexture::getNum(), 2);

    // Deleting the texture lets go of the toolkit texture; a reference
    // held elsewhere keeps it.
    pfRef(pf);
    ksDelete(t);
    EXPECT_EQ(pfGetRef(pf), 1);
    EXPECT_EQ(_ksFindTex("sky.rgb"), nullptr);
    pfUnrefDelete(pf);
}

TEST_F(Textures, EveryWindowDownloadsEveryMadeTextureOnceAndDrawsIt)
{
    Context a, b;
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    ksWindow *wa = window("left"), *wb = window("right");
    ASSERT_EQ(ksTexture::configureAll(), 0);
    ASSERT_EQ(madeTexture("quads.rgb")->isMade(), 1);
    ksTexture *unmade = _ksNewTex();
    unmade->setName("unmade.rgb");

    // Many frames, each window's channels calling in its own context.
    std::string out = captureStdout([&] {
        for (int frame = 0; frame < 10; frame++) {
            a.use();
            ksTexture::bindAll(wa);
            ksTexture::bindAll(wa);
            b.use();
            ksTexture::bindAll(wb);
        }
    });
    EXPECT_EQ(occurrences(out, "Downloading textures for window: \"left\""), 1) << out;
    EXPECT_EQ(occurrences(out, "Downloading textures for window: \"right\""), 1) << out;
    EXPECT_EQ(occurrences(out, "Downloading texture: \"quads.rgb\" for window \"left\""), 1) << out;
    EXPECT_EQ(occurrences(out, "Downloading texture: \"quads.rgb\" for window \"right\""), 1) << out;
    EXPECT_EQ(occurrences(out, "unmade.rgb"), 0) << out;

    // Each context has the texture defined and bound: a quad drawn with
    // nothing else applied shows its texels in the quadrants.
    for (Context *c : {&a, &b}) {
        c->use();
        c->drawQuad();
        EXPECT_EQ(c->rgb(64, 64), (std::array<int, 3>{255, 0, 0}));
        EXPECT_EQ(c->rgb(192, 64), (std::array<int, 3>{0, 255, 0}));
        EXPECT_EQ(c->rgb(64, 192), (std::array<int, 3>{0, 0, 255}));
        EXPECT_EQ(c->rgb(192, 192), (std::array<int, 3>{255, 255, 255}));
    }

    // A window made after configuration gets its record when it first
    // draws, not a notice every frame.
    ksWindow *late = window("late");
    out = captureStdout([&] {
        a.use();
        for (int frame = 0; frame < 3; frame++)
            ksTexture::bindAll(late);
    });
    EXPECT_EQ(occurrences(out, "Bad Window"), 0) << out;
    EXPECT_EQ(occurrences(out, "Downloading textures for window: \"late\""), 1) << out;
}

TEST_F(Textures, ImagesAreFreedOnceEveryWindowHoldsThem)
{
    Context a, b;
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    std::unique_ptr<Owner> sys(new Owner);
    sys->makeCallbackLists();
    ksWindow *wa = window("left"), *wb = window("right");
    ASSERT_EQ(ksTexture::configureAll(), 0);
    ksTexture *early = madeTexture("early.rgb");
    ASSERT_EQ(sys->addFunc(KS_POSTFRAME_FUNC, ksTexture::freeImages, nullptr), 0);
    ASSERT_EQ(sys->numPostFrame(), 1);

    // One window has drawn: nothing is freed and the callback stays.
    a.use();
    captureStdout([&] { ksTexture::bindAll(wa); });
    std::string out = captureStdout([&] { ksTexture::freeImages(sys.get(), nullptr); });
    EXPECT_EQ(out, "");
    EXPECT_NE(imageOf(_ksGetPfTex(early)), nullptr);
    EXPECT_EQ(sys->numPostFrame(), 1);

    // A texture made after the first window drew was never defined there.
    b.use();
    captureStdout([&] { ksTexture::bindAll(wb); });
    ksTexture *late = madeTexture("late.rgb");
    out = captureStdout([&] { ksTexture::freeImages(sys.get(), nullptr); });
    EXPECT_EQ(out, "=> info  ksFreeTexImages: Freeing all texture images\n");
    // It ran to completion once and took itself off the list.
    EXPECT_EQ(sys->numPostFrame(), 0);

    // The toolkit lets an image go at the texture's next formatting; the
    // late texture keeps its image to be defined from when first used.
    a.use();
    pfApplyTex(_ksGetPfTex(early));
    pfApplyTex(_ksGetPfTex(late));
    EXPECT_EQ(imageOf(_ksGetPfTex(early)), nullptr);
    EXPECT_NE(imageOf(_ksGetPfTex(late)), nullptr);

    // Both draw in both windows: the early one as it was defined there.
    for (Context *c : {&a, &b}) {
        c->use();
        for (ksTexture *t : {early, late}) {
            captureStdout([&] { pfApplyTex(_ksGetPfTex(t)); });
            c->drawQuad();
            EXPECT_EQ(c->rgb(192, 64), (std::array<int, 3>{0, 255, 0}));
            EXPECT_EQ(c->rgb(64, 192), (std::array<int, 3>{0, 0, 255}));
        }
    }
}

TEST_F(Textures, DrawingProcessesDownloadIntoTheirOwnWindowsAtOnce)
{
    // Two windows configured and two made later, so the drawing
    // processes add records (past the list's first capacity) while the
    // others read it.
    std::unique_ptr<Owner> sys(new Owner);
    sys->makeCallbackLists();
    std::vector<ksWindow *> wins = {window("w0"), window("w1")};
    ASSERT_EQ(ksTexture::configureAll(), 0);
    wins.push_back(window("w2"));
    wins.push_back(window("w3"));
    ksTexture *t = madeTexture("quads.rgb");
    ASSERT_EQ(sys->addFunc(KS_POSTFRAME_FUNC, ksTexture::freeImages, nullptr), 0);

    fflush(stdout);
    std::vector<pid_t> pids;
    for (ksWindow *w : wins) {
        pid_t pid = fork();
        if (pid == 0) {
            // The child's exit status says what it drew: 0 the texels.
            int status = 1;
            {
                Context c;
                if (c.ok()) {
                    c.use();
                    for (int frame = 0; frame < 5; frame++)
                        ksTexture::bindAll(w);
                    c.drawQuad();
                    status = c.rgb(64, 64) == std::array<int, 3>{255, 0, 0} &&
                                     c.rgb(192, 192) == std::array<int, 3>{255, 255, 255}
                                 ? 0
                                 : 2;
                }
            }
            fflush(stdout);
            _exit(status);
        }
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        EXPECT_EQ(pftest::waitBounded(pid, 120), 0);

    // Every window downloaded once, in its own process: the images go.
    std::string out = captureStdout([&] { ksTexture::freeImages(sys.get(), nullptr); });
    EXPECT_EQ(out, "=> info  ksFreeTexImages: Freeing all texture images\n");
    EXPECT_EQ(sys->numPostFrame(), 0);
    EXPECT_EQ(ksTexture::get(0), t);
}

// ------------------------------------------- through the system's frame

constexpr int kWindows = 2;

// Written by the drawing callbacks in the windows' draw processes, in the
// shared arena.
struct Seen {
    int draws;
    int definedBefore; // the texture was in the window's state before we applied it
    std::array<int, 3> quadrant[4];
};
Seen *seen;
pfTexture *framedTexture;

// After the system's draw: whether the window's state already holds the
// texture, then the texture drawn over the window and read back.
void readTexture(void *, void *data)
{
    Seen &s = seen[reinterpret_cast<intptr_t>(data)];
    s.definedBefore = pfIsTexFormatted(framedTexture) == 0;
    pfApplyTex(framedTexture);
    texturedSquare(64);
    glReadBuffer(GL_BACK);
    const int at[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    for (int q = 0; q < 4; q++) {
        unsigned char px[4];
        glReadPixels(at[q][0], at[q][1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        s.quadrant[q] = {px[0], px[1], px[2]};
    }
    s.draws++;
}

void texturesThroughTheFrame()
{
    _ksRegisterLoaders();
    kerntest::startFramework();
    _ksTexDataSetData(FakeDataSet::data);
    kstest::TextFile adf("system { mpmode 1; }\n"
                         "window \"left\" { winsize 0 63 0 63; wintype 1; input 0; }\n"
                         "window \"right\" { winsize 100 163 0 63; wintype 1; input 0; }\n"
                         "gfx \"textured\" { texture 1; lighting 0; fog 0; }\n"
                         "channel \"l\" { window \"left\"; }\n"
                         "channel \"r\" { window \"right\"; }\n"
                         "scene \"s\" { }\n"
                         "observer \"o\" { channel \"l\"; channel \"r\"; scene \"s\"; gfx \"textured\"; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    framedTexture = quadrantTexture("quads.rgb");
    auto *ds = new FakeDataSet("quads.rgb", 3, framedTexture);
    ksTexture *t = _ksNewTex();
    ASSERT_EQ(_ksMakeTex(t, ds->ds()), 0);
    EXPECT_EQ(_ksLayerFind(KS_LAYER_TEXTURE, "quads.rgb"), t);
    const char *chans[kWindows] = {"l", "r"};
    for (intptr_t i = 0; i < kWindows; i++)
        ksAddFunc(ksFindChan(chans[i]), KS_CHAN_POSTDRAW_FUNC, readTexture, reinterpret_cast<void *>(i));

    seen = static_cast<Seen *>(pfMalloc(kWindows * sizeof(Seen), pfGetSharedArena()));
    ASSERT_NE(seen, nullptr);
    memset(static_cast<void *>(seen), 0, kWindows * sizeof(Seen));

    ksNotifyLevel(KS_NFY_INFO);
    const std::string out = captureStdout([] {
        ksConfigSys();
        const double end = ksGetTime() + 60.0;
        while ((seen[0].draws < 3 || seen[1].draws < 3) && ksGetTime() < end) {
            ksSyncFrame();
            ksFrame();
        }
    });
    for (const char *w : {"left", "right"}) {
        SCOPED_TRACE(w);
        EXPECT_EQ(occurrences(out, std::string("Downloading textures for window: \"") + w + "\""), 1) << out;
        EXPECT_EQ(occurrences(out, std::string("Downloading texture: \"quads.rgb\" for window \"") + w + "\""), 1)
            << out;
    }
    const std::array<int, 3> want[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int i = 0; i < kWindows; i++) {
        SCOPED_TRACE(chans[i]);
        ASSERT_GE(seen[i].draws, 3);
        EXPECT_EQ(seen[i].definedBefore, 1);
        for (int q = 0; q < 4; q++)
            EXPECT_EQ(seen[i].quadrant[q], want[q]) << q;
    }
}

TEST(TexturesInTheSystem, EachWindowDownloadsThemInItsDraw)
{
    EXPECT_TRUE(pftest::inFreshProgram(texturesThroughTheFrame));
}

} // namespace

} // namespace test_texture
