// Helpers the graphics-state tests share: a GL window with a pfState of its
// own, and guards that put process-wide settings back after a test.
#ifndef PF_STATETEST_H
#define PF_STATETEST_H

#include "dlist.h"
#include "gfxtype.h"
#include "pftest.h"
#include "prstate.h"
#include "stateglob.h"

#include <gtest/gtest.h>
#include <memory>

namespace pftest {

// A size x size GL window and a pfState of its own, current for the test.
// Tear-down closes any list left open, then lets the test free what it made
// (releaseOwned) while its pfState still exists, then drops both.
class GLStateTest : public ::testing::Test {
protected:
    explicit GLStateTest(int size = 32) : size_(size) {}
    void SetUp() override
    {
        win = std::make_unique<GLWindow>(size_, size_);
        ASSERT_TRUE(win->ok()) << win->error();
        state = new pfState;
    }
    void TearDown() override
    {
        pfDispList::close();
        releaseOwned();
        delete state;
        win.reset();
    }
    virtual void releaseOwned() {}
    // Both matrices at identity, the model-view one current.
    static void identityMatrices()
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    std::unique_ptr<GLWindow> win;
    pfState *state = nullptr;

private:
    int size_;
};

// Puts the state hook table back as the test found it.
struct HookGuard {
    _pfStateHooks saved = _pfStateHook;
    ~HookGuard() { _pfStateHook = saved; }
};

// Forces the graphics type for the scope and puts the detected one back.
class GfxTypeAs {
public:
    explicit GfxTypeAs(int mask) : saved_(_pfGetGfxType()) { pfGfxType(mask); }
    ~GfxTypeAs() { pfGfxType(saved_); }

private:
    int saved_;
};

} // namespace pftest

#endif
