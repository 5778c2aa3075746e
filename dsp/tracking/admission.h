// Admission and gate of one harmonic, in the update of the pending frame.
//
// From the frame's amplitude A = p + e the harmonic's statistics move:
// the alpha spread and the innovation power (the evidence's background),
// the slow coherent average b, the means Q, S2 and F, and the crowded-lobe
// estimate. A harmonic not yet admitted is admitted on its own test
// (coherent, above chance, lobe-shaped) or, where louder material shares
// its lobe, on a significant slow estimate; either only while the series
// shows a drone and the comb at the loop's fundamental allows it. The
// evidence l = (2 Re(A conj p) - |p|^2) / R is summed (with a leak toward
// the top) into Z, whose sign sets the gate's target; the gate moves half
// way per frame, and a harmonic whose gate stays shut for a second is
// forgotten (its model kept).
//
// Pure functions on one harmonic's view; real-time safe.
#pragma once

#include <cstdint>

#include "dsp/tracking/harmonic_state.h"
#include "dsp/tracking/tracking_rates.h"

namespace quelo::tracking {

// What decides this frame's admission, beside the harmonic's own state.
struct AdmissionContext {
  bool seriesHeld;         // enough of the series passed its own test at once, or a drone is held
  bool combOk;             // the comb at the loop's fundamental allows admission
  bool fundamentalSteady;  // the fundamental has passed for seconds: allows admission in the comb's place
  double silentLobe;       // lobe energy (estimation bins) of a sine at -120 dB re full scale
  bool weightedAdmission;  // the crowded-lobe estimate admits, and must be above chance for the own test
  double slowRate;         // the crowded-lobe average's forgetting per frame
};

// What the rest of the update needs from one harmonic's step.
struct AdmissionStep {
  bool own;       // it passed its own coherence test
  bool snap;      // newly admitted, its model starts from the value it has shown
  bool fell;      // the lobe holds a sixteenth of the predicted drone or less
  double fit;     // min(1, |A|^2 g2 / x2): how lobe-shaped the frame is
  Complex shown;  // b |A| / Q: the coherent average's phase at the frame's magnitude times sqrt(coh)
};

// The whole step of harmonic i + 1, in order: evidence statistics,
// admission statistics, admission, gate. Reads the pending frame's
// quantities. (The states and an index rather than a view: the view is
// then built where its fields are read, in registers.)
AdmissionStep AdmitAndGate(HarmonicStates& states, int64_t i, const AdmissionContext& c, const TrackingRates& r);

}  // namespace quelo::tracking
