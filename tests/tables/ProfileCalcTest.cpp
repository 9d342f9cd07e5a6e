/*
 * Checks the pulse profile calculation in two ways: against fixed figures for known parameters,
 * and against slow, plainly written reference versions on random input. The references build on
 * one another: the linear ramp count feeds the trapezoid search, and the pulse-by-pulse ramp
 * division feeds the S-curve solver. A profile is filled in, calculated into a table of entries,
 * and then read back through its statistics, its stepper or its encoded block. Random tests use
 * fixed seeds and count their outcomes, so that a run which never reached the hard cases fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "config/ByteIO.h"
#include "tables/ProfileCalc.h"
#include "tables/PulseProfile.h"
#include "tables/RampStepper.h"
#include "tables/SCurve.h"

using namespace talvo;

namespace {

// The order matches the arguments of SetParams, and the defaults let a case list just its leading
// values: {type, 100, 990} is 100 pulses starting at 990 Hz, with the rest at their defaults.
struct Params {
    uint8_t type;
    uint32_t pulses = 10000;
    uint16_t s = 40, l = 1000, n = 40, ta = 1000, td = 1000;
};

// Sets these seven fields and no others. The minimum frequency change, minimum entry time and
// shape factor keep what the profile had, so tests that vary them set them separately.
void SetParams(CPulseProfile& p, uint8_t type, uint32_t pulses = 10000, uint16_t s = 40, uint16_t l = 1000,
               uint16_t n = 40, uint16_t ta = 1000, uint16_t td = 1000) {
    p.profileType = type;
    p.pulsesOrRate = pulses;
    p.startFreq = s;
    p.posFreq = l;
    p.endFreq = n;
    p.accelTimeMs = ta;
    p.decelTimeMs = td;
}

// Sums the half-open range from..to-1. The sum is 64 bits wide because callers double it for
// totals near 4000000000, which would wrap in 32 bits.
uint64_t CountSum(const CPulseProfile& p, int from, int to) {
    uint64_t sum = 0;
    for (int i = from; i < to; ++i) sum += p.entries[size_t(i)].count;
    return sum;
}

// The ramp division written out pulse by pulse, as the module's documentation gives it: the
// reference for the builder's search.
RampEntries ReferenceRamp(std::vector<ProfileEntry>& out, const SCurveTable& table, double f0, double f1, double tr,
                          int budget, double r, double tMin, bool shaped) {
    auto round = [](double f) { return uint16_t(f + 0.5); };
    const double diff = f1 - f0;
    const bool rising = diff / tr > 0;
    out.assign(1, ProfileEntry{1, round(f0), 0});
    uint64_t pulses = 1;
    // c is the frequency of the current entry, m the time at which it began, o how long it has
    // lasted and t the time reached so far. The first pulse is already counted, hence 1 / f0 for
    // both o and t.
    double c = f0, m = 0, o = 1 / f0, t = 1 / f0;
    int k = budget;
    for (;;) {
        // The ramp ends when its time is used up or, below, when the frequency reaches the target,
        // whichever comes first. The target frequency itself is therefore never an entry.
        if (t >= tr) break;
        const double f = shaped ? f0 + diff * SCurveFraction(table, t, tr) : f0 + diff / tr * t;
        double v, u;
        if (rising) {
            if (f >= f1) break;
            v = f / c;
            u = f1 / c;
        } else {
            if (f <= f1) break;
            v = c / f;
            u = c / f1;
        }
        // The ratio still to cover is spread evenly over the k entries left, as the k-th root of
        // u, but never finer than r. From 40 to 1000 Hz with 127 entries that is 25^(1/127), about
        // 1.026, so r = 1.03 wins and r = 1.01 does not. At k = 1 the root is the whole remaining
        // ratio, which f cannot exceed before the ramp ends, so rounding aside no more than budget
        // entries are written.
        const double thr =
            k == 0 ? std::numeric_limits<double>::infinity() : std::max(r, std::pow(10.0, std::log10(u) / k));
        // Both conditions are needed: the frequency has moved far enough, and the current entry
        // has lasted longer than the minimum time. The new entry starts at count 0 because the
        // pulse is added just below.
        if (v > thr && o > tMin) {
            out.push_back(ProfileEntry{0, round(f), 0});
            c = f;
            m = t;
            --k;
        }
        ProfileEntry& e = out.back();
        e.count += 1;
        pulses += 1;
        // Time runs on the rounded frequency stored in the entry, not on the exact f, so the
        // reference follows what the table will really produce.
        o = double(e.count) / e.freq;
        t = m + o;
    }
    return RampEntries{int(out.size()), pulses};
}

// The linear ramp count, one step at a time.
RampCount ReferenceLinearRamp(uint16_t from, uint16_t to, double rate) {
    RampCount r;
    uint64_t e = 0;
    for (;;) {
        // e is the elapsed time in microseconds and rate is in Hz per microsecond. The frequency
        // is taken from the total time at every step, so rounding does not build up: from 40 Hz at
        // 0.00096 the first step lasts 25000 us and the second runs at 40 + 24 = 64 Hz.
        const int32_t f = int32_t(from) + int32_t(rate * double(e));
        // Equal frequencies match neither half of this test and would loop for ever, as would a
        // rate pointing away from the target. Callers must rule out both.
        if ((from > to && f <= to) || (from < to && f >= to)) break;
        const uint32_t period = (2000000u / uint32_t(f)) / 2, n = std::max(1u, 4000u / period);
        r.steps += 1;
        r.pulses += n;
        e += uint64_t(n) * period;
    }
    return r;
}

// The trapezoid search written out plainly.
struct RefTrapezoid {
    int result = -1;
    RampCount a, d;
    uint32_t constPulses = 0;
    uint16_t v = 0;
};
RefTrapezoid ReferenceTrapezoid(uint32_t P, uint16_t S, uint16_t L, uint16_t N, uint16_t ta, uint16_t td) {
    RefTrapezoid r;
    // Both slopes come from the entered L and stay fixed during the search. A lower V shortens the
    // ramps and leaves their steepness alone.
    const double rateA = (double(L) - S) / (ta * 1000.0), rateD = (double(N) - L) / (td * 1000.0);
    // g is the share of L being tried and h the last share that fitted. A miss moves g halfway
    // back to h, a fit moves it halfway up to 1. With 100 pulses and the default ramps, 1000 Hz
    // needs 520 + 523 pulses, so 500 Hz is tried next.
    double g = 1, h = 0;
    int k = 0;
    uint16_t V = L;
    for (;;) {
        ++k;
        r.a = ReferenceLinearRamp(S, V, rateA);
        r.d = ReferenceLinearRamp(V, N, rateD);
        if (uint64_t(r.a.pulses) + r.d.pulses >= P) {
            g = (g + h) / 2;
        } else {
            r.constPulses = P - r.a.pulses - r.d.pulses;
            // The full frequency is taken at once if it fits. A lowered one is accepted when the
            // constant run is under 5 ms or under 3 pulses, or when the passes run out; otherwise
            // there is room to try a higher frequency.
            if (!(g != 1.0 && double(r.constPulses) / V >= 0.005 && r.constPulses >= 3 && k <= 37)) break;
            h = g;
            g = (g + 1) / 2;
        }
        const int next = int(L * g);
        // V has to stay above both ends, or one ramp would have no distance to cover. Returning
        // here leaves result at -1.
        if (next <= S || next <= N) return r;
        V = uint16_t(next);
    }
    r.v = V;
    r.result = 3;
    return r;
}

// The S-curve solvers written out plainly on the pulse-by-pulse ramp division: both ramps, the
// constant entry when they fit, otherwise the walk back to a lower positioning frequency and
// another pass, up to the solvers' pass bound.
struct RefSCurve {
    int result = -1;
    std::vector<ProfileEntry> entries;
    int constIndex = -1;
    int passes = 0;
};
RefSCurve ReferenceSCurve(const CPulseProfile& p, bool symmetrical) {
    RefSCurve r;
    const uint64_t P = p.pulsesOrRate;
    const double S = p.startFreq, N = p.endFreq;
    // The minimum change is stored in tenths of a percent: 30 gives a ratio of 1.03. Times are
    // stored in milliseconds and used in seconds.
    const double R = (p.minFreqChange + 1000) * 0.001, tMin = p.minEntryTimeMs * 0.001;
    if (p.startFreq == 0 || p.posFreq <= p.startFreq) return r;
    if (!symmetrical && (p.endFreq == 0 || p.posFreq <= p.endFreq)) return r;
    double L = p.posFreq, ta = p.accelTimeMs * 0.001, td = p.decelTimeMs * 0.001;
    for (int pass = 1; pass <= SCURVE_MAX_PASSES; ++pass) {
        SCurveTable table;
        if (!BuildSCurveTable(p.sFactor, table)) return r;
        std::vector<ProfileEntry> acc, dec;
        // One ramp of 255 entries plus the constant entry makes 256; two ramps of 127 plus the
        // constant entry make 255.
        const int budget = symmetrical ? 255 : 127;
        const RampEntries a = ReferenceRamp(acc, table, S, L, ta, budget, R, tMin, true);
        RampEntries d{};
        // The deceleration is divided as a rising ramp from N to L and reversed when it is
        // appended, so both ramps share the same rising code.
        if (!symmetrical) d = ReferenceRamp(dec, table, N, L, td, budget, R, tMin, true);
        const int A = a.written, C = d.written;
        // The symmetrical profile stores one ramp and runs it twice, so its pulses count double.
        const uint64_t need = symmetrical ? 2 * a.pulses : a.pulses + d.pulses;
        // The comparison is strict, so the constant entry gets at least one pulse.
        if (need < P) {
            r.entries = acc;
            r.entries.push_back(ProfileEntry{uint32_t(P - need), uint16_t(L), 0});
            for (int j = C - 1; j >= 0; --j) r.entries.push_back(dec[size_t(j)]);
            r.constIndex = A;
            r.passes = pass;
            r.result = int(r.entries.size());
            return r;
        }
        uint16_t G;
        if (symmetrical) {
            // Entries are dropped from the top until the rest holds fewer than half the pulses,
            // and the highest one kept gives the new frequency. With counts 4, 3, 5 and P = 16,
            // dropping the 5 leaves 7, below 8, so entry 1 is chosen.
            const uint64_t half = P / 2;
            uint64_t remaining = a.pulses;
            int found = -1;
            for (int i = A - 1; i >= 1; --i) {
                remaining -= acc[size_t(i)].count;
                if (remaining < half) {
                    found = i - 1;
                    break;
                }
            }
            if (found < 0) return r;
            G = acc[size_t(found)].freq;
            if (G <= S) return r;
        } else {
            const uint64_t D = a.pulses + d.pulses;
            // The pulses are shared out in proportion to what each ramp wanted: ramps of 300 and
            // 100 with P = 200 get 150 and 50.
            const uint64_t accelShare = P * a.pulses / D, decelShare = P * d.pulses / D;
            uint64_t remaining = a.pulses;
            int g1 = -1, g2 = -1;
            for (int i = A - 1; i >= 1; --i) {
                remaining -= acc[size_t(i)].count;
                if (remaining < accelShare) {
                    g1 = acc[size_t(i - 1)].freq;
                    break;
                }
            }
            // The deceleration entries stored falling: entry A + 1 + j is dec[C - 1 - j].
            remaining = d.pulses;
            for (int j = 0; j + 1 < C; ++j) {
                remaining -= dec[size_t(C - 1 - j)].count;
                if (remaining < decelShare) {
                    g2 = dec[size_t(C - 2 - j)].freq;
                    break;
                }
            }
            if (g1 < 0 || g2 < 0) return r;
            // The lower of the two frequencies is used, since both ramps have to meet at one value
            // and each must stay within its share.
            G = uint16_t(std::min(g1, g2));
            if (G <= S || G <= N) return r;
            td = (N - G) / ((N - L) / td);
        }
        // The time shrinks with the frequency span so that the mean slope stays the same: 40 to
        // 1000 Hz in 1 s becomes 0.5 s when G is 520. Both times need the old L, so L is replaced
        // last.
        ta = (G - S) / ((L - S) / ta);
        L = G;
    }
    return r;
}

} // namespace

TEST(StepTiming, PulsesAndDurationPerStep) {
    // A step aims at 4000 us and holds at least one pulse. At 499 Hz the period is 2004 us and one
    // pulse fits; at 500 Hz it is 2000 us and two do. At 20 Hz a single pulse alone takes 50000
    // us.
    struct {
        uint32_t f, pulses, durationUs;
    } cases[] = {{20, 1, 50000}, {499, 1, 2004}, {500, 2, 4000}, {1000, 4, 4000}, {25000, 100, 4000}};
    for (auto c : cases) {
        EXPECT_EQ(StepPulses(c.f), c.pulses) << c.f << " Hz";
        EXPECT_EQ(StepDurationUs(c.f), c.durationUs) << c.f << " Hz";
    }
    for (uint32_t f = 1; f <= 499; ++f) ASSERT_EQ(StepPulses(f), 1u) << f << " Hz";
    // The looked-up timing the ramp walks use is the divided one at every frequency.
    const StepTiming* table = StepTimingTable();
    for (uint32_t f = STEP_TABLE_MIN_FREQ; f <= 65535; ++f) {
        ASSERT_EQ(table[f].period, StepPeriodUs(f)) << f << " Hz";
        ASSERT_EQ(table[f].pulses, StepPulses(f)) << f << " Hz";
    }
}

TEST(CountLinearRamp, DefaultRampsAndRampsThatCannotEnd) {
    RampCount up, down;
    ASSERT_TRUE(CountLinearRamp(40, 1000, 0.00096, up));
    ASSERT_TRUE(CountLinearRamp(1000, 40, -0.00096, down));
    EXPECT_EQ(up.steps, 286u);
    EXPECT_EQ(up.pulses, 520u);
    EXPECT_EQ(down.steps, 287u);
    EXPECT_EQ(down.pulses, 523u);

    // The 7s show that the function clears the counts itself when there is nothing to do.
    RampCount none{7, 7};
    EXPECT_TRUE(CountLinearRamp(500, 500, 0.0, none)); // already there: no step
    EXPECT_EQ(none.steps, 0u);
    // Rates that never lead to the target are refused instead of looping.
    for (double rate : {0.0, -0.001, std::nan(""), 1e-12}) EXPECT_FALSE(CountLinearRamp(40, 1000, rate, none)) << rate;
    // Here the sign is wrong for a falling ramp. In the loop above, 1e-12 has the right sign but
    // would need 9.6e14 us to cover 960 Hz, and it is refused as well.
    EXPECT_FALSE(CountLinearRamp(1000, 40, 0.001, none));
    EXPECT_FALSE(CountLinearRamp(0, 1000, 0.001, none)); // a 0 Hz step never ends
}

TEST(CountLinearRamp, MatchesTheStepByStepWalk) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> freq(20, 25000), ms(10, 30000);
    for (int i = 0; i < 300; ++i) {
        // Every fourth ramp spans just 1 to 9 Hz, where one step more or less shows at once.
        const uint16_t a = uint16_t(freq(rng)), b = uint16_t(i % 4 ? freq(rng) : a + 1 + i % 9);
        // Equal ends would never finish in the reference.
        if (a == b) continue;
        // Rates as the solvers make them, and as the stored floats give them.
        double rate = (double(b) - a) / (ms(rng) * 1000.0);
        if (i % 3 == 0) rate = double(float(rate));
        RampCount got;
        ASSERT_TRUE(CountLinearRamp(a, b, rate, got));
        const RampCount want = ReferenceLinearRamp(a, b, rate);
        ASSERT_EQ(got.steps, want.steps) << a << " -> " << b << " at " << rate;
        ASSERT_EQ(got.pulses, want.pulses) << a << " -> " << b << " at " << rate;
    }
}

TEST(Trapezoid, DefaultsGiveTheThreeEntries) {
    CPulseProfile p;
    ASSERT_EQ(p.Calculate(), 3);
    EXPECT_EQ(p.entryCount, 3);
    EXPECT_EQ(p.constEntryIndex, 1);
    EXPECT_EQ(p.BlockCount(), 1u);
    // In a ramp entry count holds steps, not pulses. These 286 steps make 520 pulses, because
    // steps from 500 Hz up carry more than one.
    EXPECT_EQ(p.entries[0].count, 286u);
    EXPECT_EQ(CPulseProfile::EntryRate(p.entries[0]), float(0.00096));
    // The middle entry takes what the ramps leave, 8957 pulses at 1000 Hz, and carries the start
    // frequency in its last field.
    EXPECT_EQ(p.entries[1], (ProfileEntry{10000 - 520 - 523, 1000, 40}));
    EXPECT_EQ(p.entries[2].count, 287u);
    EXPECT_EQ(CPulseProfile::EntryRate(p.entries[2]), float(-0.00096));

    // The block carries the rates as little-endian float bytes.
    std::vector<uint8_t> block(64);
    p.Encode(block);
    // Entries are 8 bytes each, with the rate in the second half, so the third entry's rate sits
    // at 2 * 8 + 4 past the start of the entries.
    EXPECT_EQ(GetF32(&block[PROFILE_OFF_ENTRIES + 4]), float(0.00096));
    EXPECT_EQ(GetF32(&block[PROFILE_OFF_ENTRIES + 2 * 8 + 4]), float(-0.00096));

    const ProfileStats s = p.ComputeStats();
    EXPECT_EQ(s.accelPulses, 520u);
    EXPECT_EQ(s.decelPulses, 523u);
    EXPECT_EQ(s.peakFreq, 1000.0);
    EXPECT_DOUBLE_EQ(s.constTime, 8.957);
    EXPECT_NEAR(s.accelTime, 1.0, 0.01);
    EXPECT_NEAR(s.decelTime, 1.0, 0.01);
    EXPECT_DOUBLE_EQ(s.totalTime, s.accelTime + s.constTime + s.decelTime);
}

TEST(Trapezoid, FewPulsesLowerThePositioningFrequency) {
    CPulseProfile p;
    SetParams(p, PROFILE_TRAPEZOID, 100);
    ASSERT_EQ(p.Calculate(), 3);
    // 48 + 2 + 50 gives the 100 pulses. Below 500 Hz every step is a single pulse, which is why
    // steps and pulses agree here.
    EXPECT_EQ(p.entries[1], (ProfileEntry{2, 307, 40}));
    EXPECT_EQ(p.entries[0].count, 48u);
    EXPECT_EQ(p.entries[2].count, 50u);
    // The rates stay those of the entered positioning frequency.
    EXPECT_EQ(CPulseProfile::EntryRate(p.entries[0]), float(0.00096));
    const ProfileStats s = p.ComputeStats();
    EXPECT_EQ(s.accelPulses, 48u);
    EXPECT_EQ(s.decelPulses, 50u);
    EXPECT_EQ(s.peakFreq, 307.0);
}

TEST(Trapezoid, WithLimitsRunsTheRampsWholeAndCountsTheEndFrequency) {
    CPulseProfile p;
    SetParams(p, PROFILE_TRAPEZOID_WITH_LIMITS, 10); // total pulses play no part
    ASSERT_EQ(p.Calculate(), 3);
    EXPECT_EQ(p.entries[0].count, 286u);
    // With limits the middle count holds the end frequency, 40, instead of a number of pulses. The
    // ramps keep all 520 and 523 pulses although the total was set to 10.
    EXPECT_EQ(p.entries[1], (ProfileEntry{40, 1000, 40}));
    EXPECT_EQ(p.entries[2].count, 287u);
    EXPECT_EQ(p.ComputeStats().accelPulses, 520u);
}

TEST(Trapezoid, SearchMatchesThePlainSearch) {
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> freq(100, 25000), time(10, 30000);
    std::uniform_int_distribution<uint32_t> pulses(10, 200000);
    int solved = 0, failed = 0, exact = 0;
    for (int i = 0; i < 300; ++i) {
        const uint16_t L = uint16_t(freq(rng));
        // L is at least 100, so the divisor of the remainder stays positive: 100 / 4 - 19 is 6. S
        // ends up at or below about half of L, while every eleventh N may come close to L.
        const uint16_t S = uint16_t(20 + rng() % unsigned(L / (2 + i % 3) - 19));
        const uint16_t N = uint16_t(20 + rng() % unsigned(i % 11 == 0 ? L - 20 : L / (2 + i % 4) - 19));
        const uint16_t ta = uint16_t(time(rng) / (1 + i % 7)), td = uint16_t(time(rng) / (1 + i % 5));
        const uint32_t P = pulses(rng) / uint32_t(1 + i % 50);
        CPulseProfile p;
        SetParams(p, PROFILE_TRAPEZOID, P, S, L, N, ta, td);
        const RefTrapezoid ref = ReferenceTrapezoid(P, S, L, N, ta, td);
        const int r = p.Calculate();
        ASSERT_EQ(r, ref.result) << P << " " << S << " " << L << " " << N << " " << ta << " " << td;
        if (r < 0) {
            ++failed;
            continue;
        }
        ++solved;
        ASSERT_EQ(p.entries[1], (ProfileEntry{ref.constPulses, ref.v, S}));
        ASSERT_EQ(p.entries[0].count, ref.a.steps);
        ASSERT_EQ(p.entries[2].count, ref.d.steps);
        // The replay runs the stored step counts on the single-precision rates; the counting ran
        // on the double rates, so a step on the edge of an integer frequency may differ.
        const ProfileStats s = p.ComputeStats();
        ASSERT_NEAR(double(s.accelPulses), double(ref.a.pulses), 2.0);
        ASSERT_NEAR(double(s.decelPulses), double(ref.d.pulses), 2.0);
        if (s.accelPulses == ref.a.pulses && s.decelPulses == ref.d.pulses) ++exact;
    }
    // These bounds keep the test from passing on one-sided input: the random set has to contain
    // solved and unsolvable profiles, and most replays must match to the pulse.
    EXPECT_GT(solved, 100);
    EXPECT_GT(exact, solved * 9 / 10);
    EXPECT_GT(failed, 10);
}

TEST(Trapezoid, LongFastSearchesMatchThePlainSearch) {
    // Around the slowest searches: long ramps up to high frequencies, with total pulses close to
    // what the full ramps need, so that many positioning frequencies only just miss or just fit.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> high(15000, 25000), time(15000, 30000), lowEnd(20, 2500);
    int searched = 0;
    for (int i = 0; i < 24; ++i) {
        const uint16_t L = uint16_t(high(rng)), S = uint16_t(lowEnd(rng)), N = uint16_t(lowEnd(rng) / (1 + i % 3));
        const uint16_t ta = uint16_t(time(rng)), td = uint16_t(i % 4 ? time(rng) : time(rng) / 20);
        // With the largest possible total the full frequency fits on the first pass, so this
        // yields the pulses of the whole ramps.
        const RefTrapezoid full = ReferenceTrapezoid(UINT32_MAX, S, L, N, ta, td);
        ASSERT_EQ(full.result, 3);
        const uint64_t ramps = uint64_t(full.a.pulses) + full.d.pulses;
        // Between 90 and 99.9 percent of what the ramps need, plus up to 49 pulses, so the full
        // frequency usually just misses.
        const uint32_t P = uint32_t(ramps * (900 + rng() % 100) / 1000 + rng() % 50);
        CPulseProfile p;
        SetParams(p, PROFILE_TRAPEZOID, P, S, L, N, ta, td);
        const RefTrapezoid ref = ReferenceTrapezoid(P, S, L, N, ta, td);
        ProfileTable table;
        // The solver is called directly because its table reports the number of passes, which
        // tells below whether enough long searches were run.
        const int r = SolveTrapezoid(p, P, table);
        ASSERT_EQ(r, ref.result) << P << " " << S << " " << L << " " << N << " " << ta << " " << td;
        if (r < 0) continue;
        if (table.passes > 20) ++searched;
        ASSERT_EQ(table.entries[1], (ProfileEntry{ref.constPulses, ref.v, S})) << i;
        ASSERT_EQ(table.entries[0].count, ref.a.steps) << i;
        ASSERT_EQ(table.entries[2].count, ref.d.steps) << i;
    }
    EXPECT_GT(searched, 5);
}

TEST(RampStepper, ReplaysStoredStepsAndThenStops) {
    CPulseProfile p;
    ASSERT_EQ(p.Calculate(), 3);
    CRampStepper stepper(p);
    RampStep step;
    ASSERT_TRUE(stepper.NextAccel(step));
    EXPECT_EQ(step.freq, 40);
    EXPECT_EQ(step.pulses, 1u);
    EXPECT_DOUBLE_EQ(step.seconds, 1.0 / 40);
    uint32_t steps = 1;
    uint16_t last = 0;
    while (stepper.NextAccel(step)) ++steps, last = step.freq;
    EXPECT_EQ(steps, 286u);
    EXPECT_LT(last, 1000);
    // A failed NextAccel still writes to step, so the last real frequency is kept aside in the
    // loop.
    EXPECT_EQ(step.seconds, 0.0); // past the last step: time 0
    ASSERT_TRUE(stepper.NextDecel(step));
    EXPECT_EQ(step.freq, 1000);
    EXPECT_EQ(step.pulses, 4u);
    // The constant run can be asked for after the deceleration has begun; it does not depend on
    // how far the ramps have been stepped.
    const RampStep run = stepper.Constant();
    EXPECT_EQ(run.freq, 1000);
    EXPECT_EQ(run.pulses, 8957u);
    EXPECT_DOUBLE_EQ(run.seconds, 8.957);
}

TEST(DynamicPositioning, PassesTheParametersOn) {
    CPulseProfile p;
    SetParams(p, PROFILE_DYNAMIC_POSITIONING, 0, 100, 5000);
    p.SetAccelRate(float(1000 * 1e-6));
    // A marker value: this profile type has no constant entry, and the calculation must leave the
    // index as it found it.
    p.constEntryIndex = 7;
    ASSERT_EQ(p.Calculate(), 1);
    EXPECT_EQ(p.AccelRate(), 0.001f);
    // The single entry holds the bits of the float rate in count, then the start and positioning
    // frequencies. No pulses are planned, so the statistics stay at zero.
    EXPECT_EQ(p.entries[0], (ProfileEntry{FloatBits(0.001f), 100, 5000}));
    EXPECT_EQ(p.entryCount, 1);
    EXPECT_EQ(p.constEntryIndex, 7);
    EXPECT_EQ(p.BlockCount(), 1u);
    EXPECT_EQ(p.ComputeStats().totalTime, 0.0);
}

TEST(Calculate, UnknownTypeAndFailuresLeaveTheTableAlone) {
    CPulseProfile p;
    ASSERT_EQ(p.Calculate(), 3);
    const auto before = p.entries;
    p.profileType = 9;
    // An unknown type returns 0, distinct from the -1 of a known type that finds no solution. Both
    // keep the previous table.
    EXPECT_EQ(p.Calculate(), 0);
    EXPECT_EQ(p.entries, before);
    EXPECT_EQ(p.entryCount, 3);

    // Cases without a table, each of which must end with -1 rather than loop.
    struct {
        const char* what;
        Params profile;
    } cases[] = {
        {"trapezoid, start next to positioning", {PROFILE_TRAPEZOID, 100, 990, 1000, 40}},
        {"trapezoid, end next to positioning", {PROFILE_TRAPEZOID, 100, 40, 1000, 995}},
        {"trapezoid, 10 pulses at high start", {PROFILE_TRAPEZOID, 10, 600, 25000, 600, 30000, 30000}},
        {"trapezoid, start not below positioning", {PROFILE_TRAPEZOID, 10000, 1000, 1000, 40}},
        {"trapezoid, end above positioning", {PROFILE_TRAPEZOID, 10000, 40, 1000, 2000}},
        {"trapezoid, no accel time", {PROFILE_TRAPEZOID, 10000, 40, 1000, 40, 0}},
        {"trapezoid, 0 Hz start", {PROFILE_TRAPEZOID, 10000, 0, 1000, 40}},
        {"limits, start not below positioning", {PROFILE_TRAPEZOID_WITH_LIMITS, 10000, 1000, 1000, 40}},
        {"s-curve, start next to positioning", {PROFILE_SCURVE, 50, 990, 1000, 40}},
        {"s-curve, end next to positioning", {PROFILE_SCURVE, 50, 40, 1000, 990}},
        {"s-curve, start not below positioning", {PROFILE_SCURVE, 10000, 1000, 1000, 40}},
        {"s-curve, 0 Hz end", {PROFILE_SCURVE, 10000, 40, 1000, 0}},
        {"symmetrical, start next to positioning", {PROFILE_SYMMETRICAL_SCURVE, 30, 990, 1000}},
        {"symmetrical, start above positioning", {PROFILE_SYMMETRICAL_SCURVE, 10000, 2000, 1000}},
    };
    for (auto& c : cases) {
        CPulseProfile q;
        // Starting from a profile with a finished table makes a partial write visible: after the
        // failure the old entries, count and constant index must all still be there.
        q.CopyFrom(p);
        const Params& c2 = c.profile;
        SetParams(q, c2.type, c2.pulses, c2.s, c2.l, c2.n, c2.ta, c2.td);
        EXPECT_EQ(q.Calculate(), -1) << c.what;
        EXPECT_EQ(q.entries, before) << c.what;
        EXPECT_EQ(q.entryCount, 3) << c.what;
        EXPECT_EQ(q.constEntryIndex, 1) << c.what;
    }
}

TEST(SCurveTable, DefaultShape) {
    SCurveTable t;
    ASSERT_TRUE(BuildSCurveTable(3, t));
    struct {
        int j;
        double value;
    } points[] = {{1, 0.000258}, {10, 0.015176}, {25, 0.100839}, {50, 0.488002}, {75, 0.890214}, {100, 0.999742}};
    for (auto c : points) EXPECT_NEAR(t.points[size_t(c.j)], c.value, 5e-7) << "T[" << c.j << "]";
    EXPECT_EQ(t.points[0], 0.0);
    EXPECT_EQ(t.points[101], 1.0);
    // The curve has to rise at every point and be point-symmetric about its middle: T[1] =
    // 0.000258 and T[100] = 0.999742 add up to 1.
    for (size_t j = 1; j < 101; ++j) {
        EXPECT_GT(t.points[j], t.points[j - 1]);
        EXPECT_NEAR(t.points[101 - j], 1 - t.points[j], 1e-12);
    }
    // Between the points the fraction is interpolated.
    EXPECT_DOUBLE_EQ(SCurveFraction(t, 0.255, 1.0), (t.points[25] + t.points[26]) / 2);
    // Time is scaled to 100 steps, so 0.255 above landed at 25.5, midway between points 25 and 26.
    EXPECT_EQ(SCurveFraction(t, 0.0, 1.0), 0.0);
    // Shape factor 1 gives no curve (every increment is 0).
    EXPECT_FALSE(BuildSCurveTable(1, t));
}

TEST(SCurveRamp, EntriesMatchThePulseByPulseDivision) {
    SCurveTable shape3, shape7;
    ASSERT_TRUE(BuildSCurveTable(3, shape3));
    ASSERT_TRUE(BuildSCurveTable(7, shape7));
    std::mt19937 rng(45);
    std::uniform_int_distribution<int> freq(20, 25000), ms(10, 10000), pct(1, 10), minMs(1, 30);
    for (int i = 0; i < 200; ++i) {
        int a = freq(rng), b = freq(rng);
        if (a == b) continue;
        if (i % 3 == 0) b = std::min(25000, a + 1 + a / 20 * (i % 5)); // narrow ramps too
        const bool rising = i % 4 != 3;
        const double f0 = rising ? std::min(a, b) : std::max(a, b), f1 = rising ? std::max(a, b) : std::min(a, b);
        const double tr = ms(rng) * 0.001 / (1 + i % 9);
        // The two budgets the S-curve solvers use, one for two stored ramps and one for a single
        // mirrored ramp.
        const int budget = i % 2 ? 127 : 255;
        const double r = (pct(rng) * 10 + 1000) * 0.001, tMin = minMs(rng) * 0.001;
        const bool shaped = i % 10 != 0;
        const SCurveTable& t = i % 5 == 1 ? shape7 : shape3;
        std::vector<ProfileEntry> ref;
        const RampEntries want = ReferenceRamp(ref, t, f0, f1, tr, budget, r, tMin, shaped);
        // Sized to exactly the budget, the most the builder may write. Entries past the written
        // count are not compared.
        std::vector<ProfileEntry> got(static_cast<size_t>(budget));
        const RampEntries have = BuildRampEntries(got, t, f0, f1, tr, budget, r, tMin, shaped);
        ASSERT_EQ(have.written, want.written) << i << ": " << f0 << " -> " << f1 << " in " << tr;
        ASSERT_EQ(have.pulses, want.pulses) << i;
        for (int e = 0; e < have.written; ++e) ASSERT_EQ(got[size_t(e)], ref[size_t(e)]) << i << " entry " << e;
    }
}

TEST(SCurve, DefaultsFitWithoutShrinking) {
    CPulseProfile p;
    SetParams(p, PROFILE_SCURVE);
    const int n = p.Calculate();
    ASSERT_GT(n, 3);
    const int c = p.constEntryIndex;
    ASSERT_GT(c, 0);
    // S-curve entries hold pulses at one frequency, so all counts together must give the total. In
    // a trapezoid the ramp counts are steps and would not add up this way.
    EXPECT_EQ(CountSum(p, 0, n), 10000u);
    EXPECT_EQ(p.entries[0].freq, 40);
    EXPECT_EQ(p.entries[size_t(c)].freq, 1000);
    EXPECT_EQ(p.entries[size_t(n - 1)].freq, 40);
    for (int i = 0; i < n; ++i) EXPECT_EQ(p.entries[size_t(i)].aux, 0);
    // Neighbours may be equal, since two different exact frequencies can round to the same
    // integer.
    for (int i = 1; i < c; ++i) EXPECT_GE(p.entries[size_t(i)].freq, p.entries[size_t(i - 1)].freq);
    for (int i = c + 1; i < n; ++i) EXPECT_LT(p.entries[size_t(i)].freq, p.entries[size_t(c)].freq);
    // Eight bytes an entry in blocks of 64: three entries give 61 / 64 + 1 = 1 block, four give 69
    // / 64 + 1 = 2.
    EXPECT_EQ(p.BlockCount(), unsigned((8 * n + 37) / 64 + 1));

    const ProfileStats s = p.ComputeStats();
    EXPECT_EQ(s.peakFreq, 1000.0);
    EXPECT_EQ(uint64_t(s.accelPulses) + s.decelPulses + p.entries[size_t(c)].count, 10000u);
    EXPECT_DOUBLE_EQ(s.constTime, p.entries[size_t(c)].count / 1000.0);
    EXPECT_NEAR(s.totalTime, s.accelTime + s.constTime + s.decelTime, 1e-9);
    EXPECT_NEAR(s.accelTime, 1.0, 0.05);
}

TEST(SCurve, FewPulsesShrinkThePositioningFrequency) {
    CPulseProfile p;
    SetParams(p, PROFILE_SCURVE, 500);
    ProfileTable table;
    const int n = SolveSCurve(p, table);
    EXPECT_EQ(table.passes, 5);
    ASSERT_EQ(p.Calculate(), n);
    const int c = p.constEntryIndex;
    EXPECT_EQ(CountSum(p, 0, n), 500u);
    EXPECT_LT(p.entries[size_t(c)].freq, 1000);
    EXPECT_GT(p.entries[size_t(c)].freq, 40);
    EXPECT_EQ(p.entries[0].freq, 40);
    EXPECT_EQ(p.entries[size_t(n - 1)].freq, 40);
}

TEST(SCurve, SolversMatchThePlainSolvers) {
    // Random profiles across the editor's ranges, many with too few pulses for their ramps so
    // that the solvers shrink the positioning frequency, some over several passes; plus the
    // slowest cases known.
    struct Case {
        uint8_t type;
        uint32_t pulses;
        uint16_t s, l, n, ta, td;
        uint8_t minFreqChange, minEntryMs;
        uint16_t sFactor;
    };
    std::vector<Case> cases = {
        {PROFILE_SCURVE, 500, 40, 1000, 40, 1000, 1000, 30, 10, 3},
        {PROFILE_SCURVE, 467085, 2089, 25000, 4968, 30000, 30000, 10, 1, 3},
        {PROFILE_SYMMETRICAL_SCURVE, 261095, 912, 25000, 277, 30000, 30000, 10, 16, 3},
        {PROFILE_SCURVE, 4000000000u, 20, 25000, 20, 30000, 30000, 10, 1, 3},
    };
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> freq(20, 25000), ms(10, 30000), pct(1, 10), minMs(1, 30);
    for (int i = 0; i < 60; ++i) {
        Case c{};
        c.type = i % 2 ? PROFILE_SYMMETRICAL_SCURVE : PROFILE_SCURVE;
        // Short ramps mostly (the plain division is slow), every fifth one long.
        const int scale = i % 5 == 0 ? 1 : 10 + i % 20;
        c.l = uint16_t(freq(rng) / (i % 5 == 0 ? 1 : 1 + i % 4));
        if (c.l < 60) c.l = 60;
        c.s = uint16_t(20 + rng() % unsigned(c.l / (2 + i % 3) - 19));
        c.n = uint16_t(20 + rng() % unsigned(i % 7 == 0 ? c.l - 20 : c.l / (2 + i % 4) - 19));
        c.ta = uint16_t(ms(rng) / scale + 10);
        c.td = uint16_t(ms(rng) / scale + 10);
        c.minFreqChange = uint8_t(pct(rng) * 10);
        c.minEntryMs = uint8_t(minMs(rng));
        // Shape factors run from 2 to 21. Factor 1 is left out because it yields no curve.
        c.sFactor = uint16_t(i % 6 == 1 ? 2 + rng() % 20 : 3);
        // Total pulses around what the full ramps need: a share of it, or plenty.
        CPulseProfile full;
        SetParams(full, c.type, 4000000000u, c.s, c.l, c.n, c.ta, c.td);
        full.minFreqChange = c.minFreqChange;
        full.minEntryTimeMs = c.minEntryMs;
        full.sFactor = c.sFactor;
        const RefSCurve whole = ReferenceSCurve(full, c.type == PROFILE_SYMMETRICAL_SCURVE);
        ASSERT_GT(whole.result, 0) << i;
        // With 4000000000 pulses the full ramps fit at once, so whatever the constant entry did
        // not take is what the ramps need, both halves included for the symmetrical type.
        const uint64_t ramps = 4000000000ull - whole.entries[size_t(whole.constIndex)].count;
        // Per mille of the ramps' need: every fourth profile gets 110 to 149.9 percent and fits,
        // the others 5 to 94.9 percent and have to shrink or fail.
        const uint64_t share = i % 4 == 3 ? 1100 + rng() % 400 : 50 + rng() % 900;
        c.pulses = uint32_t(std::max<uint64_t>(10, ramps * share / 1000 + rng() % 20));
        cases.push_back(c);
    }
    int shrunk = 0, many = 0, failed = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        CPulseProfile p;
        SetParams(p, c.type, c.pulses, c.s, c.l, c.n, c.ta, c.td);
        p.minFreqChange = c.minFreqChange;
        p.minEntryTimeMs = c.minEntryMs;
        p.sFactor = c.sFactor;
        const bool sym = c.type == PROFILE_SYMMETRICAL_SCURVE;
        const RefSCurve want = ReferenceSCurve(p, sym);
        ProfileTable got;
        const int r = sym ? SolveSymmetricalSCurve(p, got) : SolveSCurve(p, got);
        const std::string what = std::to_string(i) + ": " + std::to_string(c.pulses) + " " + std::to_string(c.s) + " " +
            std::to_string(c.l) + " " + std::to_string(c.n) + " " + std::to_string(c.ta) + " " + std::to_string(c.td);
        ASSERT_EQ(r, want.result) << what;
        if (r < 0) {
            ++failed;
            continue;
        }
        ASSERT_EQ(got.constEntryIndex, want.constIndex) << what;
        ASSERT_EQ(got.passes, want.passes) << what;
        // The whole array is compared, so entries past the end of the solution must be zero.
        for (size_t e = 0; e < got.entries.size(); ++e)
            ASSERT_EQ(got.entries[e], e < want.entries.size() ? want.entries[e] : ProfileEntry{})
                << what << " entry " << e;
        if (want.passes > 1) ++shrunk;
        if (want.passes > 4) ++many;
    }
    // At least some profiles must shrink, some need more than four passes and some fail; otherwise
    // the comparison would say little about those paths.
    EXPECT_GT(shrunk, 20);
    EXPECT_GT(many, 3);
    EXPECT_GT(failed, 0);
}

TEST(SymmetricalSCurve, MirrorAddsUpToTheTotal) {
    for (uint32_t pulses : {10000u, 300u}) {
        CPulseProfile p;
        SetParams(p, PROFILE_SYMMETRICAL_SCURVE, pulses, 40, 1000, 500, 1000, 20000);
        const int n = p.Calculate();
        ASSERT_GT(n, 1) << pulses;
        const int c = p.constEntryIndex;
        // The falling half is not stored, so the constant entry comes last and the ramp before it
        // counts twice in the total.
        EXPECT_EQ(c, n - 1);
        EXPECT_EQ(2 * CountSum(p, 0, c) + p.entries[size_t(c)].count, pulses);
        EXPECT_EQ(p.entries[0].freq, 40);
        if (pulses == 10000)
            EXPECT_EQ(p.entries[size_t(c)].freq, 1000); // end and decel time unused
        else
            EXPECT_LT(p.entries[size_t(c)].freq, 1000);

        const ProfileStats s = p.ComputeStats();
        EXPECT_EQ(s.decelTime, s.accelTime);
        EXPECT_EQ(s.decelPulses, s.accelPulses);
        EXPECT_NEAR(s.totalTime, 2 * s.accelTime + s.constTime, 1e-9);
    }
}

TEST(SCurve, WideRampsStayWithinTheTable) {
    // Ratios this wide spend every entry the budget allows.
    CPulseProfile sym;
    SetParams(sym, PROFILE_SYMMETRICAL_SCURVE, 4000000000u, 20, 25000, 20, 30000, 30000);
    sym.minFreqChange = 10;
    sym.minEntryTimeMs = 1;
    // 255 ramp entries and the constant one fill the table, and (8 * 256 + 37) / 64 + 1 gives the
    // 33 blocks.
    ASSERT_EQ(sym.Calculate(), 256);
    EXPECT_EQ(sym.BlockCount(), 33u);
    EXPECT_EQ(2 * CountSum(sym, 0, 255) + sym.entries[255].count, 4000000000u);

    CPulseProfile s;
    // The copy carries over the fine limits set above, so both S-curve types are pushed to their
    // budgets: here 127 + 1 + 127 = 255.
    s.CopyFrom(sym);
    s.profileType = PROFILE_SCURVE;
    const int n = s.Calculate();
    ASSERT_EQ(n, 255);
    EXPECT_EQ(CountSum(s, 0, n), 4000000000u);
    EXPECT_EQ(s.entries[size_t(n - 1)].freq, 20);
}

TEST(ComputeStats, NoFiguresWithoutACalculatedTable) {
    CPulseProfile p;
    ASSERT_EQ(p.Calculate(), 3);
    std::vector<uint8_t> block(64);
    p.Encode(block);
    CPulseProfile decoded;
    ASSERT_TRUE(decoded.Decode(block));
    // The constant entry's index does not come back from the block, and without it the statistics
    // stay at zero. Calculating again restores both.
    EXPECT_EQ(decoded.constEntryIndex, -1);
    EXPECT_EQ(decoded.ComputeStats().totalTime, 0.0);
    EXPECT_EQ(decoded.Calculate(), 3);
    EXPECT_EQ(decoded.ComputeStats().accelPulses, 520u);
}
