#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A level meter drawn from a picture: a bar that grows left to right (picture wider than
    tall) or bottom to top, or, in fade mode, the whole picture with an opacity that
    follows the level. Meters rise when fed and fall only through RLevelMeterDriver,
    1 dB every 50 ms. Message thread only. */
class RLevelMeter : public juce::Component
{
public:
    explicit RLevelMeter (const juce::Image& image);
    ~RLevelMeter() override;

    /** Takes the picture and its size (position kept); the orientation follows its shape. */
    void setImage (const juce::Image& newImage);
    void setFadeMode (bool shouldFade);
    void setFloorDb (float newFloor);
    /** Stored only while the current top is above the current floor. */
    void setMaxDb (float newMax);

    /** Raises the level to dB; a lower value is ignored. */
    void setLevel (float dB);
    /** The level of a linear peak: 20 log10(peak), at least -100 dB; -100 dB for 0 and below. */
    void setPeak (float peak);
    static float peakToDb (float peak) noexcept;

    /** One step of the fall: 1 dB while the level is at or above the floor. */
    void decayStep();

    /** Width of a horizontal bar and start of a vertical bar at a level, in pixels. */
    int levelToWidth (float dB) const noexcept;
    int levelToHeight (float dB) const noexcept;

    void paint (juce::Graphics&) override;

    juce::Image image;
    bool fadeMode = false;
    float floorDb = -30.0f;
    float maxDb = 0.0f;
    float levelDb = -30.0f;
    bool horizontal = false;

protected:
    /** |levelDb / (floorDb - maxDb)| limited to 1; 0 when the range is empty. */
    float levelFraction (float dB) const noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLevelMeter)
};

/** A VU meter drawn from a vertical film strip of square frames: frame 0 (at the top) for
    the lowest level, the last frame for 0 dB. */
class RVUMeter : public RLevelMeter
{
public:
    explicit RVUMeter (const juce::Image& image);
    ~RVUMeter() override;

    /** Divides the strip into n frames and resizes the meter to one frame. Counts below 2,
        and counts that would leave frames less than a pixel high, are ignored. */
    void setFrameCount (int n);

    /** The frame shown at the current level. */
    int getFrameIndex() const noexcept;

    void paint (juce::Graphics&) override;

    int frameCount = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RVUMeter)
};

/** Lowers every meter of the module by 1 dB every 50 ms while any meter exists, so that
    all meters fall back alike. One per module, deleted when the plug-in shuts JUCE down. */
class RLevelMeterDriver : private juce::Timer,
                          private juce::DeletedAtShutdown
{
public:
    ~RLevelMeterDriver() override;

    static RLevelMeterDriver* getInstance();
    static RLevelMeterDriver* getInstanceWithoutCreating() noexcept { return instance; }

    void addMeter (RLevelMeter* meter);
    void removeMeter (RLevelMeter* meter);
    int getNumMeters() const;
    bool isDriving() const noexcept { return isTimerRunning(); }

    /** One tick of the fall, as the timer runs it. */
    void timerCallback() override;

private:
    RLevelMeterDriver() = default;

    static RLevelMeterDriver* instance;
    juce::Array<RLevelMeter*> meters;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (RLevelMeterDriver)
};
