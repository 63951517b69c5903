// Update buffers, both sides of the hand-over played in one process.
#include "tnsound.h"
#include "tntest.h"

using tntest::child;

namespace {
// Builds a bare common record of the sound class named "o", with no id yet, for the buffer tests
// to register.
s_tnCommon *object()
{
    auto *c = static_cast<s_tnCommon *>(_tnCalloc(sizeof(s_tnCommon)));
    _tnInitCommonData(c, TN_CLASS_SND, "o");
    return c;
}

// The imaging side of one hand-over.
void handOver(s_tnBuffer *attach)
{
    // The imaging flag is raised only around propagating and resetting, so those calls run as the
    // imaging side and the rest of the test runs as the application.
    _tnSetImagingProcess(1);
    _tnBufPropUpds(attach);
    _tnBufReset(attach);
    _tnSetImagingProcess(0);
}
} // namespace

TEST(Buffer, IdsGivenBackAreReusedNewestFirst)
{
    // Each test runs in a child so the library objects it makes do not stay in the test process.
    child([] {
                  s_tnBuffer *b = _tnNewBuf(1024);
                  s_tnCommon *objs[10];
                  for (auto &o : objs) {
                      o = object();
                      _tnBufNewUpdatable(b, o);
                  }
                  // Ids are handed out in order from 0, so the tenth object registered gets 9.
                  EXPECT_EQ(objs[9]->id, 9);
                  // Giving back 3 and then 7 frees both ids: the next objects take 7, then 3, the
                  // newest returned first, and only then a fresh 10.
                  _tnBufDelUpdatable(b, objs[3]);
                  _tnBufDelUpdatable(b, objs[7]);
                  EXPECT_EQ(_tnGet(b->index, 3), nullptr);
                  int ids[3];
                  for (int &id : ids) {
                      s_tnCommon *o = object();
                      _tnBufNewUpdatable(b, o);
                      id = o->id;
                      EXPECT_EQ(_tnGet(b->index, id), o);
                  }
                  EXPECT_EQ(ids[0], 7);
                  EXPECT_EQ(ids[1], 3);
                  EXPECT_EQ(ids[2], 10);
                  // An attach buffer makes no ids.
                  s_tnBuffer *attach = _tnNewAttachBuf(b);
                  s_tnCommon *o = object();
                  o->id = 5;
                  _tnBufNewUpdatable(attach, o);
                  EXPECT_EQ(o->id, 5);
              });
}

TEST(Buffer, The1025thRecordDoublesTheList)
{
    child([] {
                  s_tnBuffer *b = _tnNewBuf(1024);
                  // The first 1024 records fill the list's initial capacity exactly.
                  for (int i = 0; i < 1024; i++)
                      _tnAppendUpdate(b->updates, i, 41);
                  EXPECT_EQ(b->updates->capacity, 1024);
                  // The 1025th append doubles the capacity to 2048 and keeps the earlier records
                  // in place.
                  _tnAppendUpdate(b->updates, 1024, 40);
                  EXPECT_EQ(b->updates->capacity, 2048);
                  EXPECT_EQ(b->updates->count, 1025);
                  EXPECT_EQ(b->updates->records[1024].code, 40);
                  EXPECT_EQ(b->updates->records[1023].id, 1023);
              });
}

TEST(Buffer, CreateAndDeleteInOneFrame)
{
    child([] {
                  tntest::initSys();
                  // Multiprocess mode puts new objects on the application buffer and holds their
                  // deletion until the imaging side has seen it.
                  tnProp(tnGetSys(), TN_SYS_MPMODE, 1);
                  s_tnBuffer *app = _tnAppBuffer();
                  s_tnBuffer *attach = _tnNewAttachBuf(app);
                  s_tnSound *s = tnNewSnd();
                  tnName(s, "brief");
                  ASSERT_EQ(s->common.buffer, app);
                  const int id = s->common.id;
                  // Deleting only marks the sound; it still counts until the application applies
                  // its deletes.
                  tnDelete(s);
                  EXPECT_EQ(s->common.deleted, 1);
                  EXPECT_EQ(tnGetNumSnd(), 1); // waits for the imaging process
                  tntest::Messages m;
                  handOver(attach);
                  // An object made and deleted before one hand-over never gets a copy on the
                  // attach side, and no warning is raised for it.
                  EXPECT_EQ(_tnGet(attach->index, id), nullptr); // made and deleted
                  EXPECT_TRUE(m.warnings().empty());
                  EXPECT_EQ(tnGetNumSnd(), 1);
                  // Applying the deletes drops the sound, empties the delete list and frees its id
                  // for the next object.
                  _tnBufApplyDeletes(app);
                  EXPECT_EQ(tnGetNumSnd(), 0);
                  EXPECT_EQ(_tnGetNum(app->updates->deletes), 0);
                  EXPECT_EQ(_tnGet(app->index, id), nullptr);
                  // The id comes back for the next object.
                  s_tnSound *t = tnNewSnd();
                  EXPECT_EQ(t->common.id, id);
              });
}

TEST(Buffer, CopiesTakeTheCommonUpdatesAndAnUpdateOfADeletedCopyWarns)
{
    child([] {
                  tntest::initSys();
                  tnProp(tnGetSys(), TN_SYS_MPMODE, 1);
                  s_tnBuffer *app = _tnAppBuffer();
                  s_tnBuffer *attach = _tnNewAttachBuf(app);
                  // A scene gets no buffer, so it is never copied to the attach side.
                  s_tnScene *holder = tnNewScene(); // never mirrored
                  EXPECT_EQ(holder->common.buffer, nullptr);
                  void *node = tnNewDCS();
                  // The first hand-over makes a separate copy of the node, found under the same
                  // id.
                  handOver(attach);
                  auto *copy = static_cast<s_tnCommon *>(_tnGet(attach->index, _tnGetID(node)));
                  ASSERT_NE(copy, nullptr);
                  EXPECT_NE(static_cast<void *>(copy), node);
                  tnName(node, "moved");
                  tnUserData(node, 99);
                  {
                      tntest::Messages m;
                      _tnCommonApplyUpd(copy, node, TN_UPD_NAME);
                      _tnCommonApplyUpd(copy, node, TN_UPD_USERDATA);
                      // Code 7 is not an update this copy knows, so it only warns; name, key and
                      // user data were taken from the node.
                      _tnCommonApplyUpd(copy, node, 7);
                      EXPECT_STREQ(copy->name, "moved");
                      EXPECT_EQ(copy->key, static_cast<s_tnCommon *>(node)->key);
                      EXPECT_EQ(copy->userData, 99);
                      EXPECT_TRUE(m.has("TN: Unknown Tonewright update."));
                  }
                  // After the deletion is handed over the copy is gone, so a later update record
                  // on its id warns with the deleted object's name, type and id.
                  tnDelete(node);
                  handOver(attach);
                  EXPECT_EQ(_tnGet(attach->index, _tnGetID(node)), nullptr);
                  tntest::Messages m;
                  _tnAppendUpdate(app->updates, _tnGetID(node), 41);
                  handOver(attach);
                  EXPECT_TRUE(m.has("TN: Update of deleted object (name= moved, type= 2002, update=41, updatable=" +
                                    std::to_string(_tnGetID(node)) + ")."));
              });
}
