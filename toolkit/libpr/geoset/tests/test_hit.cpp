// Hit records: what each query token writes, the neutral answers behind
// clear flags, multi-queries, copy, comparison and printing.
#include "hit.h"

#include "list.h"
#include "pftest.h"
#include "type.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Releases the records newHit makes with plain delete when their HitPtr goes out of scope.
struct HitDeleter {
    void operator()(pfHit *h) const { delete h; }
};
using HitPtr = std::unique_ptr<pfHit, HitDeleter>;

HitPtr newHit()
{
    return HitPtr(pfNewHit(nullptr));
}

// The bytes one token writes, and how many it says it wrote.
struct Answer {
    // The count pfQueryHit returned; zero or negative means no bytes were kept.
    int size;
    std::vector<unsigned char> bytes;
};

Answer ask(const pfHit *h, unsigned token)
{
    // 0xa5 fill makes a zero answer distinguishable from untouched memory; 128 bytes exceeds the
    // largest answer, a 64-byte matrix.
    unsigned char buf[128];
    memset(buf, 0xa5, sizeof buf);
    int n = pfQueryHit(h, token, buf);
    // Only the first n bytes are kept; for n of zero or less the vector is empty.
    return {n, std::vector<unsigned char>(buf, buf + (n > 0 ? n : 0))};
}

// The raw bytes of a value in memory order, to compare with what a query wrote.
template <class T> std::vector<unsigned char> bytesOf(const T &v)
{
    const auto *p = reinterpret_cast<const unsigned char *>(&v);
    return std::vector<unsigned char>(p, p + sizeof v);
}

std::vector<unsigned char> zeros(size_t n)
{
    return std::vector<unsigned char>(n, 0);
}

// The identity is the matrix a record answers for its transform when the flags say it holds none.
pfMatrix identity()
{
    pfMatrix m;
    m.makeIdent();
    return m;
}

// A record as a triangle hit would leave it, with every field distinct.
void fill(pfHit *h, unsigned flags)
{
    h->flags = flags;
    h->segIndex = 5;
    h->seg.pos.set(1, 2, 3);
    h->seg.dir.set(0, 0, -1);
    h->seg.length = 7;
    h->point.set(1, 2, 0.5f);
    h->normal.set(0, 0, 1);
    for (int k = 0; k < 3; k++)
        h->verts[k].set(static_cast<float>(k), 10.0f + k, 0.5f);
    h->triIndex = 3;
    h->primIndex = 11;
    // These addresses are only copied and compared as bytes; the tests never dereference them.
    h->gset = reinterpret_cast<pfGeoSet *>(uintptr_t{0x1000});
    h->node = reinterpret_cast<pfNode *>(uintptr_t{0x2000});
    h->nodeName = "wing";
    // A translation, so the filled transform differs from the identity a fresh record answers.
    h->xform.makeTrans(4, 5, 6);
}

TEST(Hit, ClassIsRegisteredWithItsLock)
{
    pfType *t = pfGetHitClassType();
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->getName(), "pfHit");
    EXPECT_EQ(t->getParent(), pfObject::classType);
    EXPECT_NE(_pfIsectLock, nullptr); // the test program has a semaphore arena
    HitPtr h = newHit();
    EXPECT_TRUE(pfMemory::isOfType(h.get(), t));
}

// Every token's size, with the value a fresh record answers and the value
// a filled one answers when its flags say the field holds something.
TEST(Hit, EachTokenWritesItsField)
{
    HitPtr fresh = newHit();
    HitPtr full = newHit();
    // Every flag is set, so each field answers its filled value.
    fill(full.get(), PFHF_VALID | PFHF_POINT | PFHF_NORMAL | PFHF_INDICES | PFHF_ON_PRIM | PFHF_VERTS | PFHF_XFORM);
    const pfHit *f = full.get();
    // Sizes: the segment is 28 bytes (two 12-byte vectors and a 4-byte length), the vertices 3 x
    // 12 = 36; the path answers zeros for both records since neither has one.
    struct Case {
        unsigned token;
        std::vector<unsigned char> freshValue, fullValue;
    } cases[] = {
        {PFHQ_FLAGS, zeros(4), bytesOf(f->flags)},
        {PFHQ_SEGNUM, zeros(4), bytesOf(5)},
        {PFHQ_SEG, zeros(28), bytesOf(f->seg)},
        {PFHQ_POINT, zeros(12), bytesOf(f->point)},
        {PFHQ_NORMAL, zeros(12), bytesOf(f->normal)},
        {PFHQ_VERTS, zeros(36), bytesOf(f->verts)},
        {PFHQ_TRI, bytesOf(-1), bytesOf(3)},
        {PFHQ_PRIM, bytesOf(-1), bytesOf(11)},
        {PFHQ_GSET, zeros(8), bytesOf(f->gset)},
        {PFHQ_NODE, zeros(8), bytesOf(f->node)},
        {PFHQ_NODENAME, zeros(8), bytesOf(f->nodeName)},
        {PFHQ_XFORM, bytesOf(identity()), bytesOf(f->xform)},
        {PFHQ_PATH, zeros(8), zeros(8)},
    };
    for (const Case &c : cases) {
        // Failures are labelled with the token being asked.
        SCOPED_TRACE(c.token);
        Answer a = ask(fresh.get(), c.token);
        EXPECT_EQ(a.size, static_cast<int>(c.freshValue.size()));
        EXPECT_EQ(a.bytes, c.freshValue);
        Answer b = ask(f, c.token);
        EXPECT_EQ(b.size, static_cast<int>(c.fullValue.size()));
        EXPECT_EQ(b.bytes, c.fullValue);
    }
}

// A bounding-box hit (flags 0x03) hides whatever an earlier triangle hit
// left in the other fields.
TEST(Hit, ClearFlagsHideStaleFields)
{
    HitPtr h = newHit();
    fill(h.get(), PFHF_VALID | PFHF_POINT);
    // The vertices were filled but their flag is clear, so the answer is zeros.
    EXPECT_EQ(ask(h.get(), PFHQ_VERTS).bytes, zeros(36));
    EXPECT_EQ(ask(h.get(), PFHQ_NORMAL).bytes, zeros(12));
    EXPECT_EQ(ask(h.get(), PFHQ_TRI).bytes, bytesOf(-1));
    EXPECT_EQ(ask(h.get(), PFHQ_PRIM).bytes, bytesOf(-1));
    EXPECT_EQ(ask(h.get(), PFHQ_XFORM).bytes, bytesOf(identity()));
    EXPECT_EQ(ask(h.get(), PFHQ_POINT).bytes, bytesOf(h->point));
}

TEST(Hit, UnknownTokensWriteNothingAndWarn)
{
    HitPtr h = newHit();
    for (unsigned token : {0u, 10u, 19u, 24u, 0x80000000u}) {
        SCOPED_TRACE(token);
        // One capture per token, so the count covers this token's query alone.
        pftest::NotifyCapture cap;
        unsigned char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(pfQueryHit(h.get(), token, buf), 0);
        // The first byte unchanged shows nothing was written.
        EXPECT_EQ(buf[0], 1);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.messages()[0].severity, 2);
        EXPECT_EQ(cap.messages()[0].code, 1);
        // The token is printed as a signed int, so 0x80000000 shows as -2147483648.
        EXPECT_EQ(cap.messages()[0].text,
                  "pfHit::query() - unknown query token " + std::to_string(static_cast<int>(token)) + "\n");
    }
}

// Answers are packed back to back; an unknown token takes no room, and a
// pointer after a 4-byte answer lands unaligned.
TEST(Hit, MultiQueryPacksAnswers)
{
    HitPtr h = newHit();
    fill(h.get(), PFHF_VALID | PFHF_POINT);

    // Token lists end at 0, and warnings counts the unknown tokens met.
    struct Case {
        std::vector<unsigned> tokens;
        int warnings;
        std::vector<unsigned char> expect;
    } cases[] = {
        {{PFHQ_FLAGS, PFHQ_POINT, 0}, 0, {}},
        {{PFHQ_FLAGS, 99, PFHQ_POINT, 0}, 1, {}},
        {{PFHQ_SEGNUM, PFHQ_GSET, PFHQ_TRI, 0}, 0, {}},
        {{0, PFHQ_FLAGS}, 0, {}},
    };
    auto append = [](std::vector<unsigned char> &v, const std::vector<unsigned char> &w) {
        v.insert(v.end(), w.begin(), w.end());
    };
    append(cases[0].expect, bytesOf(h->flags));
    append(cases[0].expect, bytesOf(h->point));
    // Token 99 takes no room, so the bytes are those of case 0; the fourth case stops at its
    // leading 0 and writes nothing.
    cases[1].expect = cases[0].expect;
    append(cases[2].expect, bytesOf(5));
    append(cases[2].expect, bytesOf(h->gset));
    // The pointer sits at offset 4, after the 4-byte segment number, and the -1 triangle index
    // follows it.
    append(cases[2].expect, bytesOf(-1));

    for (const Case &c : cases) {
        pftest::NotifyCapture cap;
        unsigned char buf[64];
        memset(buf, 0xa5, sizeof buf);
        // The return is the total bytes written for all tokens.
        const int n = pfMQueryHit(h.get(), c.tokens.data(), buf);
        EXPECT_EQ(n, static_cast<int>(c.expect.size()));
        EXPECT_EQ(std::vector<unsigned char>(buf, buf + c.expect.size()), c.expect);
        // The byte after the answers is still 0xa5: nothing is written past them.
        EXPECT_EQ(buf[c.expect.size()], 0xa5);
        EXPECT_EQ(static_cast<int>(cap.count()), c.warnings);
    }
}

TEST(Hit, NullRecordIsRefused)
{
    pftest::NotifyCapture cap;
    unsigned tokens[] = {PFHQ_FLAGS, 0};
    int v = 7;
    EXPECT_EQ(pfQueryHit(nullptr, PFHQ_FLAGS, &v), -1);
    EXPECT_EQ(pfMQueryHit(nullptr, tokens, &v), -1);
    // Neither call wrote into v.
    EXPECT_EQ(v, 7);
    // Unlike the unknown-token warning, these texts end without a newline.
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfQueryHit() NULL pfHit*.", "pfMQueryHit() NULL pfHit*."}));
    EXPECT_EQ(cap.messages()[0].severity, 2);
    EXPECT_EQ(cap.messages()[0].code, 1);
}

// copy takes the fields, but the vertices and the matrix only when the
// source's flags say they hold something, and never the segment set.
TEST(Hit, CopyTakesOnlyValidVertsAndMatrix)
{
    HitPtr src = newHit(), dst = newHit();
    // Without PFHF_VERTS and PFHF_XFORM, so the first copy leaves those fields alone.
    fill(src.get(), PFHF_VALID | PFHF_POINT | PFHF_INDICES);
    int ud;
    // The local's address is cleared from both records before the test returns.
    src->pr_setUserData(&ud);
    src->segSet = reinterpret_cast<_pfSegSet *>(uintptr_t{0x3000});
    pfMatrix before;
    // The scale matrix and the -1 vertices in dst make any overwrite visible.
    before.makeScale(2, 2, 2);
    dst->xform = before;
    for (auto &v : dst->verts)
        v.set(-1, -1, -1);

    EXPECT_EQ(dst->copy(src.get()), 1);
    EXPECT_EQ(dst->flags, src->flags);
    EXPECT_EQ(dst->segIndex, 5);
    EXPECT_EQ(memcmp(&dst->seg, &src->seg, sizeof dst->seg), 0);
    EXPECT_TRUE(pfEqualVec3(dst->point, src->point));
    EXPECT_TRUE(pfEqualVec3(dst->normal, src->normal));
    EXPECT_EQ(dst->triIndex, 3);
    EXPECT_EQ(dst->primIndex, 11);
    EXPECT_EQ(dst->gset, src->gset);
    EXPECT_EQ(dst->node, src->node);
    EXPECT_EQ(dst->nodeName, src->nodeName);
    EXPECT_EQ(dst->getUserData(), &ud);
    // dst's segment set stays as it was made, not taking the source's.
    EXPECT_EQ(dst->segSet, nullptr);
    EXPECT_TRUE(pfEqualMat(dst->xform, before));
    EXPECT_TRUE(pfEqualVec3(dst->verts[0], pfVec3(-1, -1, -1)));

    // With both flags set, the second copy takes the transform and the vertices too.
    src->flags |= PFHF_VERTS | PFHF_XFORM;
    EXPECT_EQ(dst->copy(src.get()), 1);
    EXPECT_TRUE(pfEqualMat(dst->xform, src->xform));
    EXPECT_TRUE(pfEqualVec3(dst->verts[2], src->verts[2]));
    src->pr_setUserData(nullptr);
    dst->pr_setUserData(nullptr);
}

TEST(Hit, CopyOfThePath)
{
    HitPtr src = newHit(), dst = newHit();
    pfList *srcPath = new (nullptr) pfList(pfList::EltSize, 4);
    int a, b;
    srcPath->add(&a);
    srcPath->add(&b);
    src->path = srcPath;

    // A record without a path object has nowhere to take the path to.
    EXPECT_EQ(dst->copy(src.get()), 1);
    // The source's path is not attached to a record that had none.
    EXPECT_EQ(dst->path, nullptr);

    // One with a path object has the source's copied into it.
    pfList *dstPath = new (nullptr) pfList(pfList::EltSize, 1);
    dst->path = dstPath;
    EXPECT_EQ(dst->copy(src.get()), 1);
    // The same list object as before, now holding the source's two elements.
    EXPECT_EQ(dst->path, dstPath);
    ASSERT_EQ(dstPath->getNum(), 2);
    EXPECT_EQ(dstPath->get(0), &a);
    EXPECT_EQ(dstPath->get(1), &b);
    delete srcPath;
    delete dstPath;
}

TEST(Hit, CopyRefusesWhatIsNotAHit)
{
    HitPtr dst = newHit();
    // A marker: refused copies must leave it, and copying a record onto itself keeps it.
    dst->segIndex = 9;
    pfList *other = new (nullptr) pfList();
    pftest::NotifyCapture cap;
    EXPECT_EQ(dst->copy(nullptr), 0);
    EXPECT_EQ(dst->copy(other), 0);
    // Self-copy succeeds and, as the two captured texts show, logs nothing.
    EXPECT_EQ(dst->copy(dst.get()), 1);
    EXPECT_EQ(dst->segIndex, 9);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfHit::copy() - NULL source",
                                                     "pfHit::copy() - pfList is not a pfHit"}));
    delete other;
}

// Records with the same user data order by address.
TEST(Hit, CompareOrdersByUserDataThenAddress)
{
    HitPtr a = newHit(), b = newHit();
    // sign is what address order alone gives.
    const int sign = a.get() < b.get() ? -1 : 1;
    EXPECT_EQ(a->compare(a.get()), 0);
    EXPECT_EQ(a->compare(b.get()), sign);
    EXPECT_EQ(b->compare(a.get()), -sign);

    // Different user data decides before the addresses do.
    int ud[2];
    // The user data goes against address order, so the answers below can only come from the user
    // data.
    pfHit *lo = sign < 0 ? b.get() : a.get(); // the higher address gets the lower user data
    pfHit *hi = sign < 0 ? a.get() : b.get();
    lo->pr_setUserData(&ud[0]);
    hi->pr_setUserData(&ud[1]);
    EXPECT_EQ(lo->compare(hi), -1);
    EXPECT_EQ(hi->compare(lo), 1);
    // Cleared before ud goes out of scope.
    lo->pr_setUserData(nullptr);
    hi->pr_setUserData(nullptr);
}

TEST(Hit, PrintNamesTheRecord)
{
    HitPtr h = newHit();
    char expect[64];
    snprintf(expect, sizeof expect, "pfHit: 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h.get())));
    // A null prefix writes nothing before the record's line.
    for (const char *prefix : {"  > ", static_cast<const char *>(nullptr)}) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        // print reports 1 here.
        EXPECT_EQ(h->print(0, 0, prefix, f), 1);
        rewind(f);
        char line[128] = {};
        // Only the first line is read and compared.
        ASSERT_NE(fgets(line, sizeof line, f), nullptr);
        fclose(f);
        EXPECT_EQ(std::string(line), std::string(prefix ? prefix : "") + expect);
    }
}

} // namespace
