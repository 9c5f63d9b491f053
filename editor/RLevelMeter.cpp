/*
 * Draws picture-based level meters and makes them fall back over time. A meter's level only rises,
 * through setLevel or setPeak. The shared RLevelMeterDriver is created by the first meter, and
 * each meter registers with it on construction and leaves on destruction. Every 50 ms tick the
 * driver calls decayStep on each registered meter until its level drops below the floor. paint
 * turns the level into a cropped bar or a faded whole picture, and in RVUMeter into one square
 * frame of a film strip.
 */
#include "editor/RLevelMeter.h"

#include <cmath>

//==============================================================================
RLevelMeter::RLevelMeter (const juce::Image& newImage)
{
    setImage (newImage);
    // levelDb starts at its field default, so 0 dB counts as a rise and the meter begins full,
    // then falls through the driver's ticks.
    setLevel (0.0f);
    setOpaque (false);
    RLevelMeterDriver::getInstance()->addMeter (this);
}

RLevelMeter::~RLevelMeter()
{
    // At shutdown the driver may already be deleted; its destructor clears the instance, so this
    // gets null instead of a dangling pointer.
    if (auto* driver = RLevelMeterDriver::getInstanceWithoutCreating())
        driver->removeMeter (this);
}

void RLevelMeter::setImage (const juce::Image& newImage)
{
    image = newImage;
    setBounds (getX(), getY(), image.getWidth(), image.getHeight());
    horizontal = image.getHeight() < image.getWidth();
    repaint();
}

void RLevelMeter::setFadeMode (bool shouldFade)
{
    fadeMode = shouldFade;
    repaint();
}

void RLevelMeter::setFloorDb (float newFloor)
{
    floorDb = newFloor;
    repaint();
}

void RLevelMeter::setMaxDb (float newMax)
{
    if (maxDb > floorDb)
    {
        maxDb = newMax;
        repaint();
    }
}

void RLevelMeter::setLevel (float dB)
{
    if (dB > levelDb)
    {
        levelDb = dB;
        repaint();
    }
}

float RLevelMeter::peakToDb (float peak) noexcept
{
    // The negated test also sends NaN to -100 dB. Example: a peak of 0.5 gives about -6.02 dB.
    if (! (peak > 0.0f))
        return -100.0f;

    return juce::jmax (-100.0f, 20.0f * std::log10 (peak));
}

void RLevelMeter::setPeak (float peak)
{
    setLevel (peakToDb (peak));
}

void RLevelMeter::decayStep()
{
    // The level can end up to 1 dB under the floor: with a floor of -30, a level of -29.5 steps to
    // -30.5 and then stops.
    if (levelDb >= floorDb)
    {
        levelDb -= 1.0f;
        repaint();
    }
}

float RLevelMeter::levelFraction (float dB) const noexcept
{
    const auto range = floorDb - maxDb;
    return range != 0.0f ? juce::jmin (1.0f, std::abs (dB / range)) : 0.0f;
}

int RLevelMeter::levelToWidth (float dB) const noexcept
{
    const auto range = floorDb - maxDb;
    // Example: floor -30, max 0 and level -12 give |(-30 + 12) / -30| = 0.6, so a 200-pixel-wide
    // picture shows 120 pixels.
    const auto fraction = range != 0.0f ? juce::jmin (1.0f, std::abs ((floorDb - dB) / range)) : 0.0f;
    return (int) ((float) image.getWidth() * fraction);
}

int RLevelMeter::levelToHeight (float dB) const noexcept
{
    return (int) ((float) image.getHeight() * levelFraction (dB));
}

void RLevelMeter::paint (juce::Graphics& g)
{
    if (! image.isValid())
        return;

    const auto w = image.getWidth(), h = image.getHeight();

    if (fadeMode)
    {
        // Example: floor -30 and level -6 give an opacity of 1 - 0.2 = 0.8; at or below the floor
        // the opacity is 0.
        const auto opacity = floorDb != 0.0f ? 1.0f - juce::jmin (1.0f, std::abs (levelDb / floorDb)) : 1.0f;
        g.setOpacity (opacity);
        g.drawImageAt (image, 0, 0);
    }
    else if (horizontal)
    {
        const auto width = levelToWidth (levelDb);

        if (width > 0)
            g.drawImage (image, 0, 0, width, h, 0, 0, width, h);
    }
    else
    {
        const auto top = levelToHeight (levelDb);

        // Rows are cropped from top downward in both source and destination, so the bar stays
        // anchored at the bottom.
        if (h - top > 0)
            g.drawImage (image, 0, top, w, h - top, 0, top, w, h - top);
    }
}

//==============================================================================
RVUMeter::RVUMeter (const juce::Image& newImage)
    : RLevelMeter (newImage)
{
    floorDb = -20.0f;
    const auto w = image.getWidth();
    // Frames are taken as squares stacked vertically: a 40 x 400 strip gives 10 frames and a 40 x
    // 40 meter.
    frameCount = w > 0 ? image.getHeight() / w : 0;
    setBounds (getX(), getY(), w, w);
}

RVUMeter::~RVUMeter() = default;

void RVUMeter::setFrameCount (int n)
{
    if (n < 2 || n > image.getHeight())
        return;

    frameCount = n;
    setBounds (getX(), getY(), image.getWidth(), image.getHeight() / n);
    repaint();
}

int RVUMeter::getFrameIndex() const noexcept
{
    // A picture wider than tall holds no whole square frame: it shows as one frame.
    const auto frames = juce::jmax (1, frameCount);
    const auto frameHeight = image.getHeight() / frames;

    if (frameHeight <= 0)
        return 0;

    const auto e = levelFraction (levelDb);
    // Example: floor -20, max 0, a 400-pixel strip of 40-pixel frames and level -5 give e = 0.25
    // and k = 360 x 0.75 / 40 = 6.75, so frame 6 is shown; 0 dB gives frame 9.
    const auto k = (int) ((float) (image.getHeight() - frameHeight) * (1.0f - e) / (float) frameHeight);
    return juce::jlimit (0, frames - 1, k);
}

void RVUMeter::paint (juce::Graphics& g)
{
    if (! image.isValid())
        return;

    const auto frames = juce::jmax (1, frameCount);
    const auto frameHeight = image.getHeight() / frames;

    if (frameHeight <= 0)
        return;

    const auto k = getFrameIndex();
    g.drawImage (image, 0, 0, image.getWidth(), frameHeight, 0, k * frameHeight, image.getWidth(), frameHeight);
}

//==============================================================================
RLevelMeterDriver* RLevelMeterDriver::instance = nullptr;

RLevelMeterDriver::~RLevelMeterDriver()
{
    stopTimer();

    if (instance == this)
        instance = nullptr;
}

RLevelMeterDriver* RLevelMeterDriver::getInstance()
{
    if (instance == nullptr)
        instance = new RLevelMeterDriver();

    return instance;
}

void RLevelMeterDriver::addMeter (RLevelMeter* meter)
{
    const juce::ScopedLock sl (lock);

    // The timer runs only while meters are registered; the first meter added starts it.
    if (meters.isEmpty())
        startTimer (50);

    meters.add (meter);
}

void RLevelMeterDriver::removeMeter (RLevelMeter* meter)
{
    const juce::ScopedLock sl (lock);
    meters.removeAllInstancesOf (meter);

    if (meters.isEmpty())
        stopTimer();
}

int RLevelMeterDriver::getNumMeters() const
{
    const juce::ScopedLock sl (lock);
    return meters.size();
}

void RLevelMeterDriver::timerCallback()
{
    // The lock is held only while reading one entry and is released before decayStep; the size is
    // re-read on each pass, so the loop never indexes past the array's current end.
    for (int i = 0;; ++i)
    {
        RLevelMeter* meter = nullptr;

        {
            const juce::ScopedLock sl (lock);

            if (i >= meters.size())
                break;

            meter = meters.getUnchecked (i);
        }

        meter->decayStep();
    }
}
