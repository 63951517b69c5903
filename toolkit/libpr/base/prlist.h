// Flat functions over pfList, the toolkit's general list of pointers. Each
// checks its list first and reports a null one.
#ifndef PF_PRLIST_H
#define PF_PRLIST_H

class pfList;
class pfType;

// eltSize is the size of one pointer; 4 is accepted for it as well.
pfList *pfNewList(int eltSize, int n, void *arena);
pfType *pfGetListClassType(void);

// Bytes per element: the size of a pointer.
int pfGetListEltSize(const pfList *list);
void **pfGetListArray(const pfList *list);
void pfListArrayLen(pfList *list, int len);
int pfGetListArrayLen(const pfList *list);
void pfNum(pfList *list, int num);
int pfGetNum(const pfList *list);
void pfSet(pfList *list, int i, void *elt);
// Any slot of the array, in use or not; null outside it.
void *pfGet(const pfList *list, int i);
void pfResetList(pfList *list);
void pfCombineLists(pfList *dst, const pfList *a, const pfList *b);
void pfAdd(pfList *list, void *elt);
void pfInsert(pfList *list, int i, void *elt);
int pfSearch(const pfList *list, void *elt);
int pfRemove(pfList *list, void *elt);
void pfRemoveIndex(pfList *list, int i);
int pfMove(pfList *list, int i, void *elt);
int pfFastRemove(pfList *list, void *elt);
int pfReplace(pfList *list, void *oldElt, void *newElt);

#endif
