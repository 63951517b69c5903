// User-defined classes: ids, hooks, and the flat functions reaching plain
// records of a user class through them.
#include <gtest/gtest.h>

#include "classdef.h"
#include "configtest.h"
#include "kerntest.h"
#include "kspos.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace test_classdef {

using kerntest::captureStdout;
using kerntest::warn;

namespace {

std::vector<std::string> calls;

struct Rec {
    ksUserRecord head;
    int value;
};

// Logs the record's own value, the token and the value, so "setProp 3 5 2.500000" shows the hook
// got rec (value 3), token 5 and 2.5; std::to_string prints floats with six decimals.
void setProp(void *obj, int token, float value)
{
    calls.push_back("setProp " + std::to_string(static_cast<Rec *>(obj)->value) + " " + std::to_string(token) + " " +
                    std::to_string(value));
}
// Answers a fixed 42 so the ksGetProp case can tell the hook's answer from the KS_NO_VALUE given
// when no hook is set.
float getProp(void *, int token)
{
    calls.push_back("getProp " + std::to_string(token));
    return 42.0f;
}
void del(void *)
{
    calls.push_back("delete");
}
void config(void)
{
    calls.push_back("config");
}
void print(void *)
{
    calls.push_back("print");
}
// Logs only the integer x; the ksPos case sets (4, 5, 6), so it expects "setPos 4".
void setPos(void *, ksPosition *pos)
{
    float x, y, z;
    pos->get(&x, &y, &z);
    calls.push_back("setPos " + std::to_string(static_cast<int>(x)));
}
// Fills the caller's position with (7, 8, 9), which the test reads back after the loop to prove
// ksGetPos handed its own position to the hook.
void getPos(void *, ksPosition *pos)
{
    pos->set(7.0f, 8.0f, 9.0f);
    calls.push_back("getPos");
}
void setName(void *, const char *name)
{
    calls.push_back(std::string("setName ") + name);
}
// Writes into the caller's buffer; the ksGetName case checks that this exact text comes back.
void getName(void *, char *buf)
{
    strcpy(buf, "recname");
    calls.push_back("getName");
}
// Static array, so the pointer given to ksUserData and the one returned by getUserData can be
// compared by address; setUserData prints it as text.
char userData[] = "data";
void setUserData(void *, void *data)
{
    calls.push_back(std::string("setUserData ") + static_cast<char *>(data));
}
void *getUserData(void *)
{
    calls.push_back("getUserData");
    return userData;
}
void writeAdf(void *, int mode, FILE *)
{
    calls.push_back("writeADF " + std::to_string(mode));
}
void addFunc(void *, int type, ksFunc, void *)
{
    calls.push_back("addFunc " + std::to_string(type));
}
void remFunc(void *, int type, ksFunc, void *)
{
    calls.push_back("remFunc " + std::to_string(type));
}
// Does nothing; it is only passed as the function argument of ksAddFunc and ksDelFunc on the
// record, and those hooks just log the type.
void callback(void *, void *) {}

// Casts any hook signature to ksFunc by way of a plain void(*)() function pointer, so hooks with
// different parameter lists fit the one ksFunc slot.
template <class F> ksFunc hook(F f)
{
    return reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(f));
}

// Registers one hook for each class-definition function type on def, and expects each ksAddFunc to
// return 0.
void registerAll(ksClassDef *def)
{
    const std::pair<int, ksFunc> hooks[] = {
        {KS_CLASSDEF_SET_PROP, hook(setProp)},      {KS_CLASSDEF_GET_PROP, hook(getProp)},
        {KS_CLASSDEF_DELETE, hook(del)},            {KS_CLASSDEF_CONFIG, hook(config)},
        {KS_CLASSDEF_PRINT, hook(print)},           {KS_CLASSDEF_SET_POS, hook(setPos)},
        {KS_CLASSDEF_GET_POS, hook(getPos)},        {KS_CLASSDEF_SET_NAME, hook(setName)},
        {KS_CLASSDEF_GET_NAME, hook(getName)},      {KS_CLASSDEF_SET_USER_DATA, hook(setUserData)},
        {KS_CLASSDEF_GET_USER_DATA, hook(getUserData)}, {KS_CLASSDEF_WRITE_ADF, hook(writeAdf)},
        {KS_CLASSDEF_ADD_FUNC, hook(addFunc)},      {KS_CLASSDEF_REM_FUNC, hook(remFunc)},
    };
    for (const auto &h : hooks)
        EXPECT_EQ(ksAddFunc(def, h.first, h.second, nullptr), 0);
}

// One generic operation on a user record and the hook call it must make
// (empty: none), with the result checked by `check` when given.
struct Case {
    // Label for SCOPED_TRACE; the cleared-hooks pass also matches it by text to treat the three
    // getters on their own.
    const char *what;
    std::function<void(Rec *)> call;
    // The one line the hook log must hold after call; an empty string means no hook may run, as
    // for ksCopy of a record onto itself.
    std::string hooked;
};

// Built anew for each pass; the lambdas capture the pos and file pointers, so every case works on
// the test's one position and temporary file.
std::vector<Case> cases(ksPosition *pos, FILE *file)
{
    return {
        {"ksProp", [](Rec *r) { EXPECT_EQ(ksProp(r, 5, 2.5f), 0); }, "setProp 3 5 2.500000"},
        {"ksGetProp", [](Rec *r) { EXPECT_EQ(ksGetProp(r, 6), 42.0f); }, "getProp 6"},
        {"ksDelete", [](Rec *r) { ksDelete(r); }, "delete"},
        {"ksPrint", [](Rec *r) { ksPrint(r); }, "print"},
        {"ksPos",
         [pos](Rec *r) {
             // Sets x to 4 just before the call, so setPos logs "setPos 4".
             pos->set(4.0f, 5.0f, 6.0f);
             EXPECT_EQ(ksPos(r, pos), 0);
         },
         "setPos 4"},
        {"ksGetPos", [pos](Rec *r) { EXPECT_EQ(ksGetPos(r, pos), 0); }, "getPos"},
        {"ksName", [](Rec *r) { ksName(r, "nm"); }, "setName nm"},
        {"ksGetName",
         [](Rec *r) {
             char buf[KS_NAME_SIZE];
             ksGetName(r, buf);
             EXPECT_STREQ(buf, "recname");
         },
         "getName"},
        {"ksUserData", [](Rec *r) { ksUserData(r, userData); }, "setUserData data"},
        {"ksGetUserData", [](Rec *r) { EXPECT_EQ(ksGetUserData(r), userData); }, "getUserData"},
        {"ksWriteADF", [file](Rec *r) { ksWriteADF(r, 2, file); }, "writeADF 2"},
        {"ksAddFunc", [](Rec *r) { EXPECT_EQ(ksAddFunc(r, 3, callback, nullptr), 0); }, "addFunc 3"},
        {"ksDelFunc", [](Rec *r) { EXPECT_EQ(ksDelFunc(r, 4, callback, nullptr), 0); }, "remFunc 4"},
        {"callConfigs", [](Rec *) { ksClassDef::callConfigs(); }, "config"},
        {"ksCopy", [](Rec *r) { EXPECT_EQ(ksCopy(r, r), 0); }, ""},
    };
}

TEST(ClassDef, EveryGenericOperationReachesItsHook)
{
    ksClassDef *def = ksNewClassDef();
    ksName(def, "recs");
    registerAll(def);
    // A record of the new class holding value 3; its head carries def's user class id, which is
    // all that links the flat functions to def's hooks.
    Rec rec = {{nullptr, def->getUserClassId()}, 3};
    ksPosition *pos = ksNewPos();
    FILE *file = tmpfile();
    for (const Case &c : cases(pos, file)) {
        SCOPED_TRACE(c.what);
        // Cleared before each case so that the expectation sees only that operation's hook calls.
        calls.clear();
        c.call(&rec);
        EXPECT_EQ(calls, c.hooked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.hooked});
    }
    float x, y, z;
    pos->get(&x, &y, &z);
    // y is read because ksPos had set it to 5; the 8 can only come from the getPos hook run by the
    // ksGetPos case.
    EXPECT_EQ(y, 8.0f) << "the get-position hook filled the position";

    // With every hook cleared nothing is called, and the answers are the
    // empty ones.
    for (int type = KS_CLASSDEF_SET_PROP; type <= KS_CLASSDEF_REM_FUNC; type++)
        if (type != 13)
            ksDelFunc(def, type, callback, nullptr);
    // Second pass: with the hooks cleared, every operation must log nothing, and the others must
    // print nothing.
    for (const Case &c : cases(pos, file)) {
        SCOPED_TRACE(c.what);
        calls.clear();
        if (std::string(c.what) == "ksGetProp") {
            // The getters give their empty answers: KS_NO_VALUE, the name "<undefined>" and null
            // user data.
            EXPECT_EQ(ksGetProp(&rec, 6), KS_NO_VALUE);
        } else if (std::string(c.what) == "ksGetName") {
            char buf[KS_NAME_SIZE];
            ksGetName(&rec, buf);
            EXPECT_STREQ(buf, "<undefined>");
        } else if (std::string(c.what) == "ksGetUserData") {
            EXPECT_EQ(ksGetUserData(&rec), nullptr);
        } else {
            // No output either: a record whose class has a definition but no hook gets no warning,
            // unlike a class with no definition (next test).
            EXPECT_EQ(captureStdout([&] { c.call(&rec); }), "");
        }
        EXPECT_TRUE(calls.empty());
    }
    fclose(file);
    ksDelete(pos);
    ksDelete(def);
}

TEST(ClassDef, RecordsOfAClassWithoutDefinition)
{
    // No class definition was made for id 5000 here, so each flat function finds no hooks for this
    // record.
    Rec rec = {{nullptr, 5000}, 0};
    // Prefilled so the test shows ksGetName writes an empty string rather than leaving the buffer
    // as it was.
    char buf[KS_NAME_SIZE] = "junk";
    ksGetName(&rec, buf);
    EXPECT_STREQ(buf, "");
    const std::string out = captureStdout([&] {
        ksUserData(&rec, userData);
        EXPECT_EQ(ksGetUserData(&rec), nullptr);
        ksWriteADF(&rec, 1, stdout);
        EXPECT_EQ(ksGetProp(&rec, 1), KS_NO_VALUE);
        ksDelete(&rec);
    });
    // Only setting and getting user data and writing ADF warn; ksGetProp and ksDelete stay silent
    // for such a record.
    EXPECT_EQ(out, warn("User class has no routine to set user data") +
                       warn("User class has no routine to get user data") +
                       warn("User class has no routine to Write ADF definition"));
    // A plain record counts as no C++ object, unlike the ksCommon in
    // CompiledFlagChoosesVirtualOperationsOrHooks.
    EXPECT_EQ(ksClassDef::isCPPClass(&rec), 0);
}

TEST(ClassDef, HookTypesAndProperties)
{
    ksClassDef *def = ksNewClassDef();
    // The definition's user class id reads back as a float property.
    EXPECT_EQ(ksGetProp(def, KS_CLASSDEF_USER_ID), static_cast<float>(def->getUserClassId()));
    std::string out = captureStdout([&] {
        // Function types 13 and 23 are refused with a negative result and a warning that names the
        // type.
        EXPECT_LT(ksAddFunc(def, 13, hook(setProp), nullptr), 0);
        EXPECT_LT(ksDelFunc(def, 23, hook(setProp), nullptr), 0);
        // The user id can't be set: -3, and the warning shows the property as 2000.
        EXPECT_EQ(ksProp(def, KS_CLASSDEF_USER_ID, 1.0f), -3);
        EXPECT_EQ(ksGetProp(def, 2002), KS_NO_VALUE);
    });
    EXPECT_EQ(out, warn("_ksAddClassDefFunc: Unknown class function 13") +
                       warn("_ksDelClassDefFunc: Unknown class function 23") +
                       warn("Unknown class definition property: 2000") +
                       warn("Unknown class definition property: 2002"));
    // A refused registration leaves no hook behind.
    EXPECT_EQ(def->getHook(13), nullptr);

    // The latest hook of a type replaces the earlier; a removal clears it
    // whatever function it names.
    ksAddFunc(def, KS_CLASSDEF_SET_PROP, hook(setName), nullptr);
    // The second registration of the same type replaces setName.
    ksAddFunc(def, KS_CLASSDEF_SET_PROP, hook(setProp), nullptr);
    EXPECT_EQ(def->getHook(KS_CLASSDEF_SET_PROP), reinterpret_cast<ksClassDef::Hook>(setProp));
    // Removal by type clears the hook even though print was never registered.
    ksDelFunc(def, KS_CLASSDEF_SET_PROP, hook(print), nullptr);
    EXPECT_EQ(def->getHook(KS_CLASSDEF_SET_PROP), nullptr);

    // 1.9 is stored as a flag and reads back as 1.0.
    EXPECT_EQ(ksProp(def, KS_CLASSDEF_COMPILED, 1.9f), 0);
    EXPECT_EQ(ksGetProp(def, KS_CLASSDEF_COMPILED), 1.0f);
    ksDelete(def);
}

TEST(ClassDef, CompiledFlagChoosesVirtualOperationsOrHooks)
{
    ksClassDef *def = ksNewClassDef();
    ksAddFunc(def, KS_CLASSDEF_SET_PROP, hook(setProp), nullptr);
    // A ksCommon object of the user class, not a plain record; for such objects the compiled flag
    // decides the route.
    auto *obj = new ksCommon(def->getUserClassId(), nullptr);
    calls.clear();
    // Not compiled: the hook, result 0.
    EXPECT_EQ(ksProp(obj, 9, 1.0f), 0);
    EXPECT_EQ(calls.size(), 1u);
    ksProp(def, KS_CLASSDEF_COMPILED, 1.0f);
    calls.clear();
    // Once compiled, ksProp uses the object's own property handling, which doesn't know token 9:
    // -3 and a warning, and the hook isn't called.
    std::string out = captureStdout([&] { EXPECT_EQ(ksProp(obj, 9, 1.0f), -3); });
    EXPECT_EQ(out, warn("Unknown property: 9, 1"));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ksClassDef::isCPPClass(obj), 1);
    ksDelete(obj);
    ksDelete(def);
}

TEST(ClassDef, AssignmentSharesTheUserClassId)
{
    ksClassDef *a = ksNewClassDef(), *b = ksNewClassDef();
    ksName(a, "first");
    ksAddFunc(a, KS_CLASSDEF_PRINT, hook(print), nullptr);
    ksProp(a, KS_CLASSDEF_COMPILED, 1.0f);
    // b takes a's user class id and hooks but not the compiled flag; find on the shared id still
    // returns a, the earlier definition.
    EXPECT_EQ(ksCopy(b, a), 0);
    EXPECT_EQ(b->getUserClassId(), a->getUserClassId());
    EXPECT_EQ(b->getHook(KS_CLASSDEF_PRINT), reinterpret_cast<ksClassDef::Hook>(print));
    EXPECT_EQ(ksGetProp(b, KS_CLASSDEF_COMPILED), 0.0f) << "the compiled flag stays";
    EXPECT_EQ(ksClassDef::find(a->getUserClassId()), a) << "the earlier definition answers";

    ksCommon *scene = new ksCommon(KS_SCENE_CLASS, nullptr);
    // Copying from an object that is no class definition is refused with a warning.
    const std::string out = captureStdout([&] { ksCopy(b, scene); });
    EXPECT_EQ(out, warn("Can't set a class definition = scene"));
    ksDelete(scene);
    ksDelete(a);
    ksDelete(b);
}

TEST(ClassDef, PrintBody)
{
    ksClassDef *def = ksNewClassDef();
    ksName(def, "printed");
    const std::string out = captureStdout([&] { ksPrint(def); });
    const std::vector<std::string> got = kerntest::lines(out);
    // Only the tail is compared, since the header line holds an address.
    const std::vector<std::string> tail = {
        "\tuser class id......... : " + std::to_string(def->getUserClassId()),
        "\tset property function. : 0x0",
        "\tget property function. : 0x0",
        "\tdelete function....... : 0x0",
        "\tconfig function....... : 0x0",
        "\tprint function........ : 0x0",
        "\tposition function..... : 0x0",
        "\tset name function..... : 0x0",
        "\tget name function..... : 0x0",
        "\tset user data function : 0x0",
        "\tget user data function : 0x0",
        "\twrite adf function.... : 0x0",
        "\tUser Data: 0x0",
        "}",
        "",
    };
    // Asserted first so that the slice below can't start before got.begin().
    ASSERT_GT(got.size(), tail.size());
    // The size is cast to long because an iterator difference is signed.
    EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(tail.size()), got.end()), tail);
    ksDelete(def);
}

// In a fresh program: ids start at 1033, and class names of user ids come
// from their definitions.
TEST(ClassDef, FirstIdsAndNames)
{
    // Runs in a fresh program so the id counter and the list of definitions start empty, whatever
    // earlier tests made.
    EXPECT_TRUE(pftest::inFreshProgram([] {
        kerntest::startFramework();
        ksClassDef *a = ksNewClassDef(), *b = ksNewClassDef();
        EXPECT_EQ(a->getUserClassId(), 1033);
        EXPECT_EQ(b->getUserClassId(), 1034);
        EXPECT_EQ(ksGetProp(a, KS_CLASSDEF_USER_ID), 1033.0f);
        ksName(a, "Fast File Loader");
        EXPECT_STREQ(ksCommon::getClassName(1033), "Fast File Loader");
        // 1034 has a definition without a name, so its name is empty; 1099 has none, so it is
        // "<unknown>".
        EXPECT_STREQ(ksCommon::getClassName(1034), "");
        EXPECT_STREQ(ksCommon::getClassName(1099), "<unknown>");
        EXPECT_EQ(ksGetNumClassDef(), 2);
        // The index is zero-based: 0 is a, 1 is b, 2 is past the end.
        EXPECT_EQ(ksGetClassDef(1), b);
        EXPECT_EQ(ksGetClassDef(2), nullptr);
        EXPECT_EQ(ksFindClassDef("Fast File Loader"), a);
        ksDelete(a);
        EXPECT_EQ(ksGetNumClassDef(), 1);
        // After a is deleted one definition is left, and the next one gets 1035, not 1033.
        EXPECT_EQ(ksNewClassDef()->getUserClassId(), 1035) << "ids are never reused";
    }));
}

} // namespace

} // namespace test_classdef
