/*
 * Maintains the head, tail and count of a doubly linked list of items. addToList and
 * removeFromList only relink; addAfter, remove and the destructor also create or delete items.
 */
#include "dtlist.h"

DtList::~DtList()
{
    DtListItem *item = head;
    while (item) {
        DtListItem *next = item->next;
        // The destructor is virtual, so subclass items are deleted as their own type.
        delete item;
        item = next;
    }
}

DtListItem *DtList::addAfter(void *data, DtListItem *after)
{
    DtListItem *item = new DtListItem(data);
    addToList(item, after);
    return item;
}

void DtList::addToList(DtListItem *item, DtListItem *after)
{
    item->prev = after;
    item->next = after ? after->next : head;
    if (item->next)
        item->next->prev = item;
    else
        tail = item;
    if (after)
        after->next = item;
    else
        head = item;
    count++;
}

void *DtList::remove(DtListItem *item)
{
    if (!item)
        return nullptr;
    removeFromList(item);
    void *data = item->data;
    delete item;
    return data;
}

void DtList::removeFromList(DtListItem *item)
{
    if (item->prev)
        item->prev->next = item->next;
    else
        head = item->next;
    if (item->next)
        item->next->prev = item->prev;
    else
        tail = item->prev;
    // The item is left unlinked with cleared links, ready for addToList again; it is not deleted.
    item->prev = item->next = nullptr;
    count--;
}

DtListItem *DtList::itemLookup(void *data) const
{
    for (DtListItem *item = head; item; item = item->next)
        if (item->data == data)
            return item;
    return nullptr;
}
