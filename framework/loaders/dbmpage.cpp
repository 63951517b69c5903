// Paging: page-in and page-out requests queued by the application, the
// page step the database stage runs, and the collection of its results.
#include "dbm.h"
#include "loadint.h"
#include "ksdataset.h"

#include "ksfifo.h"
#include "system.h"

#include "pfpipeline.h"

#include <vector>

namespace {
void refuse(const char *what, const ksDataSet *ds)
{
    ksNotify(KS_NFY_WARN, 0, what, _ksNameOf(ds));
    ksNotify(KS_NFY_WARN, 0, " -> state %d", ds->getPageState());
}

// Queues a request and moves the data set to `state`; a full queue leaves
// it where it was, so a later request can try again.
int request(ksFifo *queue, ksDataSet *ds, int state, const char *what)
{
    const int before = ds->getPageState();
    ds->putPageState(state);
    if (queue && queue->add(ds) == 0)
        return 0;
    ds->putPageState(before);
    ksNotify(KS_NFY_WARN, 0, "%s dataset \"%s\": request queue full", what, _ksNameOf(ds));
    return -1;
}

// The page step's own buffer (one per process that runs the step) and the
// results a full result queue could not take yet.
pfBuffer *stepBuffer;
std::vector<ksDataSet *> &unsent()
{
    static std::vector<ksDataSet *> v;
    return v;
}

void sendResults(ksFifo *results, std::vector<ksDataSet *> &done)
{
    std::vector<ksDataSet *> &wait = unsent();
    wait.insert(wait.end(), done.begin(), done.end());
    size_t sent = 0;
    while (sent < wait.size() && results && results->add(wait[sent]) == 0)
        sent++;
    wait.erase(wait.begin(), wait.begin() + static_cast<long>(sent));
    if (!wait.empty())
        ksNotify(KS_NFY_WARN, 0, "dbm: result queue full, %d results wait for the next step",
                 static_cast<int>(wait.size()));
}
} // namespace

int ksDbm::pageIn(ksDataSet *ds)
{
    if (!ds)
        return -1;
    if (ds->getPageState() != KSDS_PAGED_OUT) {
        refuse("Cannot page in dataset \"%s\"", ds);
        return -1;
    }
    ksNotify(KS_NFY_INFO, 0, "Paging in dataset \"%s\"", _ksNameOf(ds));
    // A data set paged only after configuration still finds a step to
    // serve it, unless the program runs a database function of its own.
    if (ksCommon::gSystem && ksCommon::gSystem->getState() && !pfGetDBaseFunc())
        pfDBaseFunc(pageCallback);
    return request(pageIns, ds, KSDS_PAGING_IN, "Cannot page in");
}

int ksDbm::pageOut(ksDataSet *ds)
{
    if (!ds)
        return -1;
    if (ds->getPageState() != KSDS_PAGED_IN) {
        refuse("Cannot page out dataset \"%s\"", ds);
        return -1;
    }
    ksNotify(KS_NFY_INFO, 0, "Paging out dataset \"%s\"", _ksNameOf(ds));
    return request(pageOuts, ds, KSDS_PAGING_OUT, "Cannot page out");
}

int ksDbm::asyncDelete(pfNode *node)
{
    return deletions ? deletions->add(node) : -1;
}

void ksDbm::pageCallback(void *)
{
    ksDbm *m = get(0);
    if (!m) {
        pfDBase();
        return;
    }
    pfBuffer *before = pfGetCurBuffer();
    if (!stepBuffer)
        stepBuffer = pfNewBuffer();
    // The loaders build into the step's own buffer; the merge hands what
    // they made to the application.
    if (stepBuffer)
        pfSelectBuffer(stepBuffer);
    std::vector<ksDataSet *> done;
    bool merge = !unsent().empty();

    const int deletes = m->deletions->getNum();
    if (deletes > 0)
        merge = true;
    for (int i = 0; i < deletes; i++) {
        void *node = m->deletions->get();
        ksNotify(KS_NFY_NOTE, 0, "dbase: deleting item");
        pfAsyncDelete(node);
    }
    // Requests for a data set deleted since they were queued are dropped.
    while (m->pageOuts->getNum() > 0) {
        auto *ds = static_cast<ksDataSet *>(m->pageOuts->get());
        if (!ksDataSet::isInstance(ds))
            continue;
        ksNotify(KS_NFY_INFO, 0, "dbm: unloading dataset \"%s\"", _ksNameOf(ds));
        ds->unloadNow();
        done.push_back(ds);
        merge = true;
    }
    if (m->pageIns->getNum() > 0) {
        auto *ds = static_cast<ksDataSet *>(m->pageIns->get());
        if (ksDataSet::isInstance(ds)) {
            ksNotify(KS_NFY_INFO, 0, "dbm: Starting read on dataset \"%s\"", _ksNameOf(ds));
            const int r = ds->loadNow();
            ds->setPageError(r);
            if (r != 0)
                ksNotify(KS_NFY_WARN, 0, "dbm: ERROR %d loading dataset \"%s\"", r, _ksNameOf(ds));
            ksNotify(KS_NFY_INFO, 0, "dbm:  -> dataset \"%s\" has been read", _ksNameOf(ds));
            done.push_back(ds);
            merge = true;
        }
    }
    if (merge) {
        ksNotify(KS_NFY_NOTE, 0, "dbm: merging buffer");
        if (stepBuffer)
            pfMergeBuffer();
        ksNotify(KS_NFY_NOTE, 0, "dbm: merge complete");
        sendResults(m->results, done);
    }
    pfDBase();
    // Run inside the application, the step gives its buffer back.
    if (before && before != stepBuffer)
        pfSelectBuffer(before);
}

int ksDbm::update()
{
    const int n = results ? results->getNum() : 0;
    for (int i = 0; i < n; i++) {
        auto *ds = static_cast<ksDataSet *>(results->get());
        if (!ksDataSet::isInstance(ds))
            continue;
        switch (ds->getPageState()) {
        case KSDS_PAGING_IN: ds->putPageState(ds->getPageError() == 0 ? KSDS_PAGED_IN : KSDS_PAGED_OUT); break;
        case KSDS_PAGING_OUT: ds->putPageState(KSDS_PAGED_OUT); break;
        default:
            ksNotify(KS_NFY_WARN, 0, "unknown change to dataset \"%s\":%d", _ksNameOf(ds), ds->getPageState());
            break;
        }
    }
    return ksCommon::update();
}
