// A small world for the player's aircraft, made with the data set's own
// generators: flat landable ground (class 1) at height 50, a pool of water
// (class 2) on it, a wall (class 0x100), the isectors "hotIsector" and
// "losIsector" as the game's ADF defines them, the player "Pilot" and the
// six player aircraft with their shadows and propeller effects. The
// framework runs on it in this process, in one process (so every isector
// answers in the frame it is updated), with the controller built but not
// configured; the flight model is stepped frame by frame through its
// motion callback record with explicit mouse, buttons, time and frame time.
// Used by the game's tests and the flight benchmark.
#ifndef ZARVO_FLIGHTWORLD_H
#define ZARVO_FLIGHTWORLD_H

#include "airplane.h"
#include "models_build.h"
#include "names.h"
#include "world.h"
#include "zarvo.h"

#include "dtsocket.h"
#include "isect.h"
#include "ksbase.h"
#include "ksdis.h"
#include "ksfx.h"
#include "motion.h"
#include "object.h"
#include "player.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace flightworld {

// Where things stand. The ground's height is not 0, so a height above the
// ground is never taken for the ground's height.
constexpr float kGround = 50.0f;
// The pool: x and y ranges, its surface just over the ground.
constexpr float kPoolX0 = 1000, kPoolX1 = 1400, kPoolY0 = -200, kPoolY1 = 200, kPoolZ = kGround + 0.05f;
// The wall across y = kWallY from x -50 to 50, 40 high.
constexpr float kWallY = 2000;
constexpr unsigned kWallClass = 0x100;
// A hole in the ground: nothing below it.
constexpr float kHoleX0 = 2000, kHoleX1 = 2400, kHoleY0 = 2000, kHoleY1 = 2400;
// A long clear run along +y from here.
constexpr float kRunway[6] = {-2000, -3000, kGround, 0, 0, 0};

// The six player types with their names, in the controller's table order.
struct PlaneType {
    int code;
    const char *name;
};
constexpr PlaneType kPlaneTypes[6] = {{0x11, "FokkerDCS"}, {0x31, "SkydukeDCS"}, {0x21, "AlbatrosDCS"},
                                      {0x201, "SopwithDCS"}, {0x100, "Fe2bDCS"},    {0x301, "AmericanDCS"}};

inline std::string adfText(const std::string &models, int disPort)
{
    std::string t = "system {\n    notify warn;\n    graphics 0;\n}\n\npath {\n    pathname \"" + models + "\";\n}\n\n";
    auto object = [&](const std::string &name, const char *rest) {
        t += "object \"" + name + "\" {\n    file \"" + name + ".flt\";\n    loader 0;\n" + rest + "}\n\n";
    };
    object("Ground", "    convt 2;\n    cs 0;\n    isclass 1;\n");
    object("Pool", "    convt 2;\n    cs 0;\n    isclass 2;\n");
    object("Wall", "    convt 2;\n    cs 0;\n    isclass 256;\n");
    for (int i = 0; i < 6; i++) {
        object(std::string(zdPlanes[i]) + "DCS", "    convt 1;\n    cs 1;\n");
        object(std::string(zdPlanes[i]) + "Shadow", "    convt 1;\n    cs 1;\n    isclass 0;\n");
        t += "speffx \"" + std::string(zdPlanes[i]) + "Prop\" {\n    type 5;\n    scale 1 1 1;\n}\n\n";
    }
    t += "scene \"MainScene\" {\n    object \"Ground\";\n    object \"Pool\";\n    object \"Wall\";\n}\n\n";
    // As the game's ADF has them (game/data/adf.cpp).
    t += "isector \"hotIsector\" {\n    zpr 0;\n    results " + std::to_string(zw::kAdfHotResults) +
         ";\n    minz -100;\n    maxz 1000;\n    mask 0x0000ffff;\n    scene \"MainScene\";\n}\n\n";
    t += "isector \"losIsector\" {\n    los 3000;\n    results " + std::to_string(zw::kAdfLosResults) +
         ";\n    mask 0xffffffff;\n    scene \"MainScene\";\n}\n\n";
    t += "player \"Pilot\" {\n    position 0 0 50;\n}\n\n";
    t += "ks_dis {\n    port " + std::to_string(disPort) + ";\n    exerciseid 1;\n}\n";
    return t;
}

// Writes the models and fixture.adf into `dir`. `opt` may drop parts.
inline bool write(const std::string &dir, const zdOptions &opt = zdOptions(), int disPort = 3000)
{
    using namespace zdm;
    zdSink sink(dir);
    std::vector<Model> models;
    aircraftModels(models);
    // Node names are at most 8 characters in the file.
    auto plain = [](const char *name, Faces f) {
        Model m;
        m.object = name;
        m.root = group("top", {object("body", std::move(f))});
        return m;
    };
    const double g = kGround, big = 4600;
    // The ground around the hole: four pieces.
    auto piece = [g](double x0, double y0, double x1, double y1) {
        return quad({x0, y0, g}, {x1, y0, g}, {x1, y1, g}, {x0, y1, g}, 0x3c8c3c);
    };
    Faces ground = piece(-big, -big, big, kHoleY0);
    append(ground, piece(-big, kHoleY1, big, big));
    append(ground, piece(-big, kHoleY0, kHoleX0, kHoleY1));
    append(ground, piece(kHoleX1, kHoleY0, big, kHoleY1));
    models.push_back(plain("Ground", ground));
    models.push_back(plain("Pool", quad({kPoolX0, kPoolY0, kPoolZ}, {kPoolX1, kPoolY0, kPoolZ},
                                        {kPoolX1, kPoolY1, kPoolZ}, {kPoolX0, kPoolY1, kPoolZ}, 0x2850c8)));
    models.push_back(plain("Wall", box({-50, kWallY, g}, {50, kWallY + 2, g + 40}, 0x8c8c8c)));
    for (const Model &m : models) {
        const bool wanted = m.object == "Ground" || m.object == "Pool" || m.object == "Wall" ||
                            m.object.find("DCS") != std::string::npos ||
                            m.object.find("Shadow") != std::string::npos;
        if (wanted && !writeModel(sink, m, opt))
            return false;
    }
    return sink.write("fixture.adf", adfText(dir + "/models", disPort));
}

// Per-frame values the controller hands the flight model.
struct Frame {
    float mx = 0, my = 0;
    int left = 0, middle = 0, right = 0;
};

// The framework on the fixture in `dir`, with the controller built in the
// shared arena. Once per process: the framework starts once.
inline void start(const std::string &dir)
{
    // DIS stays on the loopback network.
    DtNetSocket::broadcastOverride = inet_addr("127.255.255.255");
    DtNetSocket::setReuseAddr = 1;
    ksInitSys();
    static char arg0[] = "zarvo", arg1[] = "fixture.adf";
    static char *argv[] = {arg0, arg1, nullptr};
    void *mem = ksMalloc(sizeof(zarvo), ksGetSharedArena());
    gApp = new (mem) zarvo(2, argv);
    if (chdir(dir.c_str()) != 0 || ksDefineSys("fixture.adf") != 0)
        abort();
    ksProp(ksGetSys(), KS_SYS_MPMODE, 0.0f);
    ksProp(ksGetDIS(), KSDIS_STATE, 0.0f);
    ksConfigSys();
    // What postConfig and the time hook would have set.
    gApp->mainScene = ksFindScene("MainScene");
    gApp->soundFlag = 0;
    gApp->selection.level = 1;
    gApp->frameTime = 1.0f / 30.0f;
    gApp->timeScale = gApp->frameTime * 90.0f;
    gApp->now = 0;
}

// The controller's time values for a frame rate, as its time hook sets them.
inline void frameRate(float fps)
{
    gApp->frameTime = 1.0f / fps;
    gApp->timeScale = gApp->frameTime * 60.0f * 1.5f;
}

// One flight-model frame at the controller's frame time: the time moves
// on, then the motion callback with the mouse and buttons.
inline void step(ksAirPlane *plane, const Frame &f = Frame())
{
    gApp->now += gApp->frameTime;
    s_ksMotionCallbackStruct cb = {};
    cb.reason = KSMOT_UPDATE;
    cb.mx = f.mx;
    cb.my = f.my;
    cb.lbut = f.left;
    cb.mbut = f.middle;
    cb.rbut = f.right;
    cb.time = gApp->now;
    cb.motion = plane->motion;
    cb.userData = plane;
    ksAirPlane::motionModelCb(&cb);
}

// A new aircraft of `code` at `at` (x, y, z, heading, pitch, roll), in the
// shared arena like the controller's; the previous one is deleted.
inline ksAirPlane *newPlane(int code, const float *at = kRunway, int dis = 0)
{
    if (ksAirPlane *old = gUserPlane) {
        old->~ksAirPlane();
        ksFree(old);
    }
    float pos[6];
    memcpy(pos, at, sizeof pos);
    void *mem = ksMalloc(sizeof(ksAirPlane), ksGetSharedArena());
    gUserPlane = new (mem) ksAirPlane(dis, code, pos);
    return gUserPlane;
}

} // namespace flightworld

#endif
