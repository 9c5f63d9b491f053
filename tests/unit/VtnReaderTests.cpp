/*
 * Drives VInstrument's VTN loader against files made by the test encoder. It covers the string
 * reader and path resolver, a full embedded load and the header-only reader. It also covers
 * refusal of bad magic or versions, shared and mismatched sample blocks, bounds against lying
 * counts, every truncation, missing-sample prompts and cancellation. Each test fills a
 * VtnInstrument description, encodes it with encodeVtn, writes it under a per-process temp name
 * and loads it into a VInstrument. RecordingDelegate stands in for the host: it logs progress
 * fractions and missing-sample prompts, and it can stop a load. Descriptor counts from
 * /proc/self/fd show whether the embedded file is held open or released.
 */
#include "engine/InstrumentGroup.h"
#include "engine/SampleZone.h"
#include "engine/VInstrument.h"
#include "engine/VtnFormat.h"
#include "support/VtnWriter.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

using namespace vtr;
using namespace vtr::test;

namespace
{
    std::string tempPath (const std::string& name)
    {
        // The process id keeps the files of separate test processes in the shared TempDir apart;
        // each test removes its files by the same path afterwards.
        return testing::TempDir() + "vtn_" + std::to_string (getpid()) + "_" + name;
    }

    struct RecordingDelegate : VTNDelegate
    {
        std::vector<float> fractions;
        std::vector<std::string> prompts;
        std::string answer;                  // what every prompt answers
        // A negative value never cancels.
        int cancelAfter = -1;                // progress calls before cancelling

        bool loadProgress (float fraction, const std::string&, const std::string&) override
        {
            fractions.push_back (fraction);
            // Returning false asks the loader to stop. With cancelAfter 2, the first and second
            // calls return true (sizes 1 and 2) and the third returns false (size 3), so the load
            // is cancelled on its third report.
            return cancelAfter < 0 || (int) fractions.size() <= cancelAfter;
        }

        void activeGroupsChanged() override {}
        void parametersChanged() override {}

        void locateMissingSample (const std::string& path, char reply[512]) override
        {
            prompts.push_back (path);
            // Copies at most 511 characters into the 512-byte reply. An empty answer fills it with
            // zeros, and the missing-sample test expects that to count as a failed prompt.
            std::strncpy (reply, answer.c_str(), 511);
        }
    };

    // Counts the entries of /proc/self/fd, which include the directory's own entries and the
    // descriptor opendir holds. Tests compare only two counts, so that constant offset cancels
    // out. If the directory can't be opened, it returns 0.
    int openFileDescriptors()
    {
        int count = 0;

        if (auto* dir = opendir ("/proc/self/fd"))
        {
            while (readdir (dir) != nullptr)
                ++count;

            closedir (dir);
        }

        return count;
    }

    /** Two groups of 4 and 2 ramps, embedded; the second group is stored as active. */
    VtnInstrument twoGroupInstrument()
    {
        // Ramps of 500, 510, 520 and 530 frames starting at 0, 1000, 2000 and 3000, so each zone's
        // length and values tell which entry it came from.
        VtnInstrument inst;

        VtnGroup a;
        a.name = "Soft";

        for (int i = 0; i < 4; ++i)
            a.samples.push_back (rampSample ("s" + std::to_string (i) + ".wav", 500 + i * 10, (int16_t) (i * 1000)));

        VtnGroup b;
        b.name = "Hard";
        // Only this group sets the stored active flag; group a leaves it untouched, so after
        // loading only the second group may be active.
        b.params.active = 1;
        b.samples.push_back (rampSample ("h0.wav", 300));
        b.samples.push_back (rampSample ("h1.wav", 300));

        inst.groups = { a, b };
        return inst;
    }

    std::string writeInstrument (const VtnInstrument& inst, const std::string& name)
    {
        const auto path = tempPath (name);
        // EXPECT rather than ASSERT, because gtest's ASSERT can't be used in a function that
        // returns a value. A failed write still returns the path, and the load that follows fails
        // visibly.
        EXPECT_TRUE (writeFile (path, encodeVtn (inst)));
        return path;
    }
}

//==============================================================================
TEST (VtnFormat, StringsStopAtZeroEndOrOneByteBeyondTheirLimit)
{
    // One string fills the 1024-character limit exactly, and the other runs six characters past
    // it.
    const std::string exact (1024, 'a');
    const std::string longer (1030, 'b');
    std::vector<uint8_t> bytes;
    putString (bytes, exact);
    putString (bytes, longer);
    bytes.push_back ('x');   // an unterminated string at the end

    const auto path = tempPath ("strings");
    ASSERT_TRUE (writeFile (path, bytes));
    FILE* f = std::fopen (path.c_str(), "rb");
    // VtnStream reads from the FILE it is given; the test closes that FILE itself after the last
    // read.
    VtnStream in (f);

    EXPECT_EQ (in.readString (1024), exact);
    // A string at the limit consumes its 1024 characters plus the terminator, so the position is
    // 1025.
    EXPECT_EQ (in.getPosition(), 1025);

    // 1025 bytes consumed, 1024 kept; the rest is read as whatever follows.
    EXPECT_EQ (in.readString (1024), std::string (1024, 'b'));
    EXPECT_EQ (in.getPosition(), 1025 + 1025);
    // 1030 − 1025 leaves five 'b's, followed by the terminator that was written after the long
    // string, so this read returns just those five.
    EXPECT_EQ (in.readString (1024), std::string (5, 'b'));
    // The trailing 'x' has no terminator; reaching the end of the file ends the string.
    EXPECT_EQ (in.readString (1024), "x");
    EXPECT_TRUE (in.atEnd());
    // Past the end, reads return an empty string and zero rather than failing.
    EXPECT_EQ (in.readString (1024), "");
    EXPECT_EQ (in.readInt32(), 0);

    std::fclose (f);
    std::remove (path.c_str());
}

TEST (VtnFormat, SamplePathsResolveAgainstTheInstrumentFolder)
{
    struct Case { const char* sample; const char* instrument; const char* expected; };
    // Each row gives a stored sample path, an instrument file path and the expected result. Both
    // backslash and slash separate stored components. Drive, UNC and rooted paths come back
    // unchanged, and an empty path stays empty. '..' steps that run past the top stop at the drive
    // root, as the four-step row from C:\Lib resolving to C:\a.wav shows.
    const Case cases[] = {
        { "..\\Samples/a.wav",     "C:\\Lib\\Piano\\piano.vtn",  "C:\\Lib\\Samples\\a.wav" },
        { "Samples\\a.wav",        "C:\\Lib\\Piano\\piano.vtn",  "C:\\Lib\\Piano\\Samples\\a.wav" },
        { "D:\\a.wav",             "C:\\Lib\\Piano\\piano.vtn",  "D:\\a.wav" },
        { "\\\\server\\a.wav",     "C:\\Lib\\Piano\\piano.vtn",  "\\\\server\\a.wav" },
        { "",                      "C:\\Lib\\piano.vtn",         "" },
        { "a.wav",                 ".\\piano.vtn",               "a.wav" },
        { "..\\..\\..\\..\\a.wav", "C:\\Lib\\piano.vtn",         "C:\\a.wav" },
        { "a.wav",                 "piano.vtn",                  "piano.vtn\\a.wav" },
        // Instruments on this system: slash-separated, and stored paths of either kind.
        { "Samples\\a.wav",        "/home/u/Lib/Piano/piano.vtn", "/home/u/Lib/Piano/Samples/a.wav" },
        { "..\\Samples/a.wav",     "/home/u/Lib/Piano/piano.vtn", "/home/u/Lib/Samples/a.wav" },
        { "../x/../a.wav",         "/home/u/Lib/Piano/piano.vtn", "/home/u/a.wav" },   // every "..\\" climbs
        { "/abs/a.wav",            "/home/u/Lib/piano.vtn",       "/abs/a.wav" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolveSamplePath (c.sample, c.instrument), c.expected) << c.sample << " in " << c.instrument;
}

//==============================================================================
TEST (VtnReader, LoadsAnEmbeddedInstrument)
{
    auto inst = twoGroupInstrument();
    inst.image = { 1, 2, 3, 4, 5 };
    inst.extras = { "one", "two" };
    // A byte in the reserved parameter area must survive the load with its value.
    inst.params.reserved192[10] = 0x5a;
    const auto path = writeInstrument (inst, "embedded.vtn");

    VInstrument instrument;
    RecordingDelegate delegate;
    instrument.setDelegate (&delegate);
    // ASSERT, because every check below reads the loaded groups.
    ASSERT_TRUE (instrument.loadFromFile (path));

    EXPECT_EQ (instrument.name, "Test Instrument");
    EXPECT_EQ (instrument.author, "Tester");
    EXPECT_EQ (instrument.info, "info");
    EXPECT_EQ (instrument.layoutXml, inst.layout);
    // ASSERT before indexing imageData[4], which exists only if all five image bytes arrived.
    ASSERT_EQ (instrument.imageSize, 5);
    EXPECT_EQ (instrument.imageData[4], 5);
    EXPECT_EQ (instrument.params.themeColour, 0xff204060u);
    EXPECT_EQ (instrument.params.reserved192[10], 0x5a);
    EXPECT_EQ (instrument.params.streaming, 0);
    EXPECT_EQ (instrument.getNumVoices(), 8);

    ASSERT_EQ (instrument.getNumGroups(), 2);
    EXPECT_EQ (instrument.getGroup (0)->getName(), "Soft");
    EXPECT_EQ (instrument.getGroup (0)->getNumZones(), 4);
    EXPECT_EQ (instrument.getGroup (1)->getNumZones(), 2);
    EXPECT_EQ (instrument.getGroup (0)->getZone (2)->getNumFrames(), 520u);

    // Only the group stored as active is active; the first group is selected.
    EXPECT_FALSE (instrument.isGroupActive (instrument.getGroup (0)));
    EXPECT_TRUE (instrument.isGroupActive (instrument.getGroup (1)));
    EXPECT_EQ (instrument.getSelectedGroupIndex(), 0);

    // The exact sequence of six progress values the load must report; an extra, missing or
    // reordered report fails the comparison.
    const std::vector<float> expected { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.75f };
    EXPECT_EQ (delegate.fractions, expected);
    // Embedded samples need no lookup, so no prompt may be made.
    EXPECT_TRUE (delegate.prompts.empty());

    // The frames of the third zone are its ramp.
    float left = 0, right = 0;
    instrument.getGroup (0)->getZone (2)->readFrame (3, left, right);
    // Frame 3 of the ramp that starts at 2000, with the default step of 7, holds 2021; 16-bit
    // values are scaled by 1/32768.
    EXPECT_FLOAT_EQ (left, (2000 + 3 * 7) / 32768.0f);

    // The delegate was declared after the instrument, so it is destroyed first; detaching it here
    // keeps the instrument from holding its address past that point.
    instrument.setDelegate (nullptr);
    std::remove (path.c_str());
}

TEST (VtnReader, HeaderReaderGivesColourAndNameOrAuthor)
{
    const auto path = writeInstrument (twoGroupInstrument(), "header.vtn");
    std::string text = "unchanged";

    // The last argument picks the author (true) or the name (false) for text; the return value is
    // the theme colour.
    EXPECT_EQ (VInstrument::readFileHeader (path, text, false), 0xff204060u);
    EXPECT_EQ (text, "Test Instrument");
    EXPECT_EQ (VInstrument::readFileHeader (path, text, true), 0xff204060u);
    EXPECT_EQ (text, "Tester");

    auto bad = twoGroupInstrument();
    bad.magic = "VTNX";
    const auto badPath = writeInstrument (bad, "badheader.vtn");
    text = "unchanged";
    // Bad magic returns 0 and leaves text as it was; a file that doesn't exist also returns 0.
    EXPECT_EQ (VInstrument::readFileHeader (badPath, text, false), 0u);
    EXPECT_EQ (text, "unchanged");
    EXPECT_EQ (VInstrument::readFileHeader (tempPath ("missing.vtn"), text, false), 0u);

    // Any version is fine for the header.
    auto old = twoGroupInstrument();
    old.version = 1;
    const auto oldPath = writeInstrument (old, "oldheader.vtn");
    EXPECT_EQ (VInstrument::readFileHeader (oldPath, text, true), 0xff204060u);

    for (const auto& p : { path, badPath, oldPath })
        std::remove (p.c_str());
}

TEST (VtnReader, RejectedFilesLeaveThePlayingInstrumentAlone)
{
    const auto goodPath = writeInstrument (twoGroupInstrument(), "good.vtn");

    struct Case { const char* label; std::string magic; int32_t version; bool accepted; };
    // Versions below 200, including negative ones, are refused and 200 is accepted. The magic must
    // match all four characters of "VTN ", including the trailing space.
    const Case cases[] = {
        { "partial magic",  "VTNx", 293, false },
        { "wrong magic",    "RIFF", 293, false },
        { "version 199",    "VTN ", 199, false },
        { "negative",       "VTN ", -5,  false },
        { "version 200",    "VTN ", 200, true },
    };

    for (const auto& c : cases)
    {
        VInstrument instrument;
        // A good instrument is loaded first, so a refused load has something to leave untouched.
        ASSERT_TRUE (instrument.loadFromFile (goodPath));

        auto inst = twoGroupInstrument();
        inst.magic = c.magic;
        inst.version = c.version;
        inst.name = "Other";
        // Every case reuses one file name, which is removed at the end of each pass.
        const auto path = writeInstrument (inst, "case.vtn");

        EXPECT_EQ (instrument.loadFromFile (path), c.accepted) << c.label;
        // A refused load keeps the earlier name. An accepted one also has two groups of the same
        // sizes, because only the name, magic and version differ from the good file.
        EXPECT_EQ (instrument.name, c.accepted ? "Other" : "Test Instrument") << c.label;
        EXPECT_EQ (instrument.getNumGroups(), 2) << c.label;
        EXPECT_EQ (instrument.getGroup (0)->getNumZones(), 4) << c.label;
        std::remove (path.c_str());
    }

    VInstrument instrument;
    // A fresh instrument reports one group, and a failed open of a missing file leaves that count
    // as it was.
    EXPECT_FALSE (instrument.loadFromFile (tempPath ("does-not-exist.vtn")));
    EXPECT_EQ (instrument.getNumGroups(), 1);
    std::remove (goodPath.c_str());
}

TEST (VtnReader, SharedPathsStoreTheirBlockOnce)
{
    VtnInstrument inst;
    VtnGroup g;
    g.samples.push_back (rampSample ("same.wav", 200, 10, 3));
    // The second entry repeats the first path and gives 0 frames of its own. Its samples must come
    // from the first entry's block, while its zone record still carries root key 72 and 200
    // frames.
    auto second = rampSample ("same.wav", 0);
    second.zone = plainZone (72, 200);
    g.samples.push_back (second);
    g.samples.push_back (rampSample ("other.wav", 50, 5000, 1));
    inst.groups = { g };

    const auto bytes = encodeVtn (inst);
    const auto path = tempPath ("shared.vtn");
    ASSERT_TRUE (writeFile (path, bytes));

    VInstrument instrument;
    ASSERT_TRUE (instrument.loadFromFile (path));
    auto* group = instrument.getGroup (0);
    ASSERT_EQ (group->getNumZones(), 3);

    EXPECT_EQ (group->getZone (1)->params.rootKey, 72);     // its record follows the path directly
    EXPECT_EQ (group->getZone (1)->getNumFrames(), 200u);

    float a = 0, b = 0, unused = 0;
    group->getZone (0)->readFrame (17, a, unused);
    group->getZone (1)->readFrame (17, b, unused);
    // Both zones read frame 17 from the same stored data, so the values match exactly.
    EXPECT_EQ (a, b);

    group->getZone (2)->readFrame (1, a, unused);
    // 5000 + 1 × step 1 = 5001, which shows the third entry was read after the shared one without
    // being shifted.
    EXPECT_FLOAT_EQ (a, 5001 / 32768.0f);
    std::remove (path.c_str());
}

TEST (VtnReader, ABlockWhoseFormatDisagreesWithTheInstrumentIsSteppedOverByItsOwnHeader)
{
    VtnInstrument inst;                 // 16-bit instrument
    VtnGroup g;
    auto floatBlock = rampSample ("float.wav", 0);
    // Format 4 marks float data, which disagrees with the 16-bit instrument. Only the block's own
    // header tells the reader where the block ends.
    floatBlock.format = 4;
    floatBlock.floatData.assign (100, 0.25f);
    floatBlock.zone = plainZone (60, 100);
    g.samples.push_back (floatBlock);
    g.samples.push_back (rampSample ("after.wav", 64, 300, 2));
    inst.groups = { g };
    const auto path = writeInstrument (inst, "mixed.vtn");

    VInstrument instrument;
    ASSERT_TRUE (instrument.loadFromFile (path));
    auto* group = instrument.getGroup (0);
    ASSERT_EQ (group->getNumZones(), 2);

    // The float block plays silence in a 16-bit instrument; what matters is that the
    // entry after it is read from the right place.
    float left = 0, right = 0;
    group->getZone (0)->readFrame (10, left, right);
    EXPECT_EQ (left, 0.0f);
    group->getZone (1)->readFrame (2, left, right);
    // 300 + 2 × step 2 = 304, so the entry after the float block began exactly where that block's
    // header said.
    EXPECT_FLOAT_EQ (left, 304 / 32768.0f);
    EXPECT_EQ (group->getZone (1)->getNumFrames(), 64u);
    std::remove (path.c_str());
}

TEST (VtnReader, LyingCountsAndSizesAreBoundedByTheFile)
{
    // Each case turns one field of the description into a value the file can't back up. The load
    // must return, and the results must stay inside bounds taken from the encoded size.
    struct Case { const char* label; void (*change) (VtnInstrument&); };
    const Case cases[] = {
        { "huge group count",    [] (VtnInstrument& i) { i.groupCount = 0x7fffffff; } },
        { "negative group count",[] (VtnInstrument& i) { i.groupCount = -3; } },
        { "huge sample count",   [] (VtnInstrument& i) { i.groups[0].sampleCount = 0x7fffffff; } },
        { "huge extra count",    [] (VtnInstrument& i) { i.extraCount = 0x7fffffff; } },
        { "negative image size", [] (VtnInstrument& i) { i.imageSize = -100; } },
        { "huge image size",     [] (VtnInstrument& i) { i.imageSize = 0x7ffffff0; } },
        { "huge block frames",   [] (VtnInstrument& i) { i.groups[0].samples[0].framesInHeader = (int64_t) 1 << 61; } },
        { "negative frames",     [] (VtnInstrument& i) { i.groups[0].samples[0].framesInHeader = -7; } },
        { "zero channels",       [] (VtnInstrument& i) { i.groups[0].samples[0].channels = 0; } },
        { "many channels",       [] (VtnInstrument& i) { i.groups[0].samples[0].channels = 0x40000000; } },
        { "voices and buffer",   [] (VtnInstrument& i) { i.params.storedVoiceCount = 1 << 30; i.params.storedStreamBufferFrames = -1; i.params.storedStreaming = 1; } },
        { "long strings",        [] (VtnInstrument& i) { i.name.assign (5000, 'n'); i.groups[0].name.assign (3000, 'g'); } },
        { "not embedded",        [] (VtnInstrument& i) { i.embedded = false; } },
    };

    for (const auto& c : cases)
    {
        auto inst = twoGroupInstrument();
        c.change (inst);
        const auto path = writeInstrument (inst, "lying.vtn");

        VInstrument instrument;
        instrument.loadFromFile (path);     // whatever it returns, it must come back

        // Bounds come from the encoded size, so a count the file couldn't hold, such as 0x7fffffff
        // groups, fails the check if the loader takes it at its word.
        const auto fileSize = (int) encodeVtn (inst).size();
        EXPECT_LE (instrument.getNumGroups(), fileSize / 585) << c.label;
        // The voice count must stay within 1..256 whatever the stored voice count, buffer size or
        // streaming flag.
        EXPECT_LE (instrument.getNumVoices(), 256) << c.label;
        EXPECT_GE (instrument.getNumVoices(), 1) << c.label;
        EXPECT_LE (instrument.imageSize, (int32_t) encodeVtn (inst).size()) << c.label;
        // Names are held to the 1024-character limit that the string test shows.
        EXPECT_LE (instrument.name.size(), 1024u) << c.label;
        std::remove (path.c_str());
    }
}

TEST (VtnReader, EveryTruncationLoadsWithoutFault)
{
    auto inst = twoGroupInstrument();
    inst.image = { 9, 9, 9 };
    inst.extras = { "x" };
    const auto bytes = encodeVtn (inst);
    const auto path = tempPath ("cut.vtn");
    // One instrument is reused across all cuts, so each load starts from whatever the previous
    // partial load left behind.
    VInstrument instrument;

    // Every cut up to the end of the first group's second block, then in coarser steps.
    for (size_t cut = 0; cut < bytes.size(); cut += (cut < 3000 ? 1 : 97))
    {
        // Only the first cut bytes are written; cut 0 writes an empty file.
        ASSERT_TRUE (writeFile (path, std::vector<uint8_t> (bytes.begin(), bytes.begin() + (long) cut)));
        const bool loaded = instrument.loadFromFile (path);
        // Loads fail below 8 bytes and succeed from 8 on, however little of the rest is present.
        EXPECT_EQ (loaded, cut >= 8) << "cut at " << cut;
        EXPECT_GE (instrument.getNumVoices(), 1);

        if (loaded && instrument.getNumGroups() > 0)
            EXPECT_EQ (instrument.getSelectedGroupIndex(), 0);
    }

    std::remove (path.c_str());
}

TEST (VtnReader, MissingSamplesArePromptedForAtMostThreeFailedTimes)
{
    const auto wavePath = tempPath ("found.wav");

    // A real WAVE file to answer with: 16-bit mono, 100 frames.
    {
        std::vector<uint8_t> w;
        const auto put = [&] (const char* s) { putBytes (w, s, 4); };
        // The RIFF size 36 + 200 counts the header fields plus 200 data bytes. The fmt chunk says
        // PCM (1), mono, 44100 Hz, 88200 bytes per second (44100 × 2), 2-byte frames and 16 bits.
        // 100 frames × 2 bytes = 200.
        put ("RIFF"); putInt (w, 36 + 200, 4); put ("WAVE");
        put ("fmt "); putInt (w, 16, 4); putInt (w, 1, 2); putInt (w, 1, 2); putInt (w, 44100, 4);
        putInt (w, 88200, 4); putInt (w, 2, 2); putInt (w, 16, 2);
        put ("data"); putInt (w, 200, 4);
        for (int i = 0; i < 100; ++i) putInt (w, (uint16_t) (i * 10), 2);
        ASSERT_TRUE (writeFile (wavePath, w));
    }

    VtnInstrument inst;
    // The samples aren't embedded, so each entry must be found on disk, and none of the six names
    // exists.
    inst.embedded = false;
    VtnGroup g;

    for (int i = 0; i < 6; ++i)
        g.samples.push_back (rampSample ("missing" + std::to_string (i) + ".wav", 0));

    inst.groups = { g };
    const auto path = writeInstrument (inst, "missing.vtn");

    {
        VInstrument instrument;
        RecordingDelegate delegate;        // answers nothing
        instrument.setDelegate (&delegate);
        EXPECT_TRUE (instrument.loadFromFile (path));
        // With an empty answer every prompt fails. After three failures the loader asks no more,
        // and none of the six zones loads.
        EXPECT_EQ (delegate.prompts.size(), 3u);
        EXPECT_EQ (instrument.getGroup (0)->getNumZones(), 0);
        EXPECT_NE (delegate.prompts[0].find ("missing0.wav"), std::string::npos);
        instrument.setDelegate (nullptr);
    }

    {
        // Answers that work don't count: every entry is asked for and found.
        VInstrument instrument;
        RecordingDelegate delegate;
        delegate.answer = wavePath;
        instrument.setDelegate (&delegate);
        EXPECT_TRUE (instrument.loadFromFile (path));
        // A working answer doesn't count toward the limit, so all six entries are prompted for and
        // each loads the 100-frame file.
        EXPECT_EQ (delegate.prompts.size(), 6u);
        ASSERT_EQ (instrument.getGroup (0)->getNumZones(), 6);
        EXPECT_EQ (instrument.getGroup (0)->getZone (5)->getNumFrames(), 100u);
        instrument.setDelegate (nullptr);
    }

    std::remove (path.c_str());
    std::remove (wavePath.c_str());
}

TEST (VtnReader, CancelledLoadKeepsWhatWasReadAndStaysPlayable)
{
    const auto path = writeInstrument (twoGroupInstrument(), "cancel.vtn");
    const int descriptorsBefore = openFileDescriptors();

    {
        VInstrument instrument;
        RecordingDelegate delegate;
        // The third progress call cancels the load.
        delegate.cancelAfter = 2;
        instrument.setDelegate (&delegate);

        // The load reports failure but keeps the two zones read before the cancel, in one group
        // that is both active and selected.
        EXPECT_FALSE (instrument.loadFromFile (path));
        ASSERT_EQ (instrument.getNumGroups(), 1);
        EXPECT_EQ (instrument.getGroup (0)->getNumZones(), 2);
        EXPECT_TRUE (instrument.isGroupActive (instrument.getGroup (0)));
        EXPECT_EQ (instrument.getSelectedGroupIndex(), 0);

        // The embedded file stays open for the zones that read from it ...
        EXPECT_EQ (openFileDescriptors(), descriptorsBefore + 1);
        instrument.setDelegate (nullptr);

        // ... and closes when they are gone.
        instrument.clearInstrument();
        EXPECT_EQ (openFileDescriptors(), descriptorsBefore);

        // A full reload after clearing opens the embedded file once more.
        ASSERT_TRUE (instrument.loadFromFile (path));
        EXPECT_EQ (openFileDescriptors(), descriptorsBefore + 1);
    }

    // Destroying the instrument closes the file that the last load held open.
    EXPECT_EQ (openFileDescriptors(), descriptorsBefore);
    std::remove (path.c_str());
}
