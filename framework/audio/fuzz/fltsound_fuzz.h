// OpenFlight sound palettes and sound records under arbitrary bytes: the
// input is a run of records (big-endian opcode and length, then the
// record's bytes) as the reader hands them on, each record's length
// already checked against the input as the reader checks it against the
// file. Palettes (93) and sound records (91) go through the module's bead
// callbacks for one file of a fixture data set; then the fixture object
// takes the file's records (node pointers, part pointers, the sounds made
// from them) and its flight sounds are resolved. Everything the input made
// is taken away again. Used by the libFuzzer harness and by the test that
// replays the corpus.
#ifndef KS_FLTSOUND_FUZZ_H
#define KS_FLTSOUND_FUZZ_H

#include "audclasses.h"
#include "endian.h"
#include "ksdataset.h"
#include "ksentities.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The program the harness runs in: the one-process system of model
// programs with the audio module started (once per process).
inline void fltSoundFuzzStart()
{
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_FATAL);
    ksInitAudio();
    _ksConfigMinSys();
}

// True when the input was a whole run of records.
inline bool fltSoundFuzzOne(const uint8_t *data, size_t size)
{
    static ksDataSet *ds;
    static ksObject *obj;
    if (!gAudio || !gAudio->fltLdr)
        return false;
    if (!ds) {
        ds = ksNewDS();
        ksName(ds, "fuzz.flt");
        obj = ksNewObj();
        ksName(obj, "fuzz");
        ksObjDS(obj, ds);
    }
    audFltLdr *ldr = gAudio->fltLdr;
    audFltLdr::loadFlightInitCb(ds, ldr);
    audFltFile *file = ldr->current;
    if (!file)
        return false;

    bool whole = true;
    std::vector<uint8_t> record;
    for (size_t at = 0; at < size;) {
        if (size - at < 4) {
            whole = false;
            break;
        }
        const int opcode = plGetBE16(data + at);
        const size_t len = plGetBE16(data + at + 2);
        if (len < 4 || len > size - at) {
            whole = false;
            break;
        }
        // A copy of exactly the record's bytes, as the reader's buffer
        // would end there for a record at the end of a file.
        record.assign(data + at, data + at + len);
        if (opcode == 93)
            audFltLdr::audioPaletteCb(opcode, reinterpret_cast<char *>(record.data()), nullptr, ldr);
        else if (opcode == 91)
            audFltLdr::audioBeadCb(opcode, reinterpret_cast<char *>(record.data()), nullptr, ldr);
        at += len;
    }

    const int refs = ldr->beadRefs->getNum();
    ldr->postMakeDS(obj);
    ldr->preFlatten(obj);
    ldr->resolveSoundBeads(obj);
    // The sounds made: the flight sounds of this input.
    std::vector<s_tnSound *> sounds;
    for (int i = 0; i < ldr->flightSounds->getNum(); i++)
        sounds.push_back(static_cast<audFltSound *>((*ldr->flightSounds)[i])->sound);
    ldr->resolveFlightSounds(nullptr);

    for (s_tnSound *s : sounds) {
        if (!s)
            continue;
        if (void *w = tnGetSndWave(s)) {
            tnSndWave(s, nullptr);
            tnDelete(w);
        }
        tnDelete(s);
    }
    while (ldr->beadRefs->getNum() > refs) {
        void *ref = (*ldr->beadRefs)[ldr->beadRefs->getNum() - 1];
        ldr->beadRefs->remove(ldr->beadRefs->getNum() - 1);
        ksFree(ref);
    }
    ldr->files->remove(file);
    for (int i = 0; i < file->entries->getNum(); i++)
        ksFree((*file->entries)[i]);
    for (int i = 0; i < file->records->getNum(); i++)
        ksFree((*file->records)[i]);
    delete file->entries;
    delete file->records;
    if (file->names)
        ksFree(file->names);
    ksFree(file);
    ldr->current = nullptr;
    return whole;
}

#endif
