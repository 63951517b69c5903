// One frame of the framework's audio module beside the sound-client frame
// it feeds, with 1,000 sounds on the parts of 250 moving objects. Goal: the
// module's share at most half the sound client's.
#include "audclasses.h"
#include "benchreport.h"
#include "classdef.h"
#include "faketnd.h"
#include "fltwrite.h"
#include "ksentities.h"
#include "texman.h"
#include "tmpdir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kObjects = 250;
constexpr int kPartsPerObject = 4;
const char *const kParts[kPartsPerObject] = {"nose", "tail", "wingl", "wingr"};

// The framework's clock reads fakeNow through the time hook set in setUp, so time advances only
// when moveObjects steps frameTime.
double fakeNow;
double frameTime;
// objects[j] is the object named "p" plus j; scratch is one position reused by every ksPos and
// ksGetWCSPos call.
std::vector<ksObject *> objects;
ksPosition *scratch;

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool setUp(tndtest::FakeTnd &fake)
{
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards dir names the directory it
    // created.
    std::string dir = std::string(plTmpDir()) + "/audio_bench.XXXXXX";
    if (!mkdtemp(&dir[0]))
        return false;
    fltw::Writer w;
    // The model is a header, a "hull" group and, under it, one group per name in kParts, each
    // holding an object "body"; partSoundMap refers to these group names.
    w.header().push().group("hull").push();
    for (const char *p : kParts)
        w.group(p).push().object("body").pop();
    w.pop().pop();
    if (!w.save(dir + "/m.flt"))
        return false;
    std::string adf = "system { audioEnabled 1; }\n"
                      "tnEngine e { index on; indexValue 0; tndhost \"" +
                      fake.address() +
                      "\"; }\n"
                      "tnChannel c { model 1; voices 32; engine e; }\n"
                      "observer o { scene sc; tnChannel c; modelflags 40; }\n";
    std::string scene = "scene sc {";
    // Sound i goes on part i % 4 of object i / 4, so object 2's "tail" carries sound s9.
    for (int i = 0; i < kObjects * kPartsPerObject; i++) {
        adf += "tnSound s" + std::to_string(i) + " { wave w; spl 90; }\n";
        scene += "\n    sound s" + std::to_string(i) + ";";
    }
    adf += scene + "\n}\n";
    for (int j = 0; j < kObjects; j++) {
        adf += "object p" + std::to_string(j) + " { file \"m.flt\"; loader 0; parts 1; cs 1;";
        for (int k = 0; k < kPartsPerObject; k++)
            adf += std::string("\n    partSoundMap ") + kParts[k] + " 1 s" + std::to_string(j * kPartsPerObject + k) + ";";
        adf += " }\n";
    }
    const std::string path = dir + "/bench.adf";
    if (FILE *f = fopen(path.c_str(), "w")) {
        fputs(adf.c_str(), f);
        fclose(f);
    } else {
        return false;
    }
    // The definition file is read only once the minimal system and audio are initialised, and the
    // wave "w" it names is looked up after it.
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_WARN);
    if (ksInitAudio() != 0)
        return false;
    ksFilePath(dir.c_str());
    if (ksDefineSys(path.c_str()) != 0)
        return false;
    void *wave = tnFindWav("w");
    tnProp(wave, 5, 44100.0f);
    tnProp(wave, 1, 44100.0f);
    tnProp(wave, 4, 1.0f);
    _ksConfigMinSys();
    ksClassDef::callConfigs();
    // From here on the run time follows fakeNow instead of the steady clock.
    _ksTimeHook([] { return fakeNow; });
    _ksResetTimer();
    for (int j = 0; j < kObjects; j++)
        objects.push_back(ksFindObj(("p" + std::to_string(j)).c_str()));
    for (int i = 0; i < kObjects * kPartsPerObject; i++)
        ksTriggerSnd(tnFindSnd(("s" + std::to_string(i)).c_str()));
    scratch = ksNewPos();
    // The temporary directory is removed before any benchmark runs.
    system(("rm -rf '" + dir + "'").c_str());
    // Set-up succeeds only when the module holds one part binding per sound, 1,000 here.
    return audPart::parts && audPart::parts->getNum() == kObjects * kPartsPerObject;
}

// Every object a step further on its circle.
void moveObjects()
{
    // Each call is one 60 Hz frame. Object j sits 0.1 rad ahead of object j-1 on a circle of
    // radius 100 at height 10; for j=10 at frameTime 1/60, a≈1.0167, giving x≈52.6 and y≈85.0,
    // with the heading a*57.3 in degrees.
    frameTime += 1.0 / 60;
    fakeNow = frameTime;
    for (int j = 0; j < kObjects; j++) {
        const double a = frameTime + j * 0.1;
        ksPosVec(scratch, static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a)), 10,
                 static_cast<float>(a * 57.3), 0, 0);
        ksPos(objects[static_cast<size_t>(j)], scratch);
    }
}

void moduleShare()
{
    audSound::updateSoundsIfNeeded();
    audPart::updateDirtyPartPositions();
}

void soundClientShare()
{
    tnSyncFrame();
    tnFrame(_ksGetRunTime());
}

// Only moduleShare is timed. Moving the objects and the client's frame run untimed, so each
// iteration still goes through a whole frame.
void BM_ModuleFrame(benchmark::State &state)
{
    for (auto _ : state) {
        moveObjects();
        const double t0 = seconds();
        moduleShare();
        state.SetIterationTime(seconds() - t0);
        soundClientShare();
    }
    state.SetItemsProcessed(state.iterations());
}

// Only the client's frame is timed, after moduleShare has run for the same frame, so its work
// matches BM_ModuleFrame's.
void BM_SoundClientFrame(benchmark::State &state)
{
    for (auto _ : state) {
        moveObjects();
        moduleShare();
        const double t0 = seconds();
        soundClientShare();
        state.SetIterationTime(seconds() - t0);
    }
    state.SetItemsProcessed(state.iterations());
}
// The world positions alone: one ksGetWCSPos for each of the 1,000 part
// bindings' parts, the objects moved before each round (untimed).
void BM_PartWorldPositions(benchmark::State &state)
{
    std::vector<void *> parts;
    // The entities are gathered once, untimed, so the loop times only the position lookups.
    for (int i = 0; i < audPart::parts->getNum(); i++)
        parts.push_back(static_cast<audPart *>((*audPart::parts)[i])->entity);
    for (auto _ : state) {
        moveObjects();
        const double t0 = seconds();
        for (void *p : parts)
            ksGetWCSPos(p, scratch);
        state.SetIterationTime(seconds() - t0);
    }
    // Items are single lookups, so the figure per item is one part's world position.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(parts.size()));
}
} // namespace

// With manual time, the reported times cover only the spans passed to SetIterationTime.
BENCHMARK(BM_PartWorldPositions)->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModuleFrame)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundClientFrame)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // setUp writes this object's address into the engine's tndhost line.
    tndtest::FakeTnd fake;
    fake.setLogging(false);
    if (!setUp(fake)) {
        fprintf(stderr, "audio_bench: the program could not be set up\n");
        return 1;
    }
    printf("audio_bench: %d sounds on the parts of %d moving objects; goal: module share <= 0.5 of the sound "
           "client's frame\n",
           kObjects * kPartsPerObject, kObjects);
    fflush(stdout);
    // The summary's ratio is the module's time over the sound client's, to be compared with the
    // goal of 0.5.
    const int r = pfbench::run(argc, argv, {{"audio frame: module / sound client", "BM_ModuleFrame",
                                             "BM_SoundClientFrame"}});
    tnExit();
    return r;
}
