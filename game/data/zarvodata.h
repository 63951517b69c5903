// The game's data set: every model, texture, page, sound, path and the ADF
// the game finds by name, made here from one description of the world
// (world.h), and the check that every name the game looks up resolves
// (names.h is the one list: a name is added there first). The build runs
// zarvo_mkdata (target game_data), which also lays out the run folder.
#ifndef ZARVO_DATA_H
#define ZARVO_DATA_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a generation may leave out or spoil on purpose. Only tests set
// these, to prove the checker finds the fault.
struct zdOptions {
    // "Object/part": the object's model is written without that part.
    std::vector<std::string> dropParts;
    // "trainPath" is written without its "close".
    bool openTrainPath = false;

    bool drops(const std::string &object, const std::string &part) const;
};

// What differs between the ADFs the tests and the game write.
struct zdAdfOptions {
    std::string tndhost = "127.0.0.1:8000";
    int disPort = 3000;
    std::string notify = "warn";
    int winW = 1024, winH = 768;
};

// Where a generation writes: a folder, the first failure, the byte count.
class zdSink {
public:
    explicit zdSink(std::string root) : root_(std::move(root)) {}

    // Writes root/rel whole, making its folders. False, and the failure
    // kept, when it cannot.
    bool write(const std::string &rel, const void *data, size_t n);
    bool write(const std::string &rel, const std::vector<uint8_t> &b) { return write(rel, b.data(), b.size()); }
    bool write(const std::string &rel, const std::string &s) { return write(rel, s.data(), s.size()); }
    // For writers that open their own file (libaudiofile, the RGB writer):
    // makes the folders and answers root/rel; empty when a folder cannot
    // be made.
    std::string path(const std::string &rel);
    // Records that root/rel could not be written; always false.
    bool fail(const std::string &rel);
    // Counts bytes a writer of its own put into a file.
    void counted(uint64_t n) { bytes_ += n; }

    const std::string &root() const { return root_; }
    // The first file that could not be written, empty when none.
    const std::string &failed() const { return failed_; }
    uint64_t bytes() const { return bytes_; }

private:
    std::string root_, failed_;
    uint64_t bytes_ = 0;
};

// The generators, each writing its share under the sink's root (the
// data folder: models/, textures/, sounds/, paths/, visual_data/img/).
// Each answers false once the sink has failed.
bool zdGenWorld(zdSink &out, const zdOptions &opt);  // terrain, bridges, bunkers, paths, map texture
bool zdGenModels(zdSink &out, const zdOptions &opt); // aircraft, targets, train, ships, cockpit, selection
bool zdGenMedia(zdSink &out, const zdOptions &opt);  // textures, intro pages, sounds

// The ADF text the game and the checker read.
std::string zdAdfText(const zdAdfOptions &opt);

// Writes the whole set under out/data and the ADF as out/run/zarvo.adf,
// through out.tmp-<pid> whose two folders are renamed into place; the
// rest of `out` stays. On failure names the file on
// `err`, removes what it wrote and answers 1; else 0.
// Atomic and deterministic: writes into OUT.tmp-<pid> and swaps data/ and
// run/ into OUT whole; on failure names the file, removes what it wrote and
// answers 1. No clock, host name or outside state: two runs are equal bytes.
int zdGenerate(const std::string &out, const zdOptions &opt, FILE *err);

// How long a check took, in seconds: the resolve pass after definition
// and configuration, and the whole check from the start of the framework.
struct zdCheckTimes {
    double resolve = 0, total = 0;
};

// Resolves every name the game looks up, from the run folder `adf` lies
// in. Each miss is one line on `err`. Answers 0, 1 when anything is
// missing, 2 when the ADF's sound server does not answer. Runs in a child
// process of its own and leaves no process behind.
int zdCheck(const std::string &adf, FILE *err, zdCheckTimes *times = nullptr);

#endif
