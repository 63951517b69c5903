// An environment with one channel and an observer, for the tests of what
// the environment's update does to the channel's fog as the eye moves: the
// visibility colour blue, the channel fog from 1 to 5000.
#ifndef KS_ENVCHAN_H
#define KS_ENVCHAN_H

#include "channel.h"
#include "ksenv.h"
#include "observ.h"

namespace envtest {

struct ChanScene {
    ChanScene()
    {
        env = ksNewEnv();
        ksEnvColor(env, KSENV_VIS, 0.0f, 0.0f, 1.0f);
        env->setProp(KSENV_NEAR, 1.0f);
        env->setProp(KSENV_FAR, 5000.0f);
        chan = ksNewChan();
        obs = ksNewObserv();
    }
    ~ChanScene()
    {
        ksDelete(obs);
        ksDelete(env);
        ksDelete(chan);
    }
    ChanScene(const ChanScene &) = delete;
    ChanScene &operator=(const ChanScene &) = delete;
    // Joins the channel to the environment, once the derived scene has set
    // what the joining reads.
    void join()
    {
        env->add(chan);
        fog = env->getChanFog(chan);
    }
    // Runs the frame's update with the eye at (x, y, z).
    void eyeAt(float x, float y, float z)
    {
        obs->setPos(x, y, z);
        env->appUpdate(chan, obs);
    }
    ksEnv *env;
    ksChannel *chan;
    ksObserver *obs;
    ksFog *fog = nullptr;
};

} // namespace envtest

#endif
