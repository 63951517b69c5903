// The view control of the DIS module (View Control PDUs stepping through
// remote entities). The stepping comes with the inbound entities.
#ifndef DIS_VIEW_H
#define DIS_VIEW_H

class disView {
public:
    int viewMode = 4;
    void *cursor = nullptr;
    void *tetherEntity = nullptr;
};

#endif
