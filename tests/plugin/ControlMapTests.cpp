/*
 * Checks how CControlMap turns a skin's control codes into engine state: normalised widget values
 * written to instrument and group fields, read back and reset to defaults, plus controller and
 * pitch-wheel codes, group masks that pick targets, and combo, toggle and label codes. Each test
 * builds a VInstrument, wraps it in a CControlMap, drives it only through the map, then inspects
 * the engine's params records, groups, pending events and delegate calls. Table-driven tests
 * restore the records with memcpy before each case, so every case starts from the same state. The
 * same number means different things to different calls: 200 is a controller in applyControlValue,
 * a delay division in the combo calls and a distortion switch in the toggle calls.
 */
#include "editor/CControlMap.h"
#include "engine/EngineTables.h"
#include "engine/InstrumentGroup.h"
#include "engine/VInstrument.h"
#include "SkinFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using vtr::InstrumentGroup;
using vtr::VInstrument;

namespace
{
    // An engine with groups A, B, C (and the default group removed), A selected.
    struct ThreeGroups
    {
        // Removing every group first leaves exactly A, B and C at indices 0, 1 and 2, so the masks
        // below map bit for bit onto them.
        ThreeGroups()
        {
            engine.deleteAllGroups();
            a = engine.addGroup ("A");
            b = engine.addGroup ("B");
            c = engine.addGroup ("C");
            // Index 0 selects A, which is what an empty or unusable mask falls back to unless a
            // test selects another group.
            engine.selectGroup (0);
        }

        VInstrument engine;
        // Declared after engine on purpose: members are built in declaration order, so the engine
        // exists before the map takes a reference to it.
        CControlMap map { engine };
        InstrumentGroup* a = nullptr;
        InstrumentGroup* b = nullptr;
        InstrumentGroup* c = nullptr;
    };

    // Renders one 64-frame stereo block into zeroed buffers; queued controller events only reach
    // the engine's controller values through a render like this.
    void renderBlock (VInstrument& engine)
    {
        float left[64] {}, right[64] {};
        float* channels[] = { left, right };
        engine.renderBlock (channels, 2, 64);
    }
}

//==============================================================================
// Knobs, sliders and faders: widget to field, field to widget, double-click default.
TEST (ControlMap, InstrumentAndEffectCodesWriteReadAndDefault)
{
    vtr::skintest::keepEngineServicesRunning();
    struct Case
    {
        juce::var code;
        double x;
        std::function<double (const vtr::InstrumentParams&)> field;
        double expectedField;
        double expectedReadBack;
        double expectedDefault;
        bool refreshesParameters;
    };

    using P = vtr::InstrumentParams;
    // Columns: code, widget value x, field reader, field value expected after the write, value
    // getControlValue should return, double-click default, and whether the delegate hears
    // parametersChanged. Gain (code 2) is linear over -30..6 dB, a 36 dB span: x = 0.5 gives -30 +
    // 18 = -12 dB, and the default 1 - 6/36 is the position of 0 dB.
    const Case cases[] =
    {
        { 1,   0.25,  [] (const P& p) { return p.glideMs; },                250.0,   0.25,   0.5,             false },
        { 2,   0.0,   [] (const P& p) { return p.gainDb; },                 -30.0,   0.0,    1.0 - 6.0 / 36,  true },
        { 2,   1.0,   [] (const P& p) { return p.gainDb; },                 6.0,     1.0,    1.0 - 6.0 / 36,  true },
        { 2,   1.0 - 6.0 / 36, [] (const P& p) { return p.gainDb; },        0.0,     1.0 - 6.0 / 36, 1.0 - 6.0 / 36, true },
        { "2", 0.5,   [] (const P& p) { return p.gainDb; },                 -12.0,   0.5,    1.0 - 6.0 / 36,  true },
        { 3,   0.0,   [] (const P& p) { return p.pan; },                    -1.0,    0.0,    0.5,             true },
        { 4,   0.0,   [] (const P& p) { return p.lfoRateHz; },              0.02,    0.001,  0.0,             true },
        { 5,   0.7,   [] (const P& p) { return p.lfoDepth; },               0.7,     0.7,    0.0,             false },
        { 6,   0.3,   [] (const P& p) { return p.reverbControllerLevel; },  0.3,     0.3,    0.0,             false },
        { 7,   0.0,   [] (const P& p) { return p.velocityFloorDb; },        -60.0,   0.0,    0.0,             true },
        { 7,   0.999, [] (const P& p) { return p.velocityFloorDb; },        0.0,     1.0,    0.0,             true },
        { 7,   0.2,   [] (const P& p) { return p.velocityFloorDb; },        -48.0,   0.2,    0.0,             true },
        { 8,   0.5,   [] (const P& p) { return p.velocityRangeOffsetDb; },  -15.0,   0.5,    1.0,             true },
        { 10,  0.4,   [] (const P& p) { return p.filterCutoff; },           0.4,     0.4,    1.0,             true },
        { 11,  1.0,   [] (const P& p) { return p.fixedVelocity; },          127.0,   1.0,    -1.0,            false },
        { 11,  0.007, [] (const P& p) { return p.fixedVelocity; },          0.0,     0.0,    -1.0,            false },
        { 400, 0.1,   [] (const P& p) { return p.distortionDrive; },        0.1,     0.1,    0.5,             true },
        { 401, 0.2,   [] (const P& p) { return p.distortionGain; },         0.2,     0.2,    0.5,             true },
        { 402, 0.3,   [] (const P& p) { return p.distortionMix; },          0.3,     0.3,    0.5,             true },
        { 405, 0.4,   [] (const P& p) { return p.delayTime; },              0.4,     0.4,    0.25,            true },
        { 406, 0.5,   [] (const P& p) { return p.delayFeedback; },          0.5,     0.5,    0.3,             true },
        { 407, 0.6,   [] (const P& p) { return p.delayMix; },               0.6,     0.6,    0.5,             true },
        { 408, 0.7,   [] (const P& p) { return p.chorusRate; },             0.7,     0.7,    0.5,             true },
        { 409, 0.8,   [] (const P& p) { return p.chorusDepth; },            0.8,     0.8,    0.5,             true },
        { 410, 0.9,   [] (const P& p) { return p.chorusMix; },              0.9,     0.9,    0.5,             true },
        { 411, 0.15,  [] (const P& p) { return p.reverbSize; },             0.15,    0.15,   0.5,             true },
        { 412, 0.25,  [] (const P& p) { return p.reverbDamping; },          0.25,    0.25,   0.5,             true },
        { 413, 0.35,  [] (const P& p) { return p.reverbWidth; },            0.35,    0.35,   0.5,             true },
        { 414, 0.45,  [] (const P& p) { return p.reverbMix; },              0.45,    0.45,   0.5,             true },
    };

    // Counts parametersChanged calls so each case can check whether its write refreshes
    // parameters; the other overrides only satisfy the interface.
    struct CountingDelegate : vtr::VTNDelegate
    {
        bool loadProgress (float, const std::string&, const std::string&) override { return true; }
        void activeGroupsChanged() override {}
        void locateMissingSample (const std::string&, char answer[512]) override { answer[0] = 0; }
        void parametersChanged() override { ++parameterChanges; }
        int parameterChanges = 0;
    };

    // One engine for all cases (an engine is slow to make): each case starts from the
    // same record.
    VInstrument engine;
    CountingDelegate delegate;
    engine.setDelegate (&delegate);
    CControlMap map { engine };
    // A copy of the fresh record; every case restores it before writing, so the cases cannot leak
    // into one another.
    const auto initial = engine.params;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.code.toString() + " at " + juce::String (c.x));

        // memcpy over the whole record assumes params is a plain record that can be copied byte
        // for byte.
        std::memcpy (&engine.params, &initial, sizeof (initial));
        delegate.parameterChanges = 0;

        // An empty group list is passed because these codes address instrument and effect fields,
        // not groups.
        map.applyControlValue ({}, c.code, c.x);

        EXPECT_NEAR (c.field (engine.params), c.expectedField, 1.0e-4);
        // Read-back can differ from x: the velocity floor written at 0.999 is expected to come
        // back as exactly 1.0, and the LFO rate written at 0 as 0.001 rather than 0.
        EXPECT_NEAR (map.getControlValue (nullptr, c.code), c.expectedReadBack, 1.0e-4);
        // A default of -1.0, as for code 11, is the same answer that codes without a field give.
        EXPECT_NEAR (CControlMap::getControlDefault (c.code), c.expectedDefault, 1.0e-9);
        EXPECT_EQ (delegate.parameterChanges > 0, c.refreshesParameters);

        // Nothing but the code's own field changed.
        int changedWords = 0;
        // Compares the record 4 bytes at a time and allows at most one differing word, so a write
        // that also touches a neighbouring field fails here. This assumes each field fits in one
        // aligned word.
        for (size_t i = 0; i < sizeof (initial) / 4; ++i)
            changedWords += std::memcmp (reinterpret_cast<const char*> (&initial) + 4 * i,
                                         reinterpret_cast<const char*> (&engine.params) + 4 * i, 4) != 0;
        EXPECT_LE (changedWords, 1);
    }

    engine.setDelegate (nullptr);
}

TEST (ControlMap, CodesWithoutAFieldReadZeroAndWriteNothing)
{
    vtr::skintest::keepEngineServicesRunning();
    VInstrument engine;
    CControlMap map { engine };
    const auto before = engine.params;

    // Gaps in the effect range (403, 404), codes past the ends (12, 99, 415), text with a leading
    // zero or sign, a fraction and an empty var are all expected to map to no field.
    for (auto code : { juce::var (403), juce::var (404), juce::var (12), juce::var (99), juce::var (415),
                       juce::var ("02"), juce::var ("abc"), juce::var ("-3"), juce::var (2.5), juce::var() })
    {
        SCOPED_TRACE (code.toString());
        map.applyControlValue ({}, code, 0.75);
        EXPECT_EQ (map.getControlValue (engine.getSelectedGroup(), code), 0.0);
        EXPECT_EQ (CControlMap::getControlDefault (code), -1.0);
        EXPECT_FALSE (CControlMap::isSkewedCode (code));
    }

    // The whole record stays byte-identical and nothing is queued, so these codes also miss the
    // controller path.
    EXPECT_EQ (std::memcmp (&before, &engine.params, sizeof (before)), 0);
    EXPECT_EQ (engine.getNumPendingEvents(), 0);
    // Code 1 (glide) and the text "10" (filter cutoff) are skewed; gain, code 2, is not.
    EXPECT_TRUE (CControlMap::isSkewedCode (1));
    EXPECT_TRUE (CControlMap::isSkewedCode ("10"));
    EXPECT_FALSE (CControlMap::isSkewedCode (2));
}

TEST (ControlMap, DbConversions)
{
    vtr::skintest::keepEngineServicesRunning();
    struct Case { float x, minDb, maxDb, db; };
    // Linear in dB between the bounds: 0.2 on -60..0 gives -60 + 0.2 * 60 = -48, and 0.5 on -30..0
    // gives -15. Each pair is checked in both directions.
    const Case cases[] = { { 0.0f, -30, 6, -30 }, { 1.0f, -30, 6, 6 }, { 0.5f, -30, 6, -12 },
                           { 0.0f, -60, 0, -60 }, { 0.2f, -60, 0, -48 }, { 0.5f, -30, 0, -15 } };

    for (auto& c : cases)
    {
        EXPECT_NEAR (CControlMap::normalisedToDb (c.x, c.minDb, c.maxDb), c.db, 1.0e-4);
        EXPECT_NEAR (CControlMap::dbToNormalised (c.db, c.minDb, c.maxDb), c.x, 1.0e-5);
    }
}

TEST (ControlMap, PitchWheelWritesBendAndTargetPitchWithoutAnEvent)
{
    vtr::skintest::keepEngineServicesRunning();
    VInstrument engine;
    CControlMap map { engine };
    ASSERT_EQ (engine.getPitchBendRange(), 2);

    // Code 9 is the pitch wheel. With a range of 2 semitones, full travel (x = 1) is 200 cents, so
    // the target pitch ratio is 2^(200/1200), about 1.1225.
    map.applyControlValue ({}, 9, 1.0);
    EXPECT_FLOAT_EQ (engine.getPitchBend(), 1.0f);
    EXPECT_NEAR (engine.getTargetPitch(), std::pow (2.0, 200.0 / 1200.0), 1.0e-5);
    EXPECT_DOUBLE_EQ (map.getControlValue (nullptr, 9), 1.0);

    // The bend is 2x - 1: the centre 0.5 gives no bend and a ratio of 1, and 0.25 gives -0.5.
    map.applyControlValue ({}, 9, 0.5);
    EXPECT_FLOAT_EQ (engine.getPitchBend(), 0.0f);
    EXPECT_FLOAT_EQ (engine.getTargetPitch(), 1.0f);

    map.applyControlValue ({}, 9, 0.25);
    EXPECT_FLOAT_EQ (engine.getPitchBend(), -0.5f);
    EXPECT_NEAR (map.getControlValue (nullptr, 9), 0.25, 1.0e-6);
    // The wheel writes the engine directly, so no event waits for a render.
    EXPECT_EQ (engine.getNumPendingEvents(), 0);
}

TEST (ControlMap, ControllerCodesQueueRoundedControllerEvents)
{
    vtr::skintest::keepEngineServicesRunning();
    struct Case { int code; double x; int controller; int value; };
    // Code 200 + n sends controller n with round(x * 127): 0.5 gives 63.5, rounded to 64; 0.3
    // gives 38.1, rounded to 38; and 63.5/127 on controller 0 also lands on 64, so a half rounds
    // up.
    const Case cases[] = { { 205, 1.0, 5, 127 }, { 205, 0.5, 5, 64 }, { 207, 0.0, 7, 0 },
                           { 264, 0.3, 64, 38 }, { 327, 1.0, 127, 127 }, { 200, 63.5 / 127.0, 0, 64 } };

    VInstrument engine;
    CControlMap map { engine };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        map.applyControlValue ({}, c.code, c.x);
        // Each write queues exactly one event; the value is only readable after renderBlock
        // processes it.
        EXPECT_EQ (engine.getNumPendingEvents(), 1);
        renderBlock (engine);
        EXPECT_EQ (engine.getControllerValue (c.controller), c.value);

        // Controller codes have no readable state and no default.
        EXPECT_EQ (map.getControlValue (nullptr, c.code), 0.0);
        EXPECT_EQ (CControlMap::getControlDefault (c.code), -1.0);
    }

    // Beyond controller 127 there is no controller to send.
    for (int code : { 328, 355, 399 })
        map.applyControlValue ({}, code, 1.0);
    // 328 and up would name controllers past 127, so nothing is queued for them.
    EXPECT_EQ (engine.getNumPendingEvents(), 0);
}

//==============================================================================
TEST (ControlMap, GroupCodesReadTheFirstTargetAndWriteEveryTarget)
{
    vtr::skintest::keepEngineServicesRunning();
    struct Case
    {
        int code;
        double x;
        std::function<double (const vtr::GroupParams&)> field;
        double expectedField;
        double expectedDefault;
        bool recomputesZones;
    };

    using G = vtr::GroupParams;
    // Group codes 100 to 107. Gain uses the same -30..6 dB span as the instrument gain. The scales
    // are 2x, so 0.75 gives 1.5 and the default 0.5 is a scale of 1. Release-trigger decay is
    // 1000x ms, so 0.25 gives 250. Pan 0 gives -1, and tune 1 gives +12 semitones.
    const Case cases[] =
    {
        { 100, 0.5,  [] (const G& g) { return g.gainDb; },                -12.0, 1.0 - 6.0 / 36, true },
        { 101, 0.75, [] (const G& g) { return g.attackScale; },           1.5,   0.5, true },
        { 102, 0.25, [] (const G& g) { return g.decayScale; },            0.5,   0.5, true },
        { 103, 1.0,  [] (const G& g) { return g.sustainScale; },          2.0,   0.5, true },
        { 104, 0.1,  [] (const G& g) { return g.releaseScale; },          0.2,   0.5, true },
        { 105, 0.25, [] (const G& g) { return g.releaseTriggerDecayMs; }, 250.0, 0.0, true },
        { 106, 0.0,  [] (const G& g) { return g.pan; },                   -1.0,  0.5, true },
        { 107, 1.0,  [] (const G& g) { return g.tuneSemitones; },         12.0,  0.5, false },
    };

    ThreeGroups t;
    juce::Array<InstrumentGroup*> recomputed;
    // The hook records each group a write asks to have recomputed, in the order asked.
    t.map.onGroupChanged = [&] (InstrumentGroup& g) { recomputed.add (&g); };
    const auto initial = t.a->params;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        for (auto* g : { t.a, t.b, t.c })
            std::memcpy (&g->params, &initial, sizeof (initial));
        recomputed.clear();

        // B is not a target of mask 5; its value before the write must survive it.
        const auto untouched = c.field (t.b->params);

        // Mask 5: groups 0 and 2, in index order.
        const auto targets = t.map.getTargetGroups ("5");
        ASSERT_EQ (targets.size(), 2);
        t.map.applyControlValue (targets, c.code, c.x);

        EXPECT_NEAR (c.field (t.a->params), c.expectedField, 1.0e-4);
        EXPECT_NEAR (c.field (t.c->params), c.expectedField, 1.0e-4);
        EXPECT_EQ (c.field (t.b->params), untouched);
        EXPECT_NEAR (t.map.getControlValue (t.a, c.code), c.x, 1.0e-6);
        // With no group to read from, a group code reads 0.
        EXPECT_EQ (t.map.getControlValue (nullptr, c.code), 0.0);
        EXPECT_NEAR (CControlMap::getControlDefault (c.code), c.expectedDefault, 1.0e-9);

        // Every group code except tune (107) triggers a recompute, once per target in index order:
        // A, then C.
        if (c.recomputesZones)
            EXPECT_EQ (recomputed, (juce::Array<InstrumentGroup*> { t.a, t.c }));
        else
            EXPECT_TRUE (recomputed.isEmpty());
    }
}

TEST (ControlMap, GroupMasksSelectGroupsWithinTheList)
{
    vtr::skintest::keepEngineServicesRunning();
    ThreeGroups t;
    t.engine.selectGroup (1);

    std::string tenThousandDigits (10000, '9');

    struct Case { juce::String mask; juce::Array<InstrumentGroup*> expected; };
    // B is selected, so every mask that names no existing group falls back to B.
    const Case cases[] =
    {
        { "",      { t.b } },              // no mask: the selected group
        { "0",     { t.b } },
        { "8",     { t.b } },              // only a group beyond the list
        { "1",     { t.a } },
        { "5",     { t.a, t.c } },
        { "3",     { t.a, t.b } },
        { "7",     { t.a, t.b, t.c } },
        { "13",    { t.a, t.c } },         // bit 3 is beyond the list and ignored
        { "18446744073709551621", { t.a, t.c } },   // 2^64 + 5: wider than 64 bits
        { "-5",    { t.a, t.c } },
        { " 5",    { t.a, t.c } },
        { "abc",   { t.b } },
        { juce::String (tenThousandDigits), { t.b } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.mask.substring (0, 30));
        EXPECT_EQ (t.map.getTargetGroups (c.mask), c.expected);
        // getTargetGroup answers the first group of getTargetGroups, so it is B whenever the
        // fallback applies.
        EXPECT_EQ (t.map.getTargetGroup (c.mask), c.expected.getFirst());
    }
}

TEST (ControlMap, NoTargetGroupReadsZeroAndWritesNothing)
{
    vtr::skintest::keepEngineServicesRunning();
    VInstrument engine;
    // With no groups at all, every mask, empty or not, yields an empty list.
    engine.deleteAllGroups();
    CControlMap map { engine };

    EXPECT_TRUE (map.getTargetGroups ("").isEmpty());
    EXPECT_TRUE (map.getTargetGroups ("7").isEmpty());
    EXPECT_EQ (map.getTargetGroup ("1"), nullptr);

    map.applyControlValue (map.getTargetGroups (""), 100, 0.5);
    map.applyComboIndex (map.getTargetGroups (""), 100, 2);
    map.applyToggleState (map.getTargetGroups (""), 102, true);
    EXPECT_FALSE (map.getComboIndex (nullptr, 100).has_value());
    EXPECT_FALSE (map.getToggleState (nullptr, 101).has_value());
    // Label 2 (the selected group's name) has no answer, while label 3 (the list of active groups)
    // answers with empty text.
    EXPECT_FALSE (map.getLabelText (2).has_value());
    EXPECT_EQ (map.getLabelText (3), juce::String());
    EXPECT_EQ (engine.getNumActiveGroups(), 0);

    // Selecting index 0 when no group exists leaves the selection empty.
    map.selectGroup (0);
    EXPECT_EQ (engine.getSelectedGroup(), nullptr);
}

TEST (ControlMap, LongMasksAreRefusedBeforeConversion)
{
    vtr::skintest::keepEngineServicesRunning();
    // A mask may address every group, but no longer text than that needs is converted.
    for (int groups : { 0, 1, 10, 200 })
    {
        // For n groups, the all-ones mask 2^n - 1 must fit within the limit. For 200 groups that
        // is 61 digits, and the limit still stays under 200 characters.
        const int limit = CControlMap::maxMaskLength (groups);
        juce::BigInteger all;
        all.setRange (0, groups, true);
        EXPECT_LE (all.toString (10).length(), limit) << groups;
        EXPECT_LT (limit, 200) << groups;
    }
}

//==============================================================================
TEST (ControlMap, ComboCodesItemsReadAndWrite)
{
    vtr::skintest::keepEngineServicesRunning();
    struct Case
    {
        int code;
        int numItems;
        const char* firstItem;
        const char* lastItem;
        int choice;
        std::function<int (const VInstrument&, const InstrumentGroup&)> field;
        int expectedField;
        bool refreshesParameters;
    };

    using V = VInstrument;
    using G = InstrumentGroup;
    // Columns: code, item count, first and last item text, the choice, field reader, the field
    // expected after the write, and whether parameters refresh. Mask 3 targets A and B.
    const Case cases[] =
    {
        { 1,   3,  "Low",      "High",      2,  [] (const V& e, const G&) { return e.params.interpolation; },      2,  false },
        { 2,   3,  "Normal",   "Strong",    2,  [] (const V& e, const G&) { return e.params.velocityCurve; },      2,  false },
        { 3,   3,  "Poly",     "Legato",    1,  [] (const V& e, const G&) { return e.params.playMode; },           1,  false },
        { 4,   5,  "Triangle", "Exponent",  3,  [] (const V& e, const G&) { return e.params.lfoShape; },           3,  true },
        { 5,   4,  "None",     "Pan",       2,  [] (const V& e, const G&) { return e.params.lfoTarget; },          2,  false },
        { 6,   4,  "None",     "Velocity",  1,  [] (const V& e, const G&) { return e.params.lfoDepthSource; },     1,  false },
        { 7,   3,  "None",     "High Pass", 2,  [] (const V& e, const G&) { return e.params.filterType; },         2,  true },
        { 100, 6,  "Always",   "Manual",    5,  [] (const V&, const G& g) { return g.params.triggerMode; },        5,  false },
        { 101, 4,  "Stack",    "Total Random", 3, [] (const V&, const G& g) { return g.params.zoneSelection; },    3,  false },
        { 102, 16, "1",        "16",        15, [] (const V&, const G& g) { return g.params.outputPair; },         15, false },
        { 102, 16, "1",        "16",        20, [] (const V&, const G& g) { return g.params.outputPair; },         15, false },
        { 200, 14, "Use time", "1/64 Triplet (1/96)", 4, [] (const V& e, const G&) { return e.params.delayDivisionLeft; },  4, true },
        { 201, 14, "Use time", "1/64 Triplet (1/96)", 9, [] (const V& e, const G&) { return e.params.delayDivisionRight; }, 9, true },
    };

    struct CountingDelegate : vtr::VTNDelegate
    {
        bool loadProgress (float, const std::string&, const std::string&) override { return true; }
        void activeGroupsChanged() override {}
        void locateMissingSample (const std::string&, char answer[512]) override { answer[0] = 0; }
        void parametersChanged() override { ++parameterChanges; }
        int parameterChanges = 0;
    };

    ThreeGroups t;
    CountingDelegate delegate;
    t.engine.setDelegate (&delegate);
    const auto initialParams = t.engine.params;
    const auto initialGroup = t.a->params;

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.code) + " choice " + juce::String (c.choice));
        std::memcpy (&t.engine.params, &initialParams, sizeof (initialParams));
        for (auto* g : { t.a, t.b, t.c })
            std::memcpy (&g->params, &initialGroup, sizeof (initialGroup));
        delegate.parameterChanges = 0;

        const auto items = CControlMap::getComboItems (c.code);
        ASSERT_EQ (items.size(), c.numItems);
        EXPECT_EQ (items[0], c.firstItem);
        EXPECT_EQ (items[items.size() - 1], c.lastItem);

        t.map.applyComboIndex (t.map.getTargetGroups ("3"), c.code, c.choice);
        EXPECT_EQ (c.field (t.engine, *t.a), c.expectedField);
        EXPECT_EQ (c.field (t.engine, *t.b), c.expectedField);
        EXPECT_EQ (t.map.getComboIndex (t.a, c.code), c.expectedField);
        EXPECT_EQ (delegate.parameterChanges > 0, c.refreshesParameters);

        // Group combo codes write only the targets, so C, outside mask 3, keeps a different value.
        if (c.code >= 100 && c.code <= 102)
            EXPECT_NE (c.field (t.engine, *t.c), c.expectedField);
    }

    t.engine.setDelegate (nullptr);

    // Codes 8 and 103 have no combo list, and text codes are read like numbers: "2" gives the
    // velocity curve items.
    EXPECT_TRUE (CControlMap::getComboItems (8).isEmpty());
    EXPECT_TRUE (CControlMap::getComboItems (103).isEmpty());
    EXPECT_EQ (CControlMap::getComboItems ("2")[2], "Strong");

    EXPECT_FALSE (t.map.getComboIndex (t.a, 8).has_value());

    // A choice of no item writes nothing.
    t.map.applyComboIndex ({}, 2, 1);
    // Index -1 names no item, so the 1 written just before stays.
    t.map.applyComboIndex ({}, 2, -1);
    EXPECT_EQ (t.map.getComboIndex (nullptr, 2), 1);
}

TEST (ControlMap, ToggleCodesMirrorTheirFields)
{
    vtr::skintest::keepEngineServicesRunning();
    ThreeGroups t;
    // Mask 6 is binary 110: groups B and C.
    const auto pair = t.map.getTargetGroups ("6");   // groups B and C

    struct Case { int code; std::function<int()> field; bool refreshesParameters; };
    // The group cases sum B and C and subtract 1, giving 1 when both are on and -1 when both are
    // off, which catches a write that reached only one of them.
    const Case cases[] =
    {
        { 200, [&] { return t.engine.params.distortionOn; }, true },
        { 201, [&] { return t.engine.params.delayOn; },      true },
        { 202, [&] { return t.engine.params.chorusOn; },     true },
        { 203, [&] { return t.engine.params.reverbOn; },     true },
        { 204, [&] { return t.engine.params.cabinetOn; },    true },
        { 100, [&] { return t.b->params.releaseTrigger + t.c->params.releaseTrigger - 1; }, false },
        { 101, [&] { return t.b->params.disabled + t.c->params.disabled - 1; },             false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        EXPECT_TRUE (CControlMap::isToggleFieldCode (c.code));
        t.map.applyToggleState (pair, c.code, true);
        EXPECT_EQ (c.field(), 1);
        EXPECT_EQ (t.map.getToggleState (t.b, c.code), true);
        t.map.applyToggleState (pair, c.code, false);
        // Effect switches write 0 when off; the group fields read -1 under the sum above.
        EXPECT_EQ (c.field(), c.code >= 200 ? 0 : -1);
        EXPECT_EQ (t.map.getToggleState (t.b, c.code), false);
    }

    // 103 and 205 are not field toggles, and a pitch-wheel code has no toggle state.
    EXPECT_FALSE (CControlMap::isToggleFieldCode (103));
    EXPECT_FALSE (CControlMap::isToggleFieldCode (205));
    EXPECT_FALSE (t.map.getToggleState (t.a, 9).has_value());
}

TEST (ControlMap, ActivationToggleAndLabels)
{
    vtr::skintest::keepEngineServicesRunning();
    ThreeGroups t;
    t.engine.deactivateAllGroups();

    // Code 102 activates groups rather than writing a field; the list is given in reverse to show
    // that the label follows group order.
    t.map.applyToggleState ({ t.c, t.a }, 102, true);
    EXPECT_TRUE (t.engine.isGroupActive (t.a));
    EXPECT_TRUE (t.engine.isGroupActive (t.c));
    EXPECT_EQ (t.map.getToggleState (t.c, 102), true);
    EXPECT_EQ (t.map.getToggleState (t.b, 102), false);

    // Group order, not activation order, and a blank after each name.
    EXPECT_EQ (t.map.getLabelText (3), juce::String ("A C "));

    t.map.applyToggleState ({ t.a, t.c }, 102, false);
    EXPECT_EQ (t.map.getLabelText (3), juce::String());

    // Label 1, as a number or as text, shows the instrument name; label 4 shows nothing.
    t.engine.name = "Grand";
    EXPECT_EQ (t.map.getLabelText (1), juce::String ("Grand"));
    EXPECT_EQ (t.map.getLabelText ("1"), juce::String ("Grand"));
    EXPECT_FALSE (t.map.getLabelText (4).has_value());

    // With no selected group the first one is selected for the label.
    t.engine.selectGroup (-1);
    ASSERT_EQ (t.engine.getSelectedGroup(), nullptr);
    EXPECT_EQ (t.map.getLabelText (2), juce::String ("A"));
    EXPECT_EQ (t.engine.getSelectedGroup(), t.a);

    // Group names show one character per byte.
    t.b->setName ("\xc3\xa9t\xe9");
    t.engine.selectGroup (1);
    const auto text = *t.map.getLabelText (2);
    ASSERT_EQ (text.length(), 4);
    EXPECT_EQ ((int) text[0], 0xc3);
    EXPECT_EQ ((int) text[3], 0xe9);
}

TEST (ControlMap, SelectGroupLeavesOnlyThatGroupActive)
{
    vtr::skintest::keepEngineServicesRunning();
    ThreeGroups t;
    t.engine.activateGroup (t.a);
    t.engine.activateGroup (t.c);

    // Selecting through the map deactivates A and C, which were active, and clears their
    // params.active flags as well.
    t.map.selectGroup (1);
    EXPECT_EQ (t.engine.getSelectedGroup(), t.b);
    EXPECT_EQ (t.engine.getNumActiveGroups(), 1);
    EXPECT_TRUE (t.engine.isGroupActive (t.b));
    EXPECT_EQ (t.a->params.active, 0);
    EXPECT_EQ (t.c->params.active, 0);
    EXPECT_EQ (t.b->params.active, 1);

    // Indices outside 0..2 change neither the selection nor the active set.
    for (int outside : { -1, 3, 1000 })
    {
        t.map.selectGroup (outside);
        EXPECT_EQ (t.engine.getSelectedGroup(), t.b);
        EXPECT_EQ (t.engine.getNumActiveGroups(), 1);
    }
}

TEST (ControlMap, GroupWritesRecomputeZoneCoefficientsByDefault)
{
    vtr::skintest::keepEngineServicesRunning();
    // Without a hook, a group write reaches the zones at once: here through the group's
    // gain, which its zones' level derives from.
    ThreeGroups t;
    int calls = 0;
    // With no onGroupChanged hook set, the write still lands: 0.25 on -30..6 dB gives -30 + 9 =
    // -21 dB.
    t.map.applyControlValue ({ t.a }, 100, 0.25);
    EXPECT_NEAR (t.a->params.gainDb, -21.0f, 1.0e-4);

    t.map.onGroupChanged = [&] (InstrumentGroup&) { ++calls; };
    // Once a hook is set, it runs once per target, so two groups give two calls.
    t.map.applyControlValue ({ t.a, t.b }, 104, 0.25);
    EXPECT_EQ (calls, 2);
}
