// Diffuse-field equalisation of the head bank, as the published head-response sets meant for
// headphone rendering are equalised (H. Moller, "Fundamentals of binaural technology", Applied
// Acoustics 36, 1992; V. Larcher, J.-M. Jot and G. Vandernoot, "Equalization methods in binaural
// technology", AES 105th Convention, 1998; the common transfer function of J. C. Middlebrooks,
// "Individual differences in external-ear transfer functions reduced by scaling in frequency",
// J. Acoust. Soc. Am. 106(3), 1999): the power average of every response over the sphere and
// both ears holds what all directions share (the measurement chain's weak low end, the ear
// canal's resonance); dividing it out keeps what differs between directions and ears. The
// inverse is made minimum phase from its real cepstrum (A. V. Oppenheim and R. W. Schafer,
// "Discrete-Time Signal Processing", homomorphic deconvolution), so it adds no delay before the
// onset, and it is the same filter for both ears, so interaural delays and level differences stay.
//
// The target is not the diffuse-field average alone. Headphone equalisation knows two references,
// the free field straight ahead and the diffuse field (G. Theile, "On the standardization of the
// frequency response of high-quality studio headphones", J. Audio Eng. Soc. 34(12), 1986, argues
// for the latter).
// Pure diffuse-field equalisation leaves a talker straight ahead with all of KEMAR's frontal
// colouring against the plain mix (its pinna notch at 8 kHz some 12 dB below the average); a
// small share of the frontal response, blended into the target in dB, takes that share of the
// colouring off the front and leaves the sphere's average that much of the opposite colour.
#pragma once

#include <vector>

#include "head_bank.h"

namespace velmora::hrir {

struct diffuse_field_settings {
    // The measurements are trusted from low_hz to high_hz; outside, the equaliser holds its
    // edge gain. Below 70 Hz a 512-tap response at 44.1 kHz (86 Hz apart) and the measurement
    // loudspeaker's roll-off (the average falls 16 dB from 160 to 63 Hz) leave nothing to invert;
    // above 14 kHz the average falls steeply (-12 dB at 16 kHz), where an inverse would lift
    // little but noise and the pinna's individual detail.
    double low_hz = 70.0;
    double high_hz = 14000.0;
    double smoothing_octaves = 1.0 / 3.0;  // width of the power smoothing around every frequency
    // Boosts are bounded to this much above the average's mean level (dB) over 250 Hz - 4 kHz:
    // enough for the weak low end down to 70 Hz (+18 dB there), no more.
    double max_boost_db = 18.0;
    int filter_taps = 1024;
    // Share of the frontal (azimuth 0, elevation 0) response in the target, in dB: the target
    // is (1 - w) x the diffuse-field average + w x the frontal response. 0 is pure diffuse-field
    // equalisation, 1 pure free-field equalisation for the front. A fifth keeps a frontal talker
    // within 10 dB of the plain mix at the pinna notch and the average within 3 dB there.
    double frontal_weight = 0.2;
};

struct diffuse_field_equaliser {
    std::vector<double> filter;       // minimum-phase taps at rate_hz
    std::vector<double> average_db;   // smoothed diffuse-field power average, bins 0..N/2
    std::vector<double> frontal_db;   // smoothed frontal response (both ears' power), bins 0..N/2
    std::vector<double> target_db;    // the blend of the two that the filter inverts
    std::vector<double> response_db;  // the truncated filter's magnitude, bins 0..N/2
    int grid = 0;                     // N, the design's FFT size
};

// The smoothed solid-angle-weighted power average of every response of the bank (both ears),
// blended with the smoothed frontal response, the bounded inverse of that target and the
// inverse's minimum-phase filter.
diffuse_field_equaliser design_diffuse_field_equaliser(const head_bank& bank,
                                                       const diffuse_field_settings& settings);

// The bank with every ear shape filtered by the equaliser (the whole convolution: shapes grow by
// the filter's length less one); the onset times are kept.
head_bank equalised(const head_bank& bank, const std::vector<double>& filter);

// Power of a response over [low_hz, high_hz) on an N-point grid, as the mean of |X|^2 per bin.
double band_power(const std::vector<double>& response, double low_hz, double high_hz, int grid);

}  // namespace velmora::hrir
