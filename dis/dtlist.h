// A doubly linked list of data pointers. The list owns its items, never
// the data they point to.
#ifndef DT_LIST_H
#define DT_LIST_H

class DtListItem {
public:
    explicit DtListItem(void *d = nullptr) : data(d) {}
    virtual ~DtListItem() = default;

    DtListItem *prev = nullptr;
    DtListItem *next = nullptr;
    void *data;
};

class DtList {
public:
    DtList() = default;
    DtList(const DtList &) = delete;
    DtList &operator=(const DtList &) = delete;
    // Deletes every item; the data stay.
    virtual ~DtList();

    // A new item for `data` after `after`, or at the head when it is null.
    // Re-adding the key of `after` leaves it in place.
    DtListItem *addAfter(void *data, DtListItem *after);
    void addToList(DtListItem *item, DtListItem *after);
    // Unlinks and deletes the item, answering its data.
    void *remove(DtListItem *item);
    void removeFromList(DtListItem *item);
    DtListItem *itemLookup(void *data) const;

    DtListItem *getHead() const { return head; }
    DtListItem *getTail() const { return tail; }
    int getCount() const { return count; }

private:
    DtListItem *head = nullptr;
    DtListItem *tail = nullptr;
    int count = 0;
};

#endif
