// The common base class: names and lookup, callbacks, assignment,
// attached objects, properties, printing, class hooks and the flat
// functions on built-in objects.
#include <gtest/gtest.h>

#include "common.h"
#include "kerntest.h"
#include "kspos.h"

#include <cstring>
#include <string>
#include <vector>

namespace test_common {

using kerntest::captureStdout;
using kerntest::warn;

namespace {

// Objects of the test, deleted at the end of it.
struct Objects {
    // Every object made by the test; the destructor ksDeletes each, so they are freed even when an
    // ASSERT leaves the test early.
    std::vector<ksCommon *> all;
    ksCommon *make(ksClassId id, const char *name = nullptr)
    {
        auto *c = new ksCommon(id, nullptr);
        if (name)
            c->setName(name);
        all.push_back(c);
        return c;
    }
    ~Objects()
    {
        for (ksCommon *c : all)
            ksDelete(c);
    }
};

TEST(Common, ClassIdIsReadFromObjectsAndUserRecordsAlike)
{
    Objects o;
    ksCommon *c = o.make(KS_WINDOW_CLASS);
    ksUserRecord rec = {nullptr, 1040};
    ksPosition *pos = ksNewPos();
    EXPECT_EQ(ksGetType(c), KS_WINDOW_CLASS);
    EXPECT_EQ(ksGetType(&rec), 1040);
    EXPECT_EQ(ksGetType(pos), KS_POSITION_CLASS);
    ksDelete(pos);
}

TEST(Common, FindComparesHashesFirstFromSixMembers)
{
    // A name changed behind the object's back keeps its old hash: a short
    // list still finds it by its text, a list of six no longer does.
    for (int members : {5, 6}) {
        SCOPED_TRACE(members);
        Objects o;
        ksList *list = ksNewList(4);
        for (int i = 0; i < members - 1; i++)
            list->add(o.make(KS_SCENE_CLASS, ("obj" + std::to_string(i)).c_str()));
        // A second "obj2", added last, so find must return the earlier one at index 2.
        ksCommon *dup = o.make(KS_SCENE_CLASS, "obj2");
        list->add(dup);
        EXPECT_EQ(ksCommon::find(list, "obj2"), (*list)[2]) << "the first of that name";
        EXPECT_EQ(ksCommon::find(list, "missing"), nullptr);

        // Rewrites the name text in place without setName, so the stored hash is still that of
        // "obj1". With five members find compares the text and finds it; with six it compares
        // hashes first, so "zz1" isn't found.
        strcpy(const_cast<char *>(static_cast<ksCommon *>((*list)[1])->getName()), "zz1");
        ksCommon *found = ksCommon::find(list, "zz1");
        if (members < 6)
            EXPECT_EQ(found, (*list)[1]);
        else
            EXPECT_EQ(found, nullptr);
        ksDelList(list);
    }
}

TEST(Common, NameBufferGrowsToTheLongerNameOnly)
{
    Objects o;
    ksCommon *c = o.make(KS_SCENE_CLASS);
    EXPECT_STREQ(c->getName(), "");
    // A fresh object starts with a 40-byte name buffer.
    EXPECT_EQ(ksGetMallSize(c->getName()), 40u);
    // Longer than the string held (not the buffer): exactly its length
    // and the terminator.
    c->setName("short");
    // "short" needs 5 characters plus the terminator: 6 bytes.
    EXPECT_EQ(ksGetMallSize(c->getName()), 6u);
    c->setName("tiny");
    EXPECT_EQ(ksGetMallSize(c->getName()), 6u) << "a shorter name keeps the buffer";
    const std::string longer(50, 'n');
    c->setName(longer.c_str());
    // 50 characters plus the terminator: 51 bytes.
    EXPECT_EQ(ksGetMallSize(c->getName()), 51u);
    c->setName("tiny");
    EXPECT_EQ(ksGetMallSize(c->getName()), 51u);
    EXPECT_EQ(c->getNameHash(), ksHashString("tiny"));

    // A null name clears both the pointer and the hash; ksGetName then writes an empty string and
    // still returns 0.
    c->setName(nullptr);
    EXPECT_EQ(c->getName(), nullptr);
    EXPECT_EQ(c->getNameHash(), 0u);
    char buf[KS_NAME_SIZE] = "junk";
    ASSERT_EQ(ksGetName(c, buf), 0);
    EXPECT_STREQ(buf, "");
    c->setName("back");
    EXPECT_STREQ(c->getName(), "back");
}

TEST(Common, GetNameCopiesAtMostTheBoundedBuffer)
{
    Objects o;
    ksCommon *c = o.make(KS_SCENE_CLASS);
    const std::string huge(1000, 'x');
    c->setName(huge.c_str());
    EXPECT_EQ(strlen(c->getName()), 1000u) << "names are kept whole";
    // Larger than the bound and filled with '#', so any write past KS_NAME_SIZE would show.
    std::vector<char> buf(KS_NAME_SIZE + 64, '#');
    ksGetName(c, buf.data());
    // Cut to KS_NAME_SIZE - 1 characters plus the terminator.
    EXPECT_EQ(strlen(buf.data()), KS_NAME_SIZE - 1u);
    EXPECT_EQ(buf[KS_NAME_SIZE], '#') << "nothing written past the bound";

    // A null handle gives -3 and one warning.
    EXPECT_EQ(captureStdout([] { EXPECT_EQ(ksGetName(nullptr, nullptr), -3); }), warn("ksGetName: Null handle\n"));
}

int calls;
std::vector<std::string> seen;

// Logs "data:name", with "-" for an object without a name.
void record(void *obj, void *data)
{
    calls++;
    seen.push_back(std::string(static_cast<const char *>(data)) + ":" +
                   (static_cast<ksCommon *>(obj)->getName() ? static_cast<ksCommon *>(obj)->getName() : "-"));
}

// Logs the names of both objects and the destination's enabled state and id; the expected "1:1016"
// shows the callback runs while dst is still enabled and still has its scene class id, before
// anything is copied.
void recordCopy(void *dst, void *src, void *data)
{
    auto *d = static_cast<ksCommon *>(dst);
    auto *s = static_cast<ksCommon *>(src);
    seen.push_back(std::string(static_cast<const char *>(data)) + ":" + d->getName() + "<-" + s->getName() + ":" +
                   std::to_string(d->getEnabled()) + ":" + std::to_string(d->getId()));
}

TEST(Common, CallbackListsByType)
{
    Objects o;
    ksCommon *c = o.make(KS_SCENE_CLASS, "c");
    seen.clear();
    char s[] = "state", u[] = "update", u2[] = "update2";
    EXPECT_EQ(ksAddFunc(c, KS_STATE_FUNC, record, s), 0);
    EXPECT_EQ(ksAddFunc(c, KS_UPDATE_FUNC, record, u), 0);
    EXPECT_EQ(ksAddFunc(c, KS_UPDATE_FUNC, record, u2), 0);

    c->setEnabled(0);
    // Disabling sets bit 0 of the change flags; ksUpdate then runs the state callback, then the
    // update callbacks in the order they were added.
    EXPECT_EQ(c->getChangeFlags() & 1u, 1u);
    ksUpdate(c);
    EXPECT_EQ(seen, (std::vector<std::string>{"state:c", "update:c", "update2:c"}));

    // Removal keeps the order of the others and needs function and data.
    ksDelFunc(c, KS_UPDATE_FUNC, record, u2);
    // No update callback has data s, so this removes nothing and "update:c" stays.
    ksDelFunc(c, KS_UPDATE_FUNC, record, s);
    seen.clear();
    ksUpdate(c);
    EXPECT_EQ(seen, (std::vector<std::string>{"update:c"}));

    std::string out = captureStdout([&] {
        // Types 1 and 9 aren't callback types here: negative results and warnings naming class
        // 1016, the scene class of c.
        EXPECT_LT(ksAddFunc(c, 1, record, s), 0);
        EXPECT_LT(ksDelFunc(c, 9, record, s), 0);
    });
    EXPECT_EQ(out, warn("Can't add function to class 1016") + warn("Can't delete function from class 1016"));
    // A null object is accepted silently with 0.
    EXPECT_EQ(ksAddFunc(nullptr, KS_STATE_FUNC, record, s), 0);
}

TEST(Common, DeleteCallbacksSeeTheWholeObjectOnce)
{
    auto *c = new ksCommon(KS_SCENE_CLASS, nullptr);
    c->setName("doomed");
    char d[] = "delete";
    ksAddFunc(c, KS_DELETE_FUNC, record, d);
    ksAddFunc(c, KS_UPDATE_FUNC, record, d);
    ksCommon *other = new ksCommon(KS_SCENE_CLASS, nullptr);
    ksAddClass(c, other);
    seen.clear();
    ksDelete(c);
    // Only the delete callback runs, once, and it still sees the name; the update callback isn't
    // run by deletion.
    EXPECT_EQ(seen, (std::vector<std::string>{"delete:doomed"}));
    // The attached object itself is not deleted.
    EXPECT_EQ(ksGetType(other), KS_SCENE_CLASS);
    ksDelete(other);
    // Deleting null is accepted.
    ksDelete(nullptr);
}

TEST(Common, AssignmentRunsCopyCallbacksFirstAndNeverOntoItself)
{
    Objects o;
    ksCommon *dst = o.make(KS_SCENE_CLASS, "dst");
    ksCommon *src = o.make(KS_OBSERVER_CLASS, "source");
    src->setEnabled(0);
    char cp[] = "copy";
    // recordCopy takes three arguments, so it goes through a void(*)() cast to fit ksFunc.
    ksAddFunc(dst, KS_COPY_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(recordCopy)), cp);
    dst->setUserData(cp);
    seen.clear();
    // Copying onto itself runs no copy callback.
    ksCopy(dst, dst);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(ksCopy(dst, src), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"copy:dst<-source:1:1016"}));
    EXPECT_STREQ(dst->getName(), "source");
    EXPECT_EQ(dst->getEnabled(), 0);
    EXPECT_EQ(dst->getId(), KS_OBSERVER_CLASS);
    // Name, enabled state and class id come from the source, but user data stays.
    EXPECT_EQ(dst->getUserData(), cp) << "user data is not copied";

    // A new object from a source takes its id, state and name.
    auto *made = new ksCommon(KS_SCENE_CLASS, src);
    // Handed to o so it is deleted at the end.
    o.all.push_back(made);
    EXPECT_EQ(made->getId(), KS_OBSERVER_CLASS);
    EXPECT_STREQ(made->getName(), "source");
    EXPECT_EQ(made->getEnabled(), 0);
    // A null destination gives -3.
    EXPECT_EQ(ksCopy(nullptr, src), -3);
}

TEST(Common, AttachedObjectsByClass)
{
    Objects o;
    ksCommon *c = o.make(KS_OBSERVER_CLASS);
    ksCommon *ch1 = o.make(KS_CHANNEL_CLASS), *sc = o.make(KS_SCENE_CLASS), *ch2 = o.make(KS_CHANNEL_CLASS);
    // Class -1 counts and indexes every attached object.
    EXPECT_EQ(ksGetNumClass(c, -1), 0);
    EXPECT_EQ(ksGetClass(c, -1, 0), nullptr);
    for (ksCommon *a : {ch1, sc, ch2})
        ksAddClass(c, a);
    // Attaching the same object again adds a second entry.
    ksAddClass(c, ch1); // duplicates allowed
    EXPECT_EQ(ksGetNumClass(c, -1), 4);
    EXPECT_EQ(ksGetNumClass(c, KS_CHANNEL_CLASS), 3);
    // Index 3 over all classes is the duplicate ch1.
    EXPECT_EQ(ksGetClass(c, -1, 3), ch1);
    EXPECT_EQ(ksGetClass(c, -1, 4), nullptr);
    // The index counts only entries of that class: channel 1 is ch2.
    EXPECT_EQ(ksGetClass(c, KS_CHANNEL_CLASS, 1), ch2);
    EXPECT_EQ(ksGetClass(c, KS_SCENE_CLASS, 1), nullptr);
    // Removes only the first match and moves the last entry into its slot: ch1, sc, ch2, ch1
    // becomes ch1, sc, ch2.
    ksRemClass(c, ch1);
    EXPECT_EQ(ksGetNumClass(c, KS_CHANNEL_CLASS), 2) << "only the first entry goes";
    EXPECT_EQ(ksGetClass(c, KS_CHANNEL_CLASS, 0), ch1) << "the last entry took its place";
}

TEST(Common, UnknownPropertiesAndNullObjects)
{
    Objects o;
    ksCommon *c = o.make(KS_SCENE_CLASS);
    std::string out = captureStdout([&] {
        EXPECT_EQ(ksProp(c, 77, 1.5f), -3);
        EXPECT_EQ(ksGetProp(c, 77), KS_NO_VALUE);
    });
    EXPECT_EQ(out, warn("Unknown property: 77, 1.5") + warn("Unknown property: 77"));
    EXPECT_EQ(ksProp(nullptr, 2000, 1.0f), -3);
    // With a null object ksGetProp answers -3.0f, not KS_NO_VALUE.
    EXPECT_EQ(ksGetProp(nullptr, 2000), -3.0f);
    EXPECT_EQ(KS_NO_VALUE, 1.1754944e-38f);
}

TEST(Common, ClassNames)
{
    // Ids with no built-in name, inside the range or below it, get "<unknown>".
    const struct {
        ksClassId id;
        const char *name;
    } cases[] = {{1000, "channel"},         {1002, "database manager"}, {1017, "system"},
                 {1021, "class definition"}, {1022, "position"},         {1025, "display list"},
                 {1026, "<unknown>"},        {1032, "<unknown>"},        {999, "<unknown>"}};
    for (const auto &c : cases)
        EXPECT_STREQ(_ksClassIdName(c.id), c.name) << c.id;
}

// Order in which init hooks ran: 1 for initA, 2 for initB.
int hookOrder[8];
int hookCount;
// Checks it runs on an object of class 1005 and returns *data, so the overall result tells which
// hook ran last.
int initA(void *obj, void *data)
{
    hookOrder[hookCount++] = 1;
    EXPECT_EQ(ksGetType(obj), 1005);
    return *static_cast<int *>(data);
}
int initB(void *, void *data)
{
    hookOrder[hookCount++] = 2;
    return *static_cast<int *>(data);
}
int printHook(void *, void *data)
{
    printf("\thooked %s\n", static_cast<const char *>(data));
    return 0;
}

TEST(Common, ClassHooks)
{
    int a = 5, b = 7;
    hookCount = 0;
    // Class 1005 gets initA, initB, initA; 1006 gets initB. initInstance on a 1005 object runs
    // only 1005's hooks, in order 1, 2, 1, and returns the last result, 5.
    ksAddClassFunc(1005, KS_INIT_CLASS_FUNC, initA, &a);
    ksAddClassFunc(1006, KS_INIT_CLASS_FUNC, initB, &b);
    ksAddClassFunc(1005, KS_INIT_CLASS_FUNC, initB, &b);
    ksAddClassFunc(1005, KS_INIT_CLASS_FUNC, initA, &a);
    Objects o;
    ksCommon *c = o.make(1005);
    EXPECT_EQ(c->initInstance(), 5) << "the last hook's result";
    EXPECT_EQ(std::vector<int>(hookOrder, hookOrder + hookCount), (std::vector<int>{1, 2, 1}));

    // Only the first registration of a function goes, whatever its class;
    // the last record takes its place.
    EXPECT_EQ(ksDelClassFunc(1006, KS_INIT_CLASS_FUNC, initA), 0);
    hookCount = 0;
    ksUserRecord rec = {nullptr, 1005};
    EXPECT_EQ(ksInitClass(&rec), 7);
    EXPECT_EQ(std::vector<int>(hookOrder, hookOrder + hookCount), (std::vector<int>{1, 2}));
    // Class 0 still removes by function alone: initA, then both initB records, leaving 1005 no
    // init hooks, so ksInitClass returns 0.
    ksDelClassFunc(0, KS_INIT_CLASS_FUNC, initA);
    ksDelClassFunc(0, KS_INIT_CLASS_FUNC, initB);
    ksDelClassFunc(0, KS_INIT_CLASS_FUNC, initB);
    hookCount = 0;
    EXPECT_EQ(ksInitClass(&rec), 0);
    EXPECT_EQ(hookCount, 0);

    std::string out = captureStdout([] {
        // Type 8 isn't supported when adding nor 5 when deleting.
        EXPECT_LT(ksAddClassFunc(1005, 8, initA, nullptr), 0);
        EXPECT_LT(ksDelClassFunc(1005, 5, initA), 0);
    });
    EXPECT_EQ(out, warn("ksAddClassFunc: Class Function 8 not supported") +
                       warn("ksDelClassFunc: Class Function 5 not supported"));
}

TEST(Common, PrintWithClassHooks)
{
    Objects o;
    ksCommon *c = o.make(KS_SCENE_CLASS, "scene one");
    ksCommon *ch = o.make(KS_CHANNEL_CLASS);
    ksAddClass(c, ch);
    ksAddFunc(c, KS_UPDATE_FUNC, record, nullptr);
    char tag[] = "scene";
    // Class print hook for scenes; its line "hooked scene" comes after the list of attached
    // classes.
    ksAddClassFunc(KS_SCENE_CLASS, KS_PRINT_CLASS_FUNC, printHook, tag);
    c->setEnabled(0);
    const std::string out = captureStdout([&] { ksPrint(c); });
    // Removed at once so the hook doesn't reach later tests.
    ksDelClassFunc(KS_SCENE_CLASS, KS_PRINT_CLASS_FUNC, printHook);
    const std::vector<std::string> want = {
        "Printing scene: \"scene one\": 0x",
        "{",
        "\tState             : Disabled",
        "\tUser Data         : 0x0",
        "\tDelete Callbacks  : 0",
        "\tState Callbacks   : 0",
        "\tUpdate Callbacks  : 1",
        "\tAttached Class(es): 1",
        "\t    type 1000: channel",
        "\thooked scene",
        "\tUser Data: 0x0",
        "}",
        "",
    };
    std::vector<std::string> got = kerntest::lines(out);
    ASSERT_EQ(got.size(), want.size()) << out;
    // Only the prefix of the first line is checked, since it ends in an address.
    EXPECT_EQ(got[0].rfind(want[0], 0), 0u) << got[0];
    for (size_t i = 1; i < want.size(); i++)
        EXPECT_EQ(got[i], want[i]);
}

TEST(Common, WriteADFHeaders)
{
    Objects o;
    ksCommon *a = o.make(KS_SCENE_CLASS), *b = o.make(KS_SCENE_CLASS), *named = o.make(KS_SCENE_CLASS, "named");
    pftest::TempDir dir;
    const std::string path = dir.path() + "/out.adf";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ksWriteADF(a, 2, f);
    ksWriteADF(b, 2, f);
    ksWriteADF(named, 2, f);
    ksWriteADF(a, 1, f);
    fclose(f);
    std::string text;
    f = fopen(path.c_str(), "r");
    for (int ch; (ch = fgetc(f)) != EOF;)
        text += static_cast<char>(ch);
    fclose(f);
    // Unnamed objects written in mode 2 get a running number in quotes, "1" and "2"; in mode 1
    // unnamed a is written as "".
    EXPECT_EQ(text, "\"1\" {\n}\n\n\"2\" {\n}\n\n\"named\" {\n}\n\n\"\" {\n}\n\n");
}

TEST(Common, FlatFunctionsOnPositions)
{
    ksPosition *a = ksNewPos(), *b = ksNewPos();
    ksPosVec(a, 1, 2, 3, 10, 20, 30);
    EXPECT_EQ(ksCopy(b, a), 0);
    float x, y, z, h, p, r;
    ksGetPosVec(b, &x, &y, &z, &h, &p, &r);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(r, 30.0f);
    const std::string out = captureStdout([&] { ksPrint(b); });
    // Only checks that a 1 appears in the print.
    EXPECT_NE(out.find("1"), std::string::npos);
    ksDelete(a);
    ksDelete(b);
}

} // namespace

} // namespace test_common
