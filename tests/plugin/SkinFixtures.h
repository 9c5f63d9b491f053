#pragma once

/*  Fixtures for the editor's skin and widget tests: an engine holding a layout of the
    test's own, pictures made of one flat colour per frame (so a snapshot's pixel tells
    which frame is shown), and snapshots of components drawn off screen. */

#include "editor/CPlayerGUI.h"
#include "engine/VInstrument.h"

#include <gtest/gtest.h>

namespace vtr::skintest
{

/** A picture of `frames` frames of frameW x frameH, frame i filled with frameColour(i),
    stacked top to bottom (or left to right), as PNG file bytes. */
inline juce::Colour frameColour (int i)
{
    return juce::Colour ((juce::uint8) (40 + (i * 37) % 200), (juce::uint8) (20 + (i * 91) % 220), (juce::uint8) (i % 256), (juce::uint8) 255);
}

inline juce::Image stripImage (int frames, int frameW, int frameH, bool vertical = true)
{
    juce::Image image (juce::Image::ARGB, vertical ? frameW : frameW * frames, vertical ? frameH * frames : frameH, true);
    juce::Graphics g (image);

    for (int i = 0; i < frames; ++i)
    {
        g.setColour (frameColour (i));
        g.fillRect (vertical ? 0 : i * frameW, vertical ? i * frameH : 0, frameW, frameH);
    }

    return image;
}

inline juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    return block;
}

/** An image element of a layout: <N>base64</N>. */
inline juce::String imageElement (int number, const juce::MemoryBlock& file)
{
    const auto tag = juce::String (number);
    return "<" + tag + ">" + file.toBase64Encoding() + "</" + tag + ">";
}

inline std::string latin1 (const juce::String& text)
{
    return text.toStdString();
}

/** The colour of one pixel of a component drawn off screen. */
inline juce::Colour pixelOf (juce::Component& c, int x, int y)
{
    const auto snapshot = c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
    return snapshot.getPixelAt (x, y);
}

inline bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Keeps one engine alive for the whole run: the last engine of a process to go stops the
    streaming thread, which takes a while, and the skin tests make many. */
inline void keepEngineServicesRunning()
{
    static VInstrument keeper;
}

/** A skin on an engine of its own, with layout problems collected instead of shown. */
struct SkinOnEngine
{
    explicit SkinOnEngine (const std::string& layout = {})
    {
        keepEngineServicesRunning();

        if (! layout.empty())
            engine.layoutXml = layout;

        skin.reportProblem = [this] (const juce::String& title, const juce::String& message)
        {
            problems.add (title + ": " + message);
        };
    }

    void load (const std::string& layout)
    {
        engine.layoutXml = layout;
        skin.loadLayout();
    }

    VInstrument engine;
    CPlayerGUI skin { &engine, nullptr };
    juce::StringArray problems;
};

/** Where test screenshots are kept for looking at: next to the test binary, below build/. */
inline juce::File screenshotFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("screenshots");
    folder.createDirectory();
    return folder;
}

inline void saveScreenshot (juce::Component& c, const juce::String& name)
{
    const auto snapshot = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    juce::FileOutputStream out (screenshotFolder().getChildFile (name + ".png"));

    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (snapshot, out);
    }
}

} // namespace vtr::skintest
