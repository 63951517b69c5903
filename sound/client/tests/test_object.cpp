// The common header and the generic calls.
#include "ksbase.h"
#include "tnsound.h"
#include "tntest.h"

#include <cstring>
#include <string>

namespace test_object {

using tntest::child;

namespace {
// Zeroed storage the size of a sound record with only the common header set, so any class code can
// be tried without a class constructor.
s_tnCommon *plainObject(int code, const char *name)
{
    auto *c = static_cast<s_tnCommon *>(_tnCalloc(sizeof(s_tnSound)));
    _tnInitCommonData(c, code, name);
    return c;
}

int copyCalls;
// Adds its data word to copyCalls, so one call with data 3 shows up as 3.
void countCopy(void *, void *, intptr_t data)
{
    copyCalls += static_cast<int>(data);
}

std::vector<std::string> deleted;
// Records "name:data" for each delete callback, in the order they run.
void noteDelete(void *object, intptr_t data)
{
    deleted.push_back(static_cast<s_tnCommon *>(object)->name + std::string(":") + std::to_string(data));
}

int madeSounds;
// Adds its data word, so the sound callback (1) and the scene callback (100) can be told apart in
// the sum.
void noteMade(void *, intptr_t data)
{
    madeSounds += static_cast<int>(data);
}
} // namespace

TEST(Object, NamesAndKeys)
{
    child([] {
                  const struct {
                      const char *name;
                      int key;
                  } table[] = {{"", 0}, {"a", 0}, {"ab", 98}, {"abc", 296}};
                  for (const auto &row : table) {
                      s_tnCommon *c = plainObject(TN_CLASS_SCENE, row.name);
                      EXPECT_EQ(c->key, row.key) << row.name;
                  }
                  // The 300-character name is kept as 255. The buffer is prefilled with 'x' so
                  // that a missing terminator would show in the string comparison.
                  s_tnCommon *c = plainObject(TN_CLASS_SCENE, std::string(300, 'n').c_str());
                  char name[256];
                  memset(name, 'x', sizeof name);
                  tnGetName(c, name);
                  EXPECT_EQ(std::string(name), std::string(255, 'n'));
              });
}

TEST(Object, LookupTellsApartNamesWithTheSameKey)
{
    child([] {
                  // "xb" and "ab" both have key 98.
                  for (int n : {5, 6}) {
                      SCOPED_TRACE(n);
                      s_tnList *list = _tnNewList(1);
                      for (int i = 0; i < n - 2; i++)
                          _tnAdd(list, plainObject(TN_CLASS_SCENE, ("other" + std::to_string(i)).c_str()));
                      s_tnCommon *xb = plainObject(TN_CLASS_SCENE, "xb");
                      s_tnCommon *ab = plainObject(TN_CLASS_SCENE, "ab");
                      _tnAdd(list, xb);
                      _tnAdd(list, ab);
                      EXPECT_EQ(_tnFindCommon(list, "ab"), ab);
                      EXPECT_EQ(_tnFindCommon(list, "xb"), xb);
                      EXPECT_EQ(_tnFindCommon(list, "cb"), nullptr);
                  }
                  // A null list finds nothing.
                  EXPECT_EQ(_tnFindCommon(nullptr, "ab"), nullptr);
              });
}

TEST(Object, GenericCallsDispatchOnTheClassCode)
{
    child([] {
                  tntest::initSys();
                  tntest::Messages m;
                  // An engine: not a class that has a position.
                  void *eng = tnNewEng();
                  const float xyz[3] = {1, 2, 3}, hpr[3] = {4, 5, 6};
                  // Both calls return the object's class code. The engine has no place to store
                  // the values, and the sound reads them back below.
                  EXPECT_EQ(tnXYZHPR(eng, xyz, hpr), TN_CLASS_ENG);
                  s_tnSound *snd = tnNewSnd();
                  EXPECT_EQ(tnXYZHPR(snd, xyz, hpr), TN_CLASS_SND);
                  float back[3], hback[3];
                  tnGetXYZHPR(snd, back, hback);
                  EXPECT_EQ(back[2], 3.0f);
                  EXPECT_EQ(hback[0], 4.0f);

                  s_tnScene *scene = tnNewScene();
                  tnProp(scene, 1, 5.0f);
                  // Scenes have no property 1, so the set is ignored and the read gives -1. The
                  // same applies to engine property 99.
                  EXPECT_EQ(tnGetProp(scene, 1), -1.0f);
                  EXPECT_EQ(tnGetProp(eng, 99), -1.0f);

                  // Sounds take no function of kind 3 or 7, and each refusal logs its own warning.
                  EXPECT_EQ(tnAddFunc(snd, 3, noteDelete, 0), -1);
                  EXPECT_TRUE(m.has("Can't add function to class"));
                  EXPECT_EQ(tnDelFunc(snd, 7, noteDelete), -1);
                  EXPECT_TRUE(m.has("Can't remove function from class"));

                  // A copy between two classes would run past the smaller record.
                  m.clear();
                  // The sound is the larger record, so copying it into the scene is refused with
                  // one warning and the scene keeps its class.
                  tnCopy(scene, snd);
                  EXPECT_EQ(m.warnings().size(), 1u);
                  EXPECT_EQ(tnGetType(scene), TN_CLASS_SCENE);

                  // Class 2020 has no members: only the copy callbacks run.
                  s_tnCommon *a = plainObject(2020, "a");
                  s_tnCommon *b = plainObject(2020, "b");
                  a->copyFuncs = _tnNewList(2);
                  s_tnFunc f = {reinterpret_cast<void *>(countCopy), 3};
                  _tnAdd(a->copyFuncs, &f);
                  // Only a's copy callback runs, once with data 3, and a keeps its own name.
                  tnCopy(a, b);
                  EXPECT_EQ(copyCalls, 3);
                  EXPECT_STREQ(a->name, "a");
                  tnPrint(a); // prints nothing, and does not crash
              });
}

TEST(Object, DeleteAndClassCallbacks)
{
    child([] {
                  tntest::initSys();
                  // Kind 1 is refused for a class; kind 0 is the one that runs on creation.
                  EXPECT_EQ(tnAddClassFunc(TN_CLASS_SND, 1, noteMade, 1), -1);
                  ASSERT_EQ(tnAddClassFunc(TN_CLASS_SND, 0, noteMade, 1), 0);
                  ASSERT_EQ(tnAddClassFunc(TN_CLASS_SCENE, 0, noteMade, 100), 0);
                  s_tnSound *s = tnNewSnd();
                  tnNewScene();
                  // The sum is 1: the sound's callback added its data, and the scene's 100 is not
                  // in it.
                  EXPECT_EQ(madeSounds, 1);
                  EXPECT_EQ(tnDelClassFunc(TN_CLASS_SCENE, 0, noteMade), 0);
                  EXPECT_EQ(tnDelClassFunc(TN_CLASS_SND, 0, noteMade), 0);
                  tnNewSnd();
                  // Both callbacks are gone, so a new sound adds nothing.
                  EXPECT_EQ(madeSounds, 1);

                  tnName(s, "s");
                  tnAddFunc(s, 2, noteDelete, 1);
                  tnAddFunc(s, 2, noteDelete, 2);
                  tnAddFunc(s, 2, noteDelete, 3);
                  // Of three records for the same function, only the first (data 1) is removed, so
                  // data 2 and 3 still run on delete.
                  EXPECT_EQ(tnDelFunc(s, 2, noteDelete), 0); // the first record only
                  // Made with multiprocess mode off: no buffer, deleted at once.
                  EXPECT_EQ(s->common.buffer, nullptr);
                  tnDelete(s);
                  EXPECT_EQ(deleted, (std::vector<std::string>{"s:2", "s:3"}));
                  // The sound from the second tnNewSnd remains.
                  EXPECT_EQ(tnGetNumSnd(), 1);
              });
}

TEST(Object, FrameworkPositions)
{
    child([] {
        tntest::initSys();
        s_tnSound *s = tnNewSnd();
        ksPosition *pos = ksNewPos();
        // Position (1, 2, 3) and angles (90, 10, 5), which the sound must show both through
        // tnGetXYZHPR and through a position read back.
        ksPosVec(pos, 1, 2, 3, 90, 10, 5);
        EXPECT_EQ(tnPos(s, pos), 0);
        float xyz[3], hpr[3];
        tnGetXYZHPR(s, xyz, hpr);
        EXPECT_EQ(xyz[1], 2.0f);
        EXPECT_EQ(hpr[0], 90.0f);
        // Setting the position also marks the position bit in the sound's update flags.
        EXPECT_EQ(static_cast<int>(tnGetProp(s, TN_SND_UPDATE)) & TN_SU_POSITION, TN_SU_POSITION);
        ksPosition *back = ksNewPos();
        tnGetPos(s, back);
        float x, y, z, h, p, r;
        ksGetPosVec(back, &x, &y, &z, &h, &p, &r);
        EXPECT_EQ(z, 3.0f);
        EXPECT_EQ(r, 5.0f);
        // Other classes are left alone and answer with their class code.
        EXPECT_EQ(tnPos(tnNewScene(), pos), TN_CLASS_SCENE);
    });
}

TEST(Object, UserDataIsAPointerSizedWord)
{
    child([] {
                  tntest::initSys();
                  s_tnSound *s = tnNewSnd();
                  int local = 0;
                  // The address is stored as a pointer-sized integer and comes back exactly.
                  tnUserData(s, reinterpret_cast<intptr_t>(&local));
                  EXPECT_EQ(tnGetUserData(s), reinterpret_cast<intptr_t>(&local));
              });
}

} // namespace test_object
