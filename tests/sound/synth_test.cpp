// The note logic: steps, filters and detune, note effects, custom instruments with their
// restart rule, the octave register and the song fade.
#include "sound_fixture.h"

namespace {

using SynthTest = MixerTest;

// The oscillator a channel's effect sets at a tick.
const osc_state& osc_at(mixer_channel& c, int tick) {
    // Sets the channel's tick and recomputes into c.osc. The return value is a reference to c.osc,
    // so each call overwrites what an earlier call returned.
    c.tick = tick;
    calculate_osc_state(&c, &c.osc);
    return c.osc;
}

// Pitch 33 always gives dx 1307, and volume 5 gives 1280 (5 × 256). The cases with volume 1600 are
// 5/4 of that. Filter bits from bit 3 upward change dx2, for example 1307 × 255 / 256 = 1301 on
// the square. On waveform 2, the high values 3 and 6 leave dx2 alone and give reverb 1 and 2,
// while bit 2 gives buzz.
TEST_F(SynthTest, PlainNotesWithFilterBytes) {
    struct Case {
        int waveform, filters, dampen;
        int32_t dx2, volume, noiz, dampen_after, buzz, reverb;
    } cases[] = {
        {0, 0, 0, 1307, 1280, 0, 0, 0, 0},
        {3, 1 << 3, 0, 1307 * 255 / 256, 1600, 0, 0, 0, 0}, // detune 1 on a square
        {7, 1 << 3, 0, 1307 * 250 / 256, 1280, 0, 0, 0, 0}, // phaser
        {7, 0, 0, 1307 * 254 / 256, 1280, 0, 0, 0, 0},
        {7, 2 << 3, 0, 1307 * 508 / 256, 1280, 0, 0, 0, 0},
        {0, 1 << 3, 0, 1307 * 193 / 256, 1600, 0, 0, 0, 0},
        {0, 2 << 3, 0, 1307 * 384 / 256, 1600, 0, 0, 0, 0},
        {6, 2, 12, 1307, 1280, 2, 0, 0, 0}, // smooth noise replaces the low-pass
        {6, 2, 8, 1307, 1280, 1, 8, 0, 0},
        {2, 4 | (3 << 3), 0, 1307, 1280, 0, 0, 1, 1},
        {2, 6 << 3, 0, 1307, 1280, 0, 0, 0, 2},
    };
    for (const Case& k : cases) {
        // Rerunning SetUp clears the test tables and hooks so no case inherits the previous case's
        // effect or dampen.
        SetUp();
        start(0, effect(1, 33, k.waveform, 5, 16, k.filters));
        // On noise, dampen 12 must be consumed (cleared to 0) and select smooth noise 2. Dampen 8
        // is left as it is and selects noise 1.
        ms0[0].dampen = k.dampen;
        const osc_state& o = osc_at(ms0[0], 0);
        EXPECT_EQ(o.dx, 1307) << k.waveform << " " << k.filters;
        EXPECT_EQ(o.dx2, k.dx2) << k.waveform << " " << k.filters;
        EXPECT_EQ(o.volume, k.volume) << k.waveform << " " << k.filters;
        EXPECT_EQ(o.noiz, k.noiz) << k.waveform << " " << k.filters;
        EXPECT_EQ(ms0[0].dampen, k.dampen_after) << k.waveform << " " << k.filters;
        EXPECT_EQ(o.buzz, k.buzz) << k.waveform << " " << k.filters;
        EXPECT_EQ(o.reverb, k.reverb) << k.waveform << " " << k.filters;
        EXPECT_EQ(o.note_pitch, 33);
        EXPECT_EQ(o.note_volume, 5);
    }
}

TEST_F(SynthTest, EchoRegistersRaiseTheReverb) {
    start(1, effect(1, 33, 2, 5));
    // Register 1 selects the reverb for channel 1: 0x20 gives 1 and 0x02 gives 2. Bits the test
    // attributes to other channels, 0x11, leave it at 0.
    test_audio_fx[1] = 0x20;
    EXPECT_EQ(osc_at(ms0[1], 0).reverb, 1);
    test_audio_fx[1] = 0x02;
    EXPECT_EQ(osc_at(ms0[1], 0).reverb, 2);
    test_audio_fx[1] = 0x11; // another channel's bits
    EXPECT_EQ(osc_at(ms0[1], 0).reverb, 0);
}

TEST_F(SynthTest, SlidesStartFromThePreviousNote) {
    sfx_record& e = effect(1, 36, 2, 4, 4);
    e.notes[0].effect = 1;
    e.notes[1] = {36, 2, 6, 1, 0};
    mixer_channel& c = ms0[0];
    start(0, e);
    // Into note 0: from pitch 24 at the note's own volume.
    EXPECT_EQ(osc_at(c, 0).pitch, 24 << 16);
    EXPECT_EQ(osc_at(c, 2).pitch, 30 << 16);
    EXPECT_EQ(c.osc.volume, 1024);
    c.prev_note = {48, 2, 2};
    // Tick 5 is the first tick of note 1, which slides from the previous note's 48 toward 36: 48 −
    // 12 × 1 / 4 = 45. The volume moves from 512 toward 1536 by the same quarter, giving 768.
    EXPECT_EQ(osc_at(c, 5).pitch, 45 << 16);
    EXPECT_EQ(c.osc.volume, (1536 * 1 + 3 * 512) / 4);
    EXPECT_EQ(c.osc.pitch_int, 36);
}

TEST_F(SynthTest, FadesAndArpeggios) {
    sfx_record& e = effect(1, 30, 2, 7, 8);
    for (int n = 4; n < 8; n++)
        e.notes[n].pitch = 36 + n;
    mixer_channel& c = ms0[0];
    start(0, e);
    e.notes[0].effect = 4;
    // Fade-in at tick 2 of 8 gives 1792 × 2 / 8 = 448. Fade-out gives the remaining 6/8, which is
    // 1344.
    EXPECT_EQ(osc_at(c, 2).volume, 1792 * 2 / 8);
    e.notes[0].effect = 5;
    EXPECT_EQ(osc_at(c, 2).volume, 1792 * 6 / 8);

    // Notes 4 to 7 hold pitches 40 to 43, and note 5 carries the arpeggio. At speed 8, effect 6
    // moves every 2 ticks and effect 7 every 4. At speed 9 the cycle starts on 43, so its position
    // is not tied to the note's first tick.
    struct Case {
        int speed, effect, first_tick;
        std::vector<int> pitches;
    } cases[] = {
        {8, 6, 40, {40, 40, 41, 41, 42, 42, 43, 43}},
        {9, 6, 45, {43, 43, 43, 40, 40, 40, 40, 41, 41}},
        {8, 7, 40, {42, 42, 42, 42, 43, 43, 43, 43}},
    };
    for (const Case& k : cases) {
        e.speed = k.speed;
        e.notes[5].effect = k.effect;
        for (size_t t = 0; t < k.pitches.size(); t++)
            EXPECT_EQ(osc_at(c, k.first_tick + (int)t).pitch, k.pitches[t] << 16) << k.speed << " " << t;
    }
}

TEST_F(SynthTest, VibratoAndDropMoveTheStep) {
    static const int32_t narrow[8] = {128, 129, 130, 129, 128, 127, 126, 127};
    sfx_record& e = effect(1, 33, 2, 5, 32);
    e.notes[0].effect = 2;
    mixer_channel& c = ms0[0];
    start(0, e);
    for (int t = 0; t < 32; t++)
        EXPECT_EQ(osc_at(c, t).dx, 1307 * narrow[(t >> 1) & 7] >> 7) << t;
    e.notes[0].effect = 3;
    e.speed = 8;
    for (int t = 0; t < 8; t++)
        EXPECT_EQ(osc_at(c, t).dx, 1307 * (8 - t) / 8) << t;
}

TEST_F(SynthTest, OctaveRegister) {
    // Bit 4 lowers every channel on console channel 0 by an octave, songs included.
    test_audio_fx[0] = 0x10;
    sfx_record& e = effect(1, 33, 2, 5);
    // Channels 0, 4, 8 and 12 are all expected at half the step (1307 / 2 = 653), while channel 1
    // keeps 1307.
    for (int ch : {0, 4, 8, 12, 1}) {
        start(ch, e);
        EXPECT_EQ(osc_at(ms0[ch], 0).dx, ch == 1 ? 1307 : 653) << ch;
    }
    // Note 0 an octave down is pitch -12: C halved four times, still a valid step.
    e.notes[0].pitch = 0;
    // The step of note 36 is 523 × 65536 / 22050 = 1554. Four halvings, >> 4, give 97.
    EXPECT_EQ(osc_at(ms0[0], 0).dx, (523 * 65536 / 22050) >> 4);
    EXPECT_EQ(ms0[0].osc.pitch, -12 * 65536);
}

TEST_F(SynthTest, WholeNoteSteps) {
    // A step is the frequency × 65536 / 22050. Note 33 is half of 880 Hz: 2615 / 2 = 1307, the
    // step the other tests use. Note 60 is two octaves above 36, so its step is 4 × 1554.
    EXPECT_EQ(get_dx_for_note(36), 523 * 65536 / 22050);
    EXPECT_EQ(get_dx_for_note(33), 880 * 65536 / 22050 / 2);
    EXPECT_EQ(get_dx_for_note(60), 523 * 65536 / 22050 * 4);
}

// A song channel scales by fade_vol (0x10000 is full) and by music_volume / 256, with music_volume
// held within 0 to 256. So 1000 still gives 1792 and −5 gives 0. A non-song channel ignores both.
TEST_F(SynthTest, SongFadeAndMusicVolume) {
    struct Case {
        int32_t fade, music_volume, volume;
    } cases[] = {{0x10000, 256, 1792},
                 {0x8000, 256, 896},
                 {0x10000, 128, 896},
                 {0, 256, 0},
                 // Held within 0..256.
                 {0x10000, 1000, 1792},
                 {0x10000, -5, 0}};
    for (const Case& k : cases) {
        start(4, effect(1, 33, 2, 7));
        ms0[4].song = 1;
        fade_vol = k.fade;
        tconfig.music_volume = k.music_volume;
        EXPECT_EQ(osc_at(ms0[4], 0).volume, k.volume) << k.fade << " " << k.music_volume;
        ms0[4].song = 0;
        EXPECT_EQ(osc_at(ms0[4], 0).volume, 1792);
    }
}

// A custom note on effect 10 playing instrument 2: eight notes at speed 1 whose pitch
// 24 + k shows which of them sounds.
struct Instrument {
    sfx_record& parent;
    sfx_record& inst;
};
// Instrument 2 has eight notes before loop_start 8 and no loop end, so it plays eight ticks and
// then ends. Every parent note uses waveform 2 with the last field set to 1, so each one plays
// instrument 2 at pitch 33.
Instrument custom_setup(int parent_speed) {
    sfx_record& inst = test_tables.sfx[2];
    inst.speed = 1;
    inst.loop_start = 8;
    inst.filters = 4;
    for (int k = 0; k < 32; k++)
        inst.notes[k] = {24 + k, 1, 7, 0, 0};
    sfx_record& parent = test_tables.sfx[10];
    parent.speed = parent_speed;
    for (sfx_note& n : parent.notes)
        n = {33, 2, 7, 0, 1};
    return {parent, inst};
}

// Runs a channel's ticks and collects the oscillator's integer pitch at each, -1 for silence.
std::vector<int> pitches(mixer_channel& c, int ticks) {
    std::vector<int> out;
    int16_t buffer[TICK_SAMPLES];
    for (int t = 0; t < ticks; t++) {
        // Advances the channel by one tick, rendering into a scratch buffer that is discarded.
        mix_sfx_tick(&c, buffer);
        // An instrument that ended sets waveform 0; its notes here all use waveform 1.
        out.push_back(c.osc.waveform ? c.osc.pitch_int : -1);
    }
    return out;
}

TEST_F(SynthTest, CustomInstrumentPlaysAtTheNotePitchAndEnds) {
    Instrument s = custom_setup(32);
    start(0, s.parent);
    mixer_channel& c = ms0[0];
    // Eight instrument notes, then silence while the parent note lasts.
    EXPECT_EQ(pitches(c, 10), (std::vector<int>{33, 34, 35, 36, 37, 38, 39, 40, -1, -1}));
    EXPECT_EQ(c.osc.waveform, 0);
    // Recomputing at tick 0 restarts the instrument from its first note. That note's filters value
    // 4 gives buzz 1, as it does on a plain note.
    c.tick = 0;
    calculate_osc_state(&c, &c.osc);
    EXPECT_EQ(c.osc.waveform, 1);
    EXPECT_EQ(c.osc.pitch, 33 << 16);
    EXPECT_EQ(c.osc.dx, 1307);
    EXPECT_EQ(c.osc.inst_filters, 4);
    EXPECT_EQ(c.osc.buzz, 1);
    // The instrument's volume scales the note's.
    s.inst.notes[0].volume = 4;
    s.parent.notes[0].volume = 3;
    c.tick = 0;
    calculate_osc_state(&c, &c.osc);
    // The instrument volume 1024 is scaled by the parent's 768 out of full 1792, giving 438. The
    // spike is 1024 × 7 / 4 = 1792.
    EXPECT_EQ(c.osc.volume, 1024 * 768 / 1792);
    EXPECT_EQ(c.osc.spike, 1024 * 7 / 4);

    // Without a cartridge the waveform number plays as a plain waveform.
    c.cart = nullptr;
    c.tick = 0;
    calculate_osc_state(&c, &c.osc);
    EXPECT_EQ(c.osc.waveform, 2);
    EXPECT_EQ(c.osc.volume, 768);
}

// With speed 4, the parent's note 1 begins at tick 4. Continuing the instrument yields 33 + 4 =
// 37, or 39 with pitch 35. A restart yields the new note's own pitch, 33 or 35. The looping case
// runs notes 0, 1, 2, 1, 2, so tick 4 plays note 2: 24 + 2 shifted by 9 gives 35.
TEST_F(SynthTest, CustomInstrumentRestartRule) {
    // Note 1 starts at tick 4 with the instrument 4 ticks in.
    struct Case {
        const char* what;
        int pitch, waveform, effect, inst_loop_start, inst_loop_end;
        int first;
    } cases[] = {
        {"same pitch is legato", 33, 2, 0, 8, 0, 37},
        {"slide is legato", 35, 2, 1, 8, 0, 39},
        {"new pitch restarts", 35, 2, 0, 8, 0, 35},
        {"drop keeps the instrument", 35, 2, 3, 8, 0, 39},
        {"legato fade-in restarts", 33, 2, 4, 8, 0, 33},
        {"legato drop restarts", 33, 2, 3, 8, 0, 33},
        {"legato after the end restarts", 33, 2, 0, 3, 0, 33},
        {"looping instrument never ends", 33, 2, 0, 1, 3, 35},
        {"other instrument restarts", 33, 3, 0, 8, 0, 33},
    };
    for (const Case& k : cases) {
        SetUp();
        Instrument s = custom_setup(4);
        s.inst.loop_start = k.inst_loop_start;
        s.inst.loop_end = k.inst_loop_end;
        // Instrument 3 is a copy of instrument 2, so the restart in the last case comes from the
        // instrument number changing, not from different contents.
        test_tables.sfx[3] = s.inst;
        s.parent.notes[1] = {k.pitch, k.waveform, 7, k.effect, 1};
        start(0, s.parent);
        std::vector<int> p = pitches(ms0[0], 5);
        EXPECT_EQ(p[4], k.first) << k.what;
    }
}

TEST_F(SynthTest, InstrumentNoteEffects) {
    Instrument s = custom_setup(64);
    s.inst.speed = 4;
    // Note 0 slides from 24 to 28 over 4 ticks, so tick 2 sits 2 semitones above the base, that
    // is, 2 above pitch 33.
    s.inst.notes[0].effect = 1; // slides from pitch 24
    s.inst.notes[0].pitch = 28;
    s.inst.notes[1].effect = 3; // drops
    s.inst.notes[2].effect = 2;
    s.parent.notes[0].effect = 2; // vibrato on both: the wide one
    start(0, s.parent);
    mixer_channel& c = ms0[0];
    int16_t buffer[TICK_SAMPLES];
    std::vector<int32_t> pitch, dx;
    for (int t = 0; t < 12; t++) {
        mix_sfx_tick(&c, buffer);
        pitch.push_back(c.osc.pitch);
        dx.push_back(c.osc.dx);
    }
    EXPECT_EQ(pitch[0], 33 << 16);
    EXPECT_EQ(pitch[2], (33 << 16) + 2 * 65536);
    // The drop note falls over its four ticks; the parent's vibrato applies on top.
    static const int32_t narrow[8] = {128, 129, 130, 129, 128, 127, 126, 127};
    static const int32_t wide[8] = {128, 130, 132, 130, 128, 126, 124, 126};
    // During the drop note the factor (8 − t) / 4 runs from 4/4 down to 1/4, applied after the
    // parent's narrow vibrato. Once the instrument's own vibrato joins the parent's, the wide
    // table applies instead.
    for (int t = 4; t < 8; t++) {
        int32_t step = get_dx_for_note_fine(pitch[(size_t)t]);
        EXPECT_EQ(dx[(size_t)t], (step * narrow[(t >> 1) & 7] >> 7) * (8 - t) / 4) << t;
    }
    for (int t = 8; t < 12; t++)
        EXPECT_EQ(dx[(size_t)t], get_dx_for_note_fine(pitch[(size_t)t]) * wide[(t >> 1) & 7] >> 7) << t;
}

TEST_F(SynthTest, InstrumentNoteRecord) {
    Instrument s = custom_setup(8);
    s.inst.notes[3].effect = 5;
    s.inst.speed = 2;
    mixer_channel& c = ms0[0];
    start(0, s.parent);
    // With speed 2, instrument tick 7 is note 3 on its second and last tick.
    c.inst_tick = 7; // note 3, its last tick
    sfx_note n = generate_sfx_inst_note(&c, s.parent.notes[0], 40);
    // Instrument pitch 27 is shifted by parent pitch 40 less base 24, giving 43. The fade-out on
    // its last of 2 ticks leaves half: 7 × 7 × 128.
    EXPECT_EQ(n.pitch, 27 + 40 - 24);
    EXPECT_EQ(n.volume, 7 * 7 * (1 * 256 / 2));
    EXPECT_EQ(c.inst_notes[0][0], n.pitch);
    // An instrument tick far past its notes gives volume 0.
    c.inst_tick = 200;
    EXPECT_EQ(generate_sfx_inst_note(&c, s.parent.notes[0], 40).volume, 0);
}

} // namespace
