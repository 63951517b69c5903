// Per-buffer copies of geometry sets and graphics-state objects for the
// display lists: a buffer copy must never share a changeable toolkit object
// with the application, which edits its own while the cull and draw stages
// read older buffers. Everything here runs in the application process. A
// buffer record's arrays are toolkit blocks held by its geoset, so they go
// only when no stage draws it any more.
#ifndef KS_GSETCOPY_H
#define KS_GSETCOPY_H

#include <cstdint>

class ksList;
class pfGeoSet;

// One source array of an application record: its address and its length
// in bytes.
struct s_ksGSetArray {
    void *addr;
    int32_t len;
};

// A geoset carried through a display list. An application record (made when
// the element is added) holds the caller's geoset and its arrays in copy
// order (`attrLists`, a list of s_ksGSetArray); a buffer record holds a
// geoset of its own with arrays of its own, and no `attrLists`.
//
// Copy order: primitive lengths (strip types only), coordinates and their
// index list, normals and index, colours and index, texture coordinates and
// index; absent arrays take no room.
struct s_ksGeoSet {
    pfGeoSet *gset;
    int32_t size;
    ksList *attrLists;
};

// Bytes of the geoset's arrays in copy order. Each array counts with the
// size of the toolkit or framework block it lives in; an array in neither
// kind of block is sized from the set's counts and bindings (an index list
// from the vertex count), after the block query's warning.
// Array sizes are allocation sizes; an array in no known block gets one
// warning and is sized from the set.
int _ksGetGSetSize(pfGeoSet *gset);
// A new buffer record copied from src, in the shared arena; null when src
// has no coordinate list.
// NULL for a geoset without coordinates: the buffer copy keeps a NULL
// entry and the player skips it.
s_ksGeoSet *_ksMakeKSSet(pfGeoSet *src);
// Fills rec (whose gset the caller has set) as an application record. The
// entries keep the arrays the geoset has now: a geoset that later gets new
// arrays needs a new record.
void _ksMakeKSSetAttrLists(s_ksGeoSet *rec);
// Refreshes a buffer record from an application record: the number of
// primitives and every listed array. Records of different sizes (the
// caller gave its geoset new arrays) are refused with a level-5 notice and
// the copy keeps its geometry.
// Records of different sizes change nothing (a notice): a geoset given new
// arrays is replaced in its list, not updated.
void _ksUpdateGSet(s_ksGeoSet *dst, s_ksGeoSet *src);
// Frees a record of either kind: its geoset goes to pfDelete unless
// `keepGSet` (an application record's geoset is the caller's).
void _ksFreeKSSet(s_ksGeoSet *rec, int keepGSet);

// A copy in the shared arena of a material, texture environment, fog or
// geostate; null for null or any other object. A geostate copy owns its
// materials, fog and texture environment and shares the source's texture.
void *_ksNewPfStateCopy(void *obj);
// Copies src onto dst of the same toolkit type (nothing for other types);
// a geostate keeps its own materials, fog and texture environment. 0 when
// either is null, else 1.
int _ksCopyPfState(void *dst, void *src);

#endif
