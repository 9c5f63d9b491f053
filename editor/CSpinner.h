#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A busy spinner: a ring of twelve dim petals; every 75 ms a bright petal steps one
    position clockwise and fades out over half a second, leaving a short trail. */
class CSpinner : public juce::Component,
                 private juce::Timer
{
public:
    CSpinner();
    ~CSpinner() override;

    /** Rotation of the upright petal (pointing down from the centre) to position index. */
    juce::AffineTransform getPetalTransform (int index) const;

    /** Adds a bright petal at the current position and lets it fade. */
    void addPetal();

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;

    /** One step, as the timer runs it. */
    void timerCallback() override;
    bool isTicking() const noexcept { return isTimerRunning(); }

    float petalWidth = 0, petalHeight = 0, petalX = 0, petalY = 0;
    juce::Path petalPath;
    int currentPetal = 0;
    juce::Array<float> angles;

    /** A bright petal: shown for a moment, then left to fade out. */
    class ProgressPetal : public juce::Component
    {
    public:
        ProgressPetal (const juce::AffineTransform& rotation, const juce::Path& shape);
        ~ProgressPetal() override;
        void paint (juce::Graphics&) override;

        juce::AffineTransform transform;
        juce::Path path;
    };

private:
    void updatePetalShape();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CSpinner)
};
