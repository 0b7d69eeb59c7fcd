// The node synthesiser: oscillator voices and waveforms, filters, the choice of the result
// node, the fades of the rendered sound and the random state around a render.
#include "sound.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

namespace {

// Fixed-point one with 16 fraction bits; amplitudes, gains and levels below are fractions of it,
// so ONE / 2 is half.
constexpr int32_t ONE = 0x10000;

class NodeSynthTest : public ::testing::Test {
  protected:
    tsynth* synth = nullptr;

    // Each test gets a fresh synth of 4096 samples, destroyed in TearDown.
    void SetUp() override { synth = tesk_create_synth(4096); }
    void TearDown() override { tesk_destroy_synth(synth); }

    // Sets node n up with kind 1; params[1] holds the amplitude and params[2] the shape, so 0x8000
    // on type 2 splits the cycle evenly.
    tsynth_node& oscillator(int n, int type, int32_t amplitude, int32_t shape, int flags = 1) {
        tsynth_node& node = synth->nodes[n];
        node.kind = 1;
        node.type = type;
        node.flags = flags;
        node.params[1].base = amplitude;
        node.params[2].base = shape;
        return node;
    }
    // Sets node n up with kind 2, its params[0] linking to node input.
    tsynth_node& filter(int n, int type, int input) {
        tsynth_node& node = synth->nodes[n];
        node.kind = 2;
        node.type = type;
        node.params[0] = {0, 0, input, 1};
        return node;
    }
    // Renders the graph and returns the sound's samples, or null when no sound was made; flags 1
    // keeps the per-node int32 buffers, which are otherwise freed.
    const int16_t* render(int32_t flags = 0) {
        tesk_synth_generate(synth, nullptr, flags);
        return synth->sound ? synth->sound->samples : nullptr;
    }
};

// Expected: +32767 for the first half, -32767 for the second, ramped over the first and last 256
// samples; i = 128 gives 32767 * 128 / 256 = 16383, and i = 4095 gives 0.
TEST_F(NodeSynthTest, OneSquareCycleWithFades) {
    oscillator(0, 2, ONE / 2, 0x8000);
    const int16_t* s = render();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(synth->sound->length, 4096);
    EXPECT_EQ(synth->result_node, 0);
    EXPECT_EQ(synth->generating, 0);
    EXPECT_EQ(synth->nodes[0].buffer, nullptr);
    for (int i = 0; i < 4096; i++) {
        int expected = i < 2048 ? 32767 : -32767;
        if (i < 256) expected = expected * i / 256;
        if (i >= 4096 - 256) expected = expected * (4095 - i) / 256;
        ASSERT_EQ(s[i], expected) << i;
    }
}

TEST_F(NodeSynthTest, VoicesSpreadInPitchAndFallInAmplitude) {
    // Square voices: voice 0 at the base step, 1 at twice it, 2 at half, the others at half
    // amplitude. Kept buffers show the columns before the sound's clamp.
    tsynth_node& node = oscillator(0, 2, ONE / 2, 0x8000);
    node.params[3].base = 3;
    node.params[4].base = 2 * ONE;
    node.params[6].base = ONE / 2;
    // flags 1 keeps the node's buffer, so the sum of voices is seen before the sound's clamp.
    render(1);
    const int32_t* y = synth->nodes[0].buffer;
    ASSERT_NE(y, nullptr);
    // With step = 0x10000000 / 4096 = 0x10000, phase >> 12 runs through 0..0xffff once over the
    // whole length, so the base voice makes exactly one cycle.
    const int32_t length = synth->length, step = 0x10000000 / length;
    auto square = [](int64_t phase, int32_t level) {
        return ((phase >> 12) & 0xffff) < 0x8000 ? level : -level;
    };
    for (int32_t c = 0; c < length; c++) {
        const int64_t p = (int64_t)c * step;
        // Voice 0 at 32768, voice 1 at double phase and voice 2 at half phase, each at 16384; the
        // sum is three voices, as params[3] asks.
        const int32_t expected = square(p, 32768) + square(2 * p, 16384) + square(p / 2, 16384);
        ASSERT_EQ(y[c], expected) << c;
    }
}

TEST_F(NodeSynthTest, ResultNodeAndLoopableMix) {
    // Node 0 mixes node 1 with the loop switch on: node 1 was evaluated as its input, so
    // node 0 is the result; its halves are equal and not faded.
    oscillator(1, 2, ONE / 4, 0x8000);
    tsynth_node& mix = filter(0, 4, 1);
    mix.params[4].base = ONE;
    mix.params[6].base = 1;
    const int16_t* s = render();
    EXPECT_EQ(synth->result_node, 0);
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(s[i], s[i + 2048]) << i;
    EXPECT_NE(s[0], 0);
    EXPECT_NE(s[2047], 0);

    // Without the switch the later node that is no one's input is the result, faded.
    mix.params[6].base = 0;
    oscillator(2, 3, ONE / 2, 0);
    s = render();
    EXPECT_EQ(synth->result_node, 2);
    EXPECT_EQ(s[0], 0);
}

// Each case renders a filter on node 1 reading node 0's plain output and checks every 37th sample
// from 300 to 3700, clear of the fades, to within 4.
TEST_F(NodeSynthTest, Filters) {
    struct filter_case {
        const char* what;
        int type;
        int32_t p1, p2, p3, p4;
        int (*expected)(const int16_t* in, int i);
    };
    const filter_case cases[] = {
        {"lphp with full low-pass and no high-pass passes", 1, ONE, 0, 0, 0,
         [](const int16_t* in, int i) { return (int)in[i]; }},
        {"reduce clips", 3, 8000, -4000, 0, 0,
         [](const int16_t* in, int i) { return std::clamp((int)in[i], -4000, 8000); }},
        {"one tap of delay is the input", 2, 2, 0, 1, 0, [](const int16_t* in, int i) { return (int)in[i]; }},
        {"mix scales by its gain", 4, 0, 0, 0, ONE / 2, [](const int16_t* in, int i) { return in[i] / 2; }},
    };
    // The plain render is copied so later renders cannot alter the reference.
    oscillator(0, 3, ONE / 4, 0);
    const int16_t* plain = render();
    std::vector<int16_t> in(plain, plain + 4096);
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.what);
        tsynth_node& f = filter(1, c.type, 0);
        f.params[1].base = c.p1;
        f.params[2].base = c.p2;
        f.params[3].base = c.p3;
        f.params[4].base = c.p4;
        const int16_t* s = render();
        EXPECT_EQ(synth->result_node, 1);
        for (int i = 300; i < 3700; i += 37)
            EXPECT_NEAR(s[i], c.expected(in.data(), i), 4) << i;
    }
}

// With no node set, the render picks no result, writes nothing into the target and leaves the
// shared generator's seeds as they were.
TEST_F(NodeSynthTest, EmptyRenderLeavesTargetAndRandomState) {
    tsound* target = tesk_create_sound(4096, 16);
    std::fill(target->samples, target->samples + 4096, (int16_t)1234);
    tesk_srand(99);
    uint32_t high, low, high2, low2;
    tesk_random_get_seeds(&high, &low);
    tesk_synth_generate(synth, target, 0);
    tesk_random_get_seeds(&high2, &low2);
    EXPECT_EQ(high, high2);
    EXPECT_EQ(low, low2);
    EXPECT_EQ(synth->result_node, -1);
    EXPECT_TRUE(std::all_of(target->samples, target->samples + 4096, [](int16_t v) { return v == 1234; }));
    tesk_destroy_sound(target);
}

// The synth's own seed drives its noise: the shared seeds are unchanged after a render, a second
// render repeats the first sample for sample, and samples past 300 must not all be zero.
TEST_F(NodeSynthTest, NoiseIsSeededAndLeavesTheGeneratorAlone) {
    synth->seed = 5;
    // A wandering noise, and the table noise that becomes the sound.
    oscillator(0, 4, ONE / 2, 0x100).params[0].base = 0x2000;
    oscillator(1, 4, ONE / 2, 0);
    tesk_srand(99);
    uint32_t high, low, high2, low2;
    tesk_random_get_seeds(&high, &low);
    const int16_t* s = render();
    std::vector<int16_t> first(s, s + 4096);
    tesk_random_get_seeds(&high2, &low2);
    EXPECT_EQ(high, high2);
    EXPECT_EQ(low, low2);
    s = render();
    std::vector<int16_t> again(s, s + 4096);
    EXPECT_EQ(first, again);
    EXPECT_TRUE(std::any_of(first.begin() + 300, first.end(), [](int16_t v) { return v != 0; }));
}

TEST_F(NodeSynthTest, WaveformsAndOddGraphsDoNotFault) {
    // Every waveform, a skew with no rising side, a cycle of two nodes, a node that reads
    // itself and a source out of range.
    for (int type = 1; type <= 7; type++) {
        // Nodes 0..6 take one waveform type each; odd types get flags 1, even types 0, and type 5
        // gets a table length of 0.
        tsynth_node& node = oscillator(type - 1, type, ONE / 2, 2, type & 1);
        node.table_length = type == 5 ? 0 : 8;
        for (int k = 0; k < 64; k++)
            node.table[k] = (int8_t)(k * 7 - 200);
        node.params[3].base = 4;
        node.params[4].base = 3 * ONE / 2;
        node.params[6].base = ONE / 2;
        node.params[7].base = 0x400;
    }
    // Node 6's shape reads node 2 and node 0's amplitude reads node 8; nodes 8 and 9 read each
    // other, node 10 reads itself and node 11 reads node 40.
    synth->nodes[6].params[2] = {0, 0, 2, 1};
    synth->nodes[0].params[1] = {ONE / 2, 0, 8, 2};
    filter(8, 2, 9).params[3].base = 50;
    synth->nodes[8].params[2].base = 0xfff0;
    synth->nodes[8].params[4].base = ONE / 3;
    filter(9, 1, 8);
    filter(10, 3, 10).params[3].base = 40;
    filter(11, 4, 40);
    render();
    ASSERT_NE(synth->sound, nullptr);
    // After the render, the link from node 11 to node 40 has mode 0.
    EXPECT_EQ(synth->nodes[11].params[0].mode, 0);
    // The triangle whose skew leaves no rising side reads 0 there.
    oscillator(0, 1, ONE / 2, 2);
    for (int n = 1; n < 32; n++)
        synth->nodes[n].kind = 0;
    render(1);
    EXPECT_EQ(synth->nodes[0].buffer[0], 0);
}

// Generating is set by hand: 31 slice calls keep it running with no sound, and the 32nd ends it
// and builds the sound.
TEST_F(NodeSynthTest, NodesSpreadOverSlices) {
    oscillator(0, 3, ONE / 2, 0);
    synth->generating = 1;
    synth->current_node = 0;
    for (int k = 0; k < 31; k++) {
        tesk_synth_generate_slice(synth, nullptr, 0);
        EXPECT_EQ(synth->generating, 1);
    }
    EXPECT_EQ(synth->sound, nullptr);
    tesk_synth_generate_slice(synth, nullptr, 0);
    EXPECT_EQ(synth->generating, 0);
    ASSERT_NE(synth->sound, nullptr);
    // Clearing frees the sound and the buffers.
    tesk_synth_clear_buffers(synth);
    EXPECT_EQ(synth->sound, nullptr);
}

TEST(NodeSynth, UnallocatableBuffersGiveNoOutput) {
    // The buffers for a synth this long cannot be allocated, so no output reaches the target and
    // its samples read 0.
    tsynth* synth = tesk_create_synth(0x10000000);
    synth->nodes[0].kind = 1;
    synth->nodes[0].type = 2;
    synth->nodes[0].params[1].base = ONE;
    tsound* target = tesk_create_sound(16, 16);
    tesk_synth_generate(synth, target, 0);
    EXPECT_EQ(target->samples[3], 0);
    tesk_destroy_sound(target);
    tesk_destroy_synth(synth);
    // fmul_i multiplies two fixed-point values: 3.0 times 0.5 gives 1.5.
    EXPECT_EQ(fmul_i(3 * ONE, ONE / 2), 3 * ONE / 2);
}

} // namespace
