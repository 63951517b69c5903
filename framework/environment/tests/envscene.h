// The scene the environment's peer comparison draws on both sides: a grey
// floor below the eye, which looks along +y, under the sun at time of day
// 0.5 (elevation 30 degrees, colours halved) in a red linear fog.
#ifndef KS_ENVSCENE_H
#define KS_ENVSCENE_H

namespace envscene {

constexpr int kSize = 64;
constexpr float kFov = 90.0f;
constexpr float kNear = 1.0f, kFar = 1000.0f;
constexpr float kFogNear = 1.0f, kFogFar = 100.0f;
// The sun's base colours; the time of day 0.5 halves them.
constexpr float kSunAmbient = 0.2f, kSunDiffuse = 0.5f;
constexpr float kSunDir[3] = {0.0f, 0.8660254f, 0.5f};
constexpr float kMtlAmbient = 0.2f, kMtlDiffuse = 0.5f;
constexpr float kFloor[12] = {-300, 1, -5, 300, 1, -5, 300, 300, -5, -300, 300, -5};
// Rows from near the bottom (close) up to the horizon (all fog).
constexpr int kSamples[5][2] = {{32, 2}, {32, 10}, {10, 18}, {50, 24}, {32, 29}};

} // namespace envscene

#endif
