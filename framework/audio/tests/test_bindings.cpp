// Entity bindings and OpenFlight sound records in one program like the
// game's: an OpenFlight object with two parts of one name and sound
// records, ADF sounds on the object, a part sound map, an observer and an
// environment, against the fake server.
#include "audtest.h"

#include "fltwrite.h"
#include "tndtest.h"
#include "texman.h"
#include "tnsound.h"

#include <sstream>

using namespace audtest;

namespace {

std::string objectPosition(s_tnSound *s)
{
    ksPosition *p = ksNewPos();
    tnGetPos(s, p);
    float x, y, z, h, pi, r;
    ksGetPosVec(p, &x, &y, &z, &h, &pi, &r);
    ksDelPos(p);
    char buf[96];
    snprintf(buf, sizeof buf, "%g %g %g", x, y, z);
    return buf;
}

// The model: "base" holding two groups "gun" (each with an object), and,
// after the second gun, two sound records: "shot" of palette index 7 and
// "stray" of an index the palette lacks.
void writeModel(const std::string &dir)
{
    fltw::Writer w;
    fltw::Writer::Sound shot;
    shot.pos[0] = 1;
    shot.pos[1] = 2;
    shot.pos[2] = 3;
    shot.spl = 85;
    shot.pitchBend = 1.5f;
    shot.flags = 0x80000000u | 0x20000000u;
    w.header().soundPalette({{3, "idle.aiff"}, {7, "shot.aiff"}});
    w.push().group("base").push();
    w.group("gun").push().object("left").pop();
    w.group("gun").push().object("right").pop();
    w.sound("shot", 7, shot).sound("stray", 99, fltw::Writer::Sound());
    w.pop().pop();
    ASSERT_TRUE(w.save(dir + "/m.flt"));
}

std::string gameAdf(const FakeTnd &fake)
{
    return "system { audioEnabled 1; }\n" + listener(fake, "sound engine; sound gunfire; object plane;") +
           "tnSound engine { wave w; spl 90; }\n"
           "tnSound gunfire { wave w; spl 90; }\n"
           "tnSound amb { wave w; }\n"
           "object plane { file \"m.flt\"; loader 0; parts 1; cs 1; sound engine;"
           " partSoundMap gun 2 gunfire; enableFltSounds 1; }\n"
           "object box { file \"m.flt\"; loader 0; sound engine; sound engine; sound nosuch; }\n"
           "observer deaf { audioEnabled 0; }\n"
           "env quiet { sound amb; }\n";
}

void bindingsInAGame()
{
    pftest::TempDir dir;
    writeModel(dir.path());
    FakeTnd fake;
    startProgram(gameAdf(fake));
    setWave("w", 10.0, true);
    ksFilePath(dir.path().c_str());
    std::string out = kstest::captureStdout([] { configure(); });
    // Both objects of the model's data set get their own sounds.
    EXPECT_EQ(occurrences(out, "KSAUDIO: Cannot find palette data with sound name!"), 2) << out;
    ksObject *plane = ksFindObj("plane");
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(ksGetObjPfNode(plane), nullptr) << out;
    s_tnSound *engine = tnFindSnd("engine"), *gunfire = tnFindSnd("gunfire");

    // Two "sound" lines of one name attach it twice; a name without a
    // sound is dropped.
    ksObject *box = ksFindObj("box");
    EXPECT_EQ(ksGetNumSnds(box), 2);

    // The part sound map takes the second part of that name.
    ksPart *gun1 = ksFindPartOccurance(plane, "gun", 1), *gun2 = ksFindPartOccurance(plane, "gun", 2);
    ASSERT_TRUE(gun1 && gun2 && gun1 != gun2);
    EXPECT_EQ(ksGetNumSnds(gun1), 0);
    ASSERT_GE(ksGetNumSnds(gun2), 1);
    EXPECT_EQ(ksGetSnd(gun2, 0), gunfire);

    // The OpenFlight record became a sound on the part it stands under:
    // its wave is named after the palette's file, at the record's place,
    // with its level and pitch bend.
    // Flight sounds are attached from the last made to the first: the
    // record without a palette entry still made its (nameless) sound.
    ASSERT_EQ(ksGetNumSnds(gun2), 3) << out;
    s_tnSound *stray = ksGetSnd(gun2, 1), *shot = ksGetSnd(gun2, 2);
    char name[KS_NAME_SIZE] = "?";
    tnGetName(stray, name);
    EXPECT_STREQ(name, "");
    tnGetName(shot, name);
    EXPECT_STREQ(name, "shot");
    char wave[KS_NAME_SIZE] = "";
    tnGetName(tnGetSndWave(shot), wave);
    EXPECT_STREQ(wave, "shot.aiff");
    EXPECT_FLOAT_EQ(tnGetProp(shot, TN_SND_SPL), 85.0f);
    EXPECT_FLOAT_EQ(tnGetProp(shot, TN_SND_PBEND), 1.5f);
    EXPECT_EQ(tnGetProp(shot, TN_SND_DOPPLER), 1.0f);
    EXPECT_EQ(tnGetProp(shot, TN_SND_DELAY), 1.0f);
    EXPECT_EQ(tnGetProp(shot, TN_SND_ABSORPTION), 0.0f);
    EXPECT_EQ(audSound::findSound(shot)->trig.mode, 0); // enabled, not triggered
    // ... and joined the sound scene named as the object's scene.
    s_tnScene *sc = tnFindScene("sc");
    bool inScene = false;
    for (int i = 0; i < tnGetSceneNumSnd(sc); i++)
        inScene |= tnGetSceneSnd(sc, i) == shot;
    EXPECT_TRUE(inScene);

    // The other object's copy is made but not bound (its binding does not
    // enable flight sounds).
    int atRecord = 0;
    for (int i = 0; i < tnGetNumSnd(); i++) {
        char n[KS_NAME_SIZE] = "";
        tnGetName(tnGetSnd(i), n);
        if (std::string(n) == "shot" && tnGetSnd(i) != shot) {
            atRecord++;
            EXPECT_EQ(audSound::findSound(tnGetSnd(i)), nullptr);
        }
    }
    EXPECT_EQ(atRecord, 1);

    // An observer switched off in the ADF switches its sound observer off;
    // an environment no observer hears has its sounds disabled.
    EXPECT_EQ(tnGetProp(tnFindObs("deaf"), 0), 0.0f);
    EXPECT_EQ(ksGetObservAudioState(ksFindObserv("deaf")), 0);
    EXPECT_EQ(tnGetProp(tnFindSnd("amb"), TN_SND_ENABLED), 0.0f);

    // The sound on the object follows it in the server's position packets,
    // and the mapped part is brought along once, at the next frame.
    ksTriggerSnd(engine);
    Frames frames(fake);
    ksPosition *p = ksNewPos();
    auto moveTo = [&](float x, float y) {
        ksPosVec(p, x, y, 0, 0, 0, 0);
        ksPos(plane, p);
    };
    auto positionPacket = [](const std::vector<Bytes> &packets) {
        for (const Bytes &b : packets)
            if (b[0] == OP_POSITION && b.size() >= 13)
                return std::array<float, 3>{plGetBEFloat(&b[1]), plGetBEFloat(&b[5]), plGetBEFloat(&b[9])};
        return std::array<float, 3>{0, 0, 0};
    };
    moveTo(10, 0);
    EXPECT_EQ(objectPosition(engine), "10 0 0");
    audPart *mapped = audPart::findPart(gun2);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->dirty, 1);
    std::array<float, 3> at = positionPacket(frames.at(1.0));
    EXPECT_GT(at[0], 0.5f);
    EXPECT_EQ(mapped->dirty, 0);
    ksPosition *wcs = ksNewPos();
    ksGetWCSPos(gun2, wcs);
    float x, y, z, h, pi, r;
    ksGetPosVec(wcs, &x, &y, &z, &h, &pi, &r);
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_EQ(objectPosition(gunfire), objectPosition(shot));
    moveTo(-10, 0);
    at = positionPacket(frames.at(1.1));
    EXPECT_LT(at[0], -0.5f);
    moveTo(0, 10);
    at = positionPacket(frames.at(1.2));
    EXPECT_GT(at[1], 0.5f);
}

void deletingTheEntityReleasesItsSounds()
{
    pftest::TempDir dir;
    writeModel(dir.path());
    FakeTnd fake;
    startProgram("system { audioEnabled 1; }\n" + listener(fake, "sound a; sound b;") +
                 "tnSound a { wave w; spl 90; position 0 10 0 0 0 0; }\n"
                 "tnSound b { wave w; spl 90; position 0 20 0 0 0 0; }\n"
                 "object box { file \"m.flt\"; loader 0; sound a; sound b; }\n");
    setWave("w", 10.0, true);
    ksFilePath(dir.path().c_str());
    std::string out = kstest::captureStdout([] { configure(); });
    ksObject *box = ksFindObj("box");
    ASSERT_NE(box, nullptr) << out;
    s_tnSound *a = tnFindSnd("a"), *b = tnFindSnd("b");
    ASSERT_EQ(ksGetNumSnds(box), 2) << out;
    ksTriggerSnd(a);
    ksTriggerSnd(b);
    Frames frames(fake);
    EXPECT_EQ(Frames::count(frames.at(1.0), OP_TRIGGER), 2);
    const int bindings = gAudio->bindings->getNum();
    ksDelete(box);
    EXPECT_EQ(gAudio->bindings->getNum(), bindings - 1);
    EXPECT_EQ(audSound::findSound(a)->startTime, -1.0);
    EXPECT_EQ(tnGetProp(a, TN_SND_ACTIVE), 0.0f);
    EXPECT_EQ(tnGetProp(b, TN_SND_ACTIVE), 0.0f);
    EXPECT_EQ(Frames::count(frames.at(1.1), OP_RELEASE), 2);

    // A disabled binding no longer moves its sounds.
    ksObject *other = ksNewObj();
    ksProp(other, KSOBJ_CS, KSOBJ_DYNAMIC);
    ksAddSnd(other, a);
    ksPosition *p = ksNewPos();
    ksPosVec(p, 5, 0, 0, 0, 0, 0);
    ksPos(other, p);
    EXPECT_EQ(objectPosition(a), "5 0 0");
    gAudio->bindingOf(other)->setEnabled(0);
    ksPosVec(p, 7, 0, 0, 0, 0, 0);
    ksPos(other, p);
    EXPECT_EQ(objectPosition(a), "5 0 0");
}

// A sound made while the program runs (a copy for a game's aircraft)
// gets a binding; deleting the sound takes the binding with it, and the
// entity that played it lets it go. Before, every deleted sound left its
// binding in the shared arena.
void deletingASoundTakesItsBinding()
{
    pftest::TempDir dir;
    writeModel(dir.path());
    FakeTnd fake;
    startProgram("system { audioEnabled 1; }\n" + listener(fake, "sound a;") +
                 "tnSound a { wave w; spl 90; }\n"
                 "object box { file \"m.flt\"; loader 0; sound a; }\n");
    setWave("w", 10.0, true);
    ksFilePath(dir.path().c_str());
    std::string out = kstest::captureStdout([] { configure(); });
    ksObject *box = ksFindObj("box");
    ASSERT_NE(box, nullptr) << out;
    const int bindings = gAudio->bindings->getNum();
    const int active = audSound::activeSounds->getNum();
    for (int round = 0; round < 3; round++) {
        s_tnSound *copy = tnNewSnd();
        ASSERT_NE(copy, nullptr);
        audSound *binding = audSound::findSound(copy);
        ASSERT_NE(binding, nullptr);
        ksAddSnd(box, copy);
        EXPECT_EQ(ksGetNumSnds(box), 2);
        EXPECT_EQ(gAudio->bindings->getNum(), bindings + 1);
        tnDelete(copy);
        EXPECT_EQ(gAudio->bindings->getNum(), bindings) << "round " << round;
        EXPECT_EQ(audSound::activeSounds->getNum(), active) << "round " << round;
        EXPECT_EQ(audSound::activeSounds->getIndex(binding), -1);
        EXPECT_EQ(ksGetNumSnds(box), 1);
        EXPECT_EQ(ksGetSnd(box, 0), tnFindSnd("a"));
    }
}

// A sound record stands where the record puts it. The place given before
// the sound is made becomes its fixed offset, so the sound's own position
// (what moves it later, as a binding would) reads 0 once it is made; with
// flight sounds not enabled for the object nothing moves it, and the
// emitter the server hears stands at the record, in the object's scene.
void flightSoundsStandAtTheirRecords()
{
    pftest::TempDir dir;
    fltw::Writer w;
    fltw::Writer::Sound hum;
    hum.pos[0] = 1.5;
    hum.pos[1] = -2.25;
    hum.pos[2] = 3;
    w.header().soundPalette({{4, "hum.aiff"}});
    w.push().group("base").push();
    w.group("post").push().object("top").pop();
    w.sound("hum", 4, hum);
    w.pop().pop();
    ASSERT_TRUE(w.save(dir.path() + "/m.flt"));
    FakeTnd fake;
    startProgram("system { audioEnabled 1; }\n" + listener(fake, "object box;") +
                 "object box { file \"m.flt\"; loader 0; }\n");
    ksFilePath(dir.path().c_str());
    std::string out = kstest::captureStdout([] { configure(); });
    ASSERT_NE(ksFindObj("box"), nullptr) << out;
    s_tnSound *hums = nullptr;
    for (int i = 0; i < tnGetNumSnd(); i++) {
        char n[KS_NAME_SIZE] = "";
        tnGetName(tnGetSnd(i), n);
        if (std::string(n) == "hum") {
            EXPECT_EQ(hums, nullptr);
            hums = tnGetSnd(i);
        }
    }
    ASSERT_NE(hums, nullptr) << out;
    EXPECT_EQ(audSound::findSound(hums), nullptr);
    s_tnScene *sc = tnFindScene("sc");
    bool inScene = false;
    for (int i = 0; i < tnGetSceneNumSnd(sc); i++)
        inScene |= tnGetSceneSnd(sc, i) == hums;
    EXPECT_TRUE(inScene);
    EXPECT_EQ(objectPosition(hums), "0 0 0");
    float x, y, z;
    tnGetTransXYZ(hums->trans, &x, &y, &z);
    EXPECT_EQ((std::array<float, 3>{x, y, z}), (std::array<float, 3>{1.5f, -2.25f, 3.0f}));

    Frames frames(fake);
    tnProp(hums, TN_SND_ACTIVE, 1.0f);
    frames.at(1.0);
    float at[3] = {0, 0, 0};
    tnGetEmitXYZ(hums->emit, at);
    EXPECT_EQ((std::array<float, 3>{at[0], at[1], at[2]}), (std::array<float, 3>{1.5f, -2.25f, 3.0f}));
}

// Palette and sound records that do not hold what they claim are refused
// with the file's name, and never read past their bytes.
void truncatedRecordsAreRefused()
{
    startProgram("system { audioEnabled 1; }\n");
    kstest::captureStdout([] { configure(); });
    audFltLdr *ldr = gAudio->fltLdr;
    ksDataSet *ds = ksNewDS();
    ksName(ds, "broken.flt");
    audFltLdr::loadFlightInitCb(ds, ldr);
    audFltFile *f = ldr->current;
    ASSERT_NE(f, nullptr);

    auto record = [](int opcode, size_t len) {
        std::vector<uint8_t> r(len, 0);
        plPutBE16(&r[0], static_cast<uint16_t>(opcode));
        plPutBE16(&r[2], static_cast<uint16_t>(len));
        return r;
    };
    kerntest::NotifyLevel level(KS_NFY_WARN);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int (audFltLdr::*fn)(const uint8_t *, pfNode *);
        const char *message;
    };
    std::vector<uint8_t> shortHeader = record(93, 28);
    plPutBE32(&shortHeader[4], 1);
    std::vector<uint8_t> overHeader = record(93, 44);
    plPutBE32(&overHeader[4], 1);
    plPutBE32(&overHeader[12], 1000);
    plPutBE32(&overHeader[32], 5);
    std::vector<uint8_t> overData = record(93, 20);
    plPutBE32(&overData[4], 2);
    plPutBE32(&overData[8], 9);
    std::vector<uint8_t> negativeData = record(93, 20);
    plPutBE32(&negativeData[4], 2);
    plPutBE32(&negativeData[8], static_cast<uint32_t>(-4));
    const Case cases[] = {
        {"palette header of 28 bytes", shortHeader, &audFltLdr::audioPalette, "shorter than 32"},
        {"palette header naming 1000 entries", overHeader, &audFltLdr::audioPalette, "names 1000 sounds"},
        {"name block past its record", overData, &audFltLdr::audioPalette, "names 9 bytes"},
        {"name block of negative length", negativeData, &audFltLdr::audioPalette, "names -4 bytes"},
        {"sound record of 80 bytes", record(91, 80), &audFltLdr::audioBead, "shorter than 88"},
        {"palette record of 4 bytes", record(93, 4), &audFltLdr::audioPalette, "too short"},
    };
    for (const Case &c : cases) {
        std::string out = kstest::captureStdout([&] { (ldr->*c.fn)(c.bytes.data(), nullptr); });
        EXPECT_EQ(occurrences(out, c.message), 1) << c.what << ": " << out;
        EXPECT_EQ(occurrences(out, "\"broken.flt\""), 1) << c.what << ": " << out;
    }
    // Only the one entry the header's bytes hold was taken; no record and
    // no name block.
    EXPECT_EQ(f->entries->getNum(), 1);
    EXPECT_EQ(f->records->getNum(), 0);
    EXPECT_EQ(f->names, nullptr);

    // A name offset outside the block, or a name with no end inside it, is
    // no name.
    std::vector<uint8_t> data = record(93, 16);
    plPutBE32(&data[4], 2);
    plPutBE32(&data[8], 4);
    memcpy(&data[12], "abcd", 4);
    ldr->audioPalette(data.data(), nullptr);
    ASSERT_NE(f->names, nullptr);
    s_mgKsSoundBead bead{};
    bead.file = f;
    plPutBE32(&bead.bytes[16], 5);
    audFltSoundData d;
    for (int32_t offset : {0, 3, 4, -1, 1 << 30}) {
        static_cast<audFltPalEntry *>((*f->entries)[0])->offset = offset;
        ldr->getSoundData(&bead, &d);
        EXPECT_EQ(d.found, 1);
        EXPECT_STREQ(d.fileName, "") << offset;
    }
}
} // namespace

// An independent reader converts the model: it knows the sound palette,
// and passes over the sound records, which it does not read, with a note
// about each, but nothing else.
TEST(AudioFltSounds, OsgconvReadsTheModel)
{
    if (system("command -v osgconv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "osgconv (Debian openscenegraph) is not installed";
    pftest::TempDir dir;
    writeModel(dir.path());
    const std::string said = pftest::commandOutput("cd '" + dir.path() +
                                                   "' && OSG_OPTIMIZER=OFF osgconv m.flt m.osgt 2>&1; echo status $?");
    EXPECT_NE(said.find("status 0"), std::string::npos) << said;
    std::string rest;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        if (line != "Unknown record, opcode=91 size=88")
            rest += line + "\n";
    for (const char *w : {"nknown", "arning", "rror", "nsupported", "ould not"})
        EXPECT_EQ(rest.find(w), std::string::npos) << said;
    const std::string osgt = tndtest::readFile(dir.path() + "/m.osgt");
    EXPECT_NE(osgt.find("Name \"gun\""), std::string::npos);
}

TEST(AudioBindings, BindingsInAGame)
{
    EXPECT_TRUE(inFreshProgram(bindingsInAGame));
}

TEST(AudioBindings, DeletingTheEntityReleasesItsSounds)
{
    EXPECT_TRUE(inFreshProgram(deletingTheEntityReleasesItsSounds));
}

TEST(AudioBindings, DeletingASoundTakesItsBinding)
{
    EXPECT_TRUE(inFreshProgram(deletingASoundTakesItsBinding));
}

TEST(AudioFltSounds, SoundsStandAtTheirRecords)
{
    EXPECT_TRUE(inFreshProgram(flightSoundsStandAtTheirRecords));
}

TEST(AudioFltSounds, TruncatedRecordsAreRefused)
{
    EXPECT_TRUE(inFreshProgram(truncatedRecordsAreRefused));
}
