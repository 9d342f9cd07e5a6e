#include "tables/SCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvo {

bool BuildSCurveTable(uint16_t x, SCurveTable& table) {
    const double b = std::pow(10.0, 0.01 * std::log10(double(x) * double(x)));
    // Exponents 0, 1, ..., 50, then 51, 50, ..., 1.
    std::array<double, SCURVE_POINTS> sums{};
    double sum = 0;
    for (int j = 0; j < SCURVE_POINTS; ++j) {
        const int e = j <= 50 ? j : SCURVE_POINTS - j;
        sum += std::pow(b, double(e)) - 1.0;
        sums[size_t(j)] = sum;
    }
    if (!(sum != 0 && std::isfinite(sum))) return false;
    for (int j = 0; j < SCURVE_POINTS; ++j) table.points[size_t(j)] = sums[size_t(j)] / sum;
    return true;
}

namespace {

// The table segment of a ramp position (the whole hundredths), and the fraction there.
struct Fraction {
    int segment;
    double value;
};

Fraction FractionAt(const SCurveTable& table, double elapsed, double rampTime) {
    const double p = 100.0 * elapsed / rampTime;
    // p < 100 for elapsed < rampTime; the clamp keeps a rounded 100 (or a NaN) inside the table.
    const int n = p >= 100.0 ? 100 : (p > 0 ? int(p) : 0);
    const double lo = table.points[size_t(n)], hi = table.points[size_t(n) + 1];
    return Fraction{n, lo + (hi - lo) * (p - double(n))};
}

uint16_t RoundFreq(double f) {
    const double r = f + 0.5;
    if (!(r >= 0)) return 0;
    return r >= 65535.0 ? uint16_t(65535) : uint16_t(r);
}

// The ramp division, pulse by pulse in effect. The state after each pulse depends only on the
// current entry and its pulse count q, so instead of stepping one pulse at a time the builder
// looks for the first q at which the ramp ends or a new entry opens. Within one segment of the
// shape table every quantity involved (time, fraction, frequency, ratio) is a monotone function
// of q, even in rounded arithmetic, and linear in q before rounding: the builder computes where
// the next event should fall, checks that count and its neighbour exactly, and only when the
// estimate is off gallops and bisects from there. Segments in which the fraction stays clearly
// below what a new entry needs are passed over within the same search. The q found is the one
// the pulse-by-pulse walk arrives at.
class CRampBuilder {
public:
    CRampBuilder(const SCurveTable& table, double f0, double f1, double rampTime, int budget, int capacity,
                 double minRatio, double minEntryTime, bool shaped)
        : table_(table), f0_(f0), f1_(f1), diff_(f1 - f0), tr_(rampTime), rising_(diff_ / rampTime > 0),
          minRatio_(minRatio), minEntryTime_(minEntryTime), shaped_(shaped), k_(budget), capacity_(capacity) {}

    RampEntries Build(std::span<ProfileEntry> out) {
        out[0] = ProfileEntry{1, RoundFreq(f0_), 0};
        int written = 1;
        StartEntry(f0_, 0.0, out[0].freq, true, written);
        // The first entry is checked from its first pulse, whose time is 1 / f0.
        Probe p = At(1);
        uint64_t q = 1;
        for (;;) {
            q = FirstEvent(q, p);
            out[size_t(written) - 1].count = uint32_t(q);
            if (p.stop) break;
            out[size_t(written)] = ProfileEntry{0, RoundFreq(p.f), 0};
            ++written;
            --k_;
            StartEntry(p.f, p.t, out[size_t(written) - 1].freq, false, written);
            // A new entry starts at the time and in the segment of the pulse that opened it, with
            // no pulse yet and no event: its search begins below its first pulse.
            p = Probe{false, false, p.segment, p.t, p.f};
            q = 0;
        }
        RampEntries r;
        r.written = written;
        for (int i = 0; i < written; ++i) r.pulses += out[size_t(i)].count;
        return r;
    }

private:
    struct Probe {
        bool stop = false;
        bool open = false;
        int segment = 0;
        double t = 0;
        double f = 0;
    };

    // Past the last count an entry can hold the ramp stops; estimates are kept below it.
    static constexpr uint64_t COUNT_LIMIT = uint64_t(UINT32_MAX) + 1;
    // Fractions this far below the one a new entry needs cannot reach it through rounding.
    static constexpr double SKIP_MARGIN = 1e-7;

    void StartEntry(double base, double start, uint16_t freq, bool first, int written) {
        base_ = base;
        start_ = start;
        freq_ = freq;
        first_ = first;
        if (written >= capacity_ || k_ <= 0) {
            threshold_ = std::numeric_limits<double>::infinity();
        } else {
            const double u = rising_ ? f1_ / base_ : base_ / f1_;
            threshold_ = std::max(minRatio_, std::pow(10.0, std::log10(u) / double(k_)));
        }
        // The ramp fraction beyond which the ratio test passes (infinite: never).
        const double target = rising_ ? threshold_ * base_ : base_ / threshold_;
        openFraction_ = std::isinf(threshold_) ? std::numeric_limits<double>::infinity() : (target - f0_) / diff_;
        if (std::isnan(openFraction_)) openFraction_ = -std::numeric_limits<double>::infinity();
    }

    // The loop's tests with the current entry holding q pulses.
    Probe At(uint64_t q) const {
        Probe p;
        if (q > UINT32_MAX) { // more than an entry can count
            p.stop = true;
            return p;
        }
        const double o = (first_ && q == 1) ? 1.0 / f0_ : double(q) / double(freq_);
        p.t = start_ + o;
        if (p.t >= tr_) {
            p.stop = true;
            return p;
        }
        if (shaped_) {
            const Fraction fr = FractionAt(table_, p.t, tr_);
            p.segment = fr.segment;
            p.f = f0_ + diff_ * fr.value;
        } else {
            p.f = f0_ + diff_ / tr_ * p.t;
        }
        double v;
        if (rising_) {
            if (p.f >= f1_) {
                p.stop = true;
                return p;
            }
            v = p.f / base_;
        } else {
            if (p.f <= f1_) {
                p.stop = true;
                return p;
            }
            v = base_ / p.f;
        }
        p.open = v > threshold_ && o > minEntryTime_;
        return p;
    }

    // The first count above an entry time o (seconds since the entry began), as an estimate
    // for a search that starts above q.
    uint64_t CountAfter(double o, uint64_t q) const {
        const double c = o * double(freq_);
        if (!(c >= double(q))) return q + 1;
        if (c >= double(COUNT_LIMIT)) return COUNT_LIMIT;
        return uint64_t(c) + 1;
    }

    // The first count above q for which done() holds, done being false at q and monotone above
    // it; the search starts at guess (> q). `found` receives the probe at the result.
    template <class Done>
    static uint64_t FirstAbove(uint64_t q, uint64_t guess, Probe& found, Done done) {
        uint64_t lo, hi;
        Probe r;
        if (done(guess, r)) {
            hi = guess;
            found = r;
            for (uint64_t step = 1;; step *= 2) {
                if (hi - q <= step) {
                    lo = q;
                    break;
                }
                const uint64_t c = hi - step;
                if (!done(c, r)) {
                    lo = c;
                    break;
                }
                hi = c;
                found = r;
            }
        } else {
            lo = guess;
            for (uint64_t step = 1;; step *= 2) {
                hi = lo + step;
                if (done(hi, r)) {
                    found = r;
                    break;
                }
                lo = hi;
            }
        }
        while (hi - lo > 1) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (done(mid, r)) {
                hi = mid;
                found = r;
            } else {
                lo = mid;
            }
        }
        return hi;
    }

    // The first count from q on at which the ramp stops or a new entry opens, p being the probe
    // at q (on return: at the result).
    uint64_t FirstEvent(uint64_t q, Probe& p) const {
        for (;;) {
            if (p.stop || p.open) return q;
            if (!shaped_) {
                // One straight line: the event predicate is monotone over the whole ramp.
                double o = tr_ - start_;
                if (!std::isinf(threshold_)) o = std::min(o, std::max(openFraction_ * tr_ - start_, minEntryTime_));
                const uint64_t guess = CountAfter(o, q);
                q = FirstAbove(q, guess, p, [&](uint64_t c, Probe& r) {
                    r = At(c);
                    return r.stop || r.open;
                });
                continue;
            }
            // The first segment from here on in which a new entry may open (or the last one of
            // the ramp). Before it the fraction stays clearly below the one the ratio test needs,
            // so up to the end of that segment only the ramp's end or an opening entry can stop
            // the search, and both tests are monotone there.
            int target = p.segment;
            while (target < 99 && table_.points[size_t(target) + 1] < openFraction_ - SKIP_MARGIN) ++target;
            // Within the segment the fraction is linear in the entry time: estimate the count at
            // which the ratio test passes and the entry is long enough, the segment ends or the
            // ramp time runs out, whichever comes first.
            const double lo = table_.points[size_t(target)], hi = table_.points[size_t(target) + 1];
            double o = std::min(double(target + 1) * tr_ / 100.0, tr_) - start_;
            if (!std::isinf(threshold_)) {
                const double pos = double(target) + (openFraction_ - lo) / (hi - lo);
                const double open = std::max(pos * tr_ / 100.0 - start_, minEntryTime_);
                if (open < o) o = open;
            }
            const uint64_t guess = CountAfter(o, q);
            q = FirstAbove(q, guess, p, [&](uint64_t c, Probe& r) {
                r = At(c);
                return r.stop || r.open || r.segment > target;
            });
        }
    }

    const SCurveTable& table_;
    const double f0_, f1_, diff_, tr_;
    const bool rising_;
    const double minRatio_, minEntryTime_;
    const bool shaped_;
    int k_;
    const int capacity_;
    // The current entry: base frequency, start time, stored frequency, pulses-per-time threshold.
    double base_ = 0, start_ = 0, threshold_ = 0, openFraction_ = 0;
    uint16_t freq_ = 0;
    bool first_ = true;
};

__extension__ typedef unsigned __int128 U128;

// Where the shrunk positioning frequency comes from: walking a ramp back from the positioning
// frequency, the frequency of the entry below the first one whose removal leaves fewer pulses
// than the ramp's share of the total. 0 when no entry qualifies.
uint16_t WalkBackFreq(const ProfileEntry* rampTopDown, int n, uint64_t rampPulses, uint64_t share, int dir) {
    uint64_t remaining = rampPulses;
    for (int i = 1; i < n; ++i) {
        const ProfileEntry& e = rampTopDown[(i - 1) * dir];
        remaining -= e.count;
        if (remaining < share) return rampTopDown[i * dir].freq;
    }
    return 0;
}

bool FrequenciesUsable(const CPulseProfile& p, bool withEnd) {
    if (p.startFreq == 0 || p.posFreq <= p.startFreq) return false;
    if (withEnd && (p.endFreq == 0 || p.posFreq <= p.endFreq)) return false;
    return true;
}

} // namespace

double SCurveFraction(const SCurveTable& table, double elapsed, double rampTime) {
    return FractionAt(table, elapsed, rampTime).value;
}

RampEntries BuildRampEntries(std::span<ProfileEntry> out, const SCurveTable& table, double f0, double f1,
                             double rampTime, int budget, double minRatio, double minEntryTime, bool shaped) {
    const int capacity = int(std::min<size_t>(out.size(), size_t(std::max(budget, 0))));
    if (capacity == 0) return RampEntries{};
    CRampBuilder builder(table, f0, f1, rampTime, budget, capacity, minRatio, minEntryTime, shaped);
    return builder.Build(out);
}

int SolveSCurve(const CPulseProfile& profile, ProfileTable& out) {
    if (!FrequenciesUsable(profile, true)) return -1;
    SCurveTable table;
    if (!BuildSCurveTable(profile.sFactor, table)) return -1;
    constexpr int RAMP_BUDGET = PROFILE_MAX_ENTRIES / 2 - 1;
    const uint64_t P = profile.pulsesOrRate;
    const double S = profile.startFreq, N = profile.endFreq;
    const double R = (profile.minFreqChange + 1000) * 0.001, tMin = profile.minEntryTimeMs * 0.001;
    uint16_t L = profile.posFreq;
    double ta = profile.accelTimeMs * 0.001, td = profile.decelTimeMs * 0.001;
    for (int pass = 0; pass < SCURVE_MAX_PASSES; ++pass) {
        out = ProfileTable{};
        const RampEntries acc =
            BuildRampEntries(std::span(out.entries.data(), RAMP_BUDGET), table, S, L, ta, RAMP_BUDGET, R, tMin);
        // The deceleration is built from the end frequency up, then stored falling.
        std::array<ProfileEntry, RAMP_BUDGET + 1> scratch{};
        const RampEntries dec = BuildRampEntries(scratch, table, N, L, td, RAMP_BUDGET, R, tMin);
        const int A = acc.written, C = dec.written;
        for (int i = 0; i < C; ++i) out.entries[size_t(A + 1 + i)] = scratch[size_t(C - 1 - i)];
        const uint64_t D = acc.pulses + dec.pulses;
        if (D < P) {
            out.entries[size_t(A)] = ProfileEntry{uint32_t(P - D), L, 0};
            out.constEntryIndex = A;
            out.passes = pass + 1;
            return A + C + 1;
        }
        // The ramps need more pulses than there are: give each ramp its share of the total and
        // lower the positioning frequency to where both shares are met.
        const uint64_t accelShare = uint64_t(U128(P) * acc.pulses / D);
        const uint64_t decelShare = uint64_t(U128(P) * dec.pulses / D);
        const uint16_t g1 = WalkBackFreq(&out.entries[size_t(A - 1)], A, acc.pulses, accelShare, -1);
        const uint16_t g2 = WalkBackFreq(&out.entries[size_t(A + 1)], C, dec.pulses, decelShare, +1);
        if (g1 == 0 || g2 == 0) return -1;
        const uint16_t G = std::min(g1, g2);
        if (G <= S || G <= N || G >= L) return -1;
        // Keep each ramp's average slope.
        ta = (double(G) - S) / ((double(L) - S) / ta);
        td = (N - double(G)) / ((N - double(L)) / td);
        L = G;
    }
    return -1;
}

int SolveSymmetricalSCurve(const CPulseProfile& profile, ProfileTable& out) {
    if (!FrequenciesUsable(profile, false)) return -1;
    SCurveTable table;
    if (!BuildSCurveTable(profile.sFactor, table)) return -1;
    constexpr int RAMP_BUDGET = PROFILE_MAX_ENTRIES - 1;
    const uint64_t P = profile.pulsesOrRate;
    const double S = profile.startFreq;
    const double R = (profile.minFreqChange + 1000) * 0.001, tMin = profile.minEntryTimeMs * 0.001;
    uint16_t L = profile.posFreq;
    double ta = profile.accelTimeMs * 0.001;
    for (int pass = 0; pass < SCURVE_MAX_PASSES; ++pass) {
        out = ProfileTable{};
        const RampEntries acc =
            BuildRampEntries(std::span(out.entries.data(), RAMP_BUDGET), table, S, L, ta, RAMP_BUDGET, R, tMin);
        const int A = acc.written;
        if (2 * acc.pulses < P) {
            out.entries[size_t(A)] = ProfileEntry{uint32_t(P - 2 * acc.pulses), L, 0};
            out.constEntryIndex = A;
            out.passes = pass + 1;
            return A + 1;
        }
        const uint16_t G = WalkBackFreq(&out.entries[size_t(A - 1)], A, acc.pulses, P / 2, -1);
        if (G == 0 || G <= S || G >= L) return -1;
        ta = (double(G) - S) / ((double(L) - S) / ta);
        L = G;
    }
    return -1;
}

} // namespace talvo
