// The records of a fast file: one class per kind of piece, each writing
// its toolkit object into the container's sections and reading it back
// from the file image. Writing appends to the container's buffers (the
// sizes come out exact); reading takes every value through the bounds-
// checked cursor of the container's read state.
#ifndef KS_FASTREC_H
#define KS_FASTREC_H

#include "fast.h"

#include <cstdint>
#include <string>
#include <vector>

class pfGroup;
class pfGeode;
class pfGeoSet;
class pfGeoState;
class pfTexture;
class pfNode;
struct _pfSphere;

// What every record shares: directory entries, words, marks, names.
class ksFastThing {
public:
    static void put32(std::vector<uint8_t> &b, uint32_t v);
    static void putF(std::vector<uint8_t> &b, float v);
    static void putD(std::vector<uint8_t> &b, double v);
    static void putDir(std::vector<uint8_t> &b, int32_t type, uint32_t location);

    // Writing: the record's directory entry {type, next section-2 byte}.
    static void writeDirSeekLoc(ksFast *f, ksFastType type);
    // The entry of an already written shared record, or false.
    static bool isWritten(ksFast *f, const void *object, ksFastCDir *entry);
    static void markWritten(ksFast *f, const void *object, ksFastType type, uint32_t location);

    // Reading: takes the next entry when it has the type, cursor on its
    // data in section 2; -1 with "found %d in directory, expected %d"
    // and the position unchanged otherwise.
    static int readDirSeekLoc(ksFast *f, ksFastCDir &entry, ksFastType type);
    static void *isRead(ksFast *f, const ksFastCDir &entry);
    static void markRead(ksFast *f, const ksFastCDir &entry, void *object);

    static int unpadString(int length) { return (length + 3) & ~3; }
};

class ksFastNode : public ksFastThing {
public:
    // The name block: flag 1, length with the zero, padded text; or 0.
    static void writeNodeName(ksFast *f, const char *name);
    // -1 (reported) when the block does not fit its section.
    static int readNodeName(ksFast *f, std::string *name, bool *has);
    static void writeBSphere(ksFast *f, pfNode *node);
    static int readBSphere(ksFast *f, _pfSphere *sph);
    // Name and sphere onto a node read back.
    static void makePf(pfNode *node, const std::string &name, bool hasName, const _pfSphere &sph);
};

// Nodes. Write answers 0 or -1; Read answers the node made (or shared),
// null after a report.
class ksFastGroup : public ksFastNode {
public:
    static int Write(ksFast *f, pfGroup *group, int type);
    static pfNode *Read(ksFast *f, int type);
    static int childWrite(ksFast *f, const std::vector<pfNode *> &children);
    static int childRead(ksFast *f, pfGroup *group, int n);
    // The children that have a record (others are left out with a warning).
    static std::vector<pfNode *> writableChildren(pfGroup *group);
};
class ksFastObject : public ksFastThing {
public:
    static int Write(ksFast *f, pfNode *root);
    static pfNode *Read(ksFast *f);
};
class ksFastGeode : public ksFastNode {
public:
    static int Write(ksFast *f, pfGeode *geode, int type);
    static pfNode *Read(ksFast *f, int type);
};
class ksFastLightPoint : public ksFastNode {
public:
    static int Write(ksFast *f, pfNode *lp);
    static pfNode *Read(ksFast *f);
};

// Any node by its type code: the node read, or null after a report.
pfNode *ksFastReadNode(ksFast *f, int type);
int ksFastWriteNode(ksFast *f, pfNode *node);

class ksFastGSet : public ksFastNode {
public:
    // 0, or -1 for a geoset of a type outside 0-8 (left out).
    static int Write(ksFast *f, pfGeoSet *gset);
    static pfGeoSet *Read(ksFast *f);
    // The item count m; -1 for a type that has none.
    static int64_t getNumItems(int type, int n, const int32_t *lengths);
    static bool writable(pfGeoSet *gset);
};

class ksFastGeoState : public ksFastNode {
public:
    static const int attrs[9];
    static const int modes[12];
    static int Write(ksFast *f, pfGeoState *gs);
    static pfGeoState *Read(ksFast *f);
};

// State attributes: Write appends the record; Read answers the object made
// (a light array's 8 lights through `lights`), null after a report.
class ksFastAttr : public ksFastNode {
public:
    static int Write(ksFast *f, int slot, void *attr);
    // The record at the next directory entry: `type` is its code.
    static void *Read(ksFast *f, int type, void **lights);
};
class ksFastTexture : public ksFastNode {
public:
    static int Write(ksFast *f, pfTexture *tex);
    static pfTexture *Read(ksFast *f);
    // Bytes of a texture's image: rows padded to 4 bytes.
    static uint64_t imageBytes(int comp, int s, int t, int r);
};

#endif
