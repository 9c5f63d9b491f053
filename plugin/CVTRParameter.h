#pragma once

#include "plugin/HostParameterWrites.h"

#include <juce_audio_processors/juce_audio_processors.h>

class CVTR;

/*  The processor's host parameters. Each writes one field of the engine's records and
    asks the engine to recompute what depends on it; the host's value is never read back
    from the engine. Writes go through the processor's HostParameterWrites, which decides
    when the engine may be touched. */

/** A float setting of the instrument or of its effects. */
class CVTRParameter : public juce::AudioParameterFloat,
                      private HostParameterTarget
{
public:
    CVTRParameter (CVTR* processor, int code, const juce::String& name, const juce::String& label,
                   float minimum, float maximum, float defaultValue, float* boundValue);
    ~CVTRParameter() override;

    float* boundValue;
    CVTR* processor;

protected:
    void valueChanged (float newValue) override;

private:
    void applyWrite (float value) noexcept override;

    float fieldScale = 1.0f;
    int slot = -1;
};

/** An effect switch: its int32 field holds 1 or 0. */
class CVTRBoolParameter : public juce::AudioParameterBool,
                          private HostParameterTarget
{
public:
    CVTRBoolParameter (CVTR* processor, int code, const juce::String& name, bool defaultValue, int32_t* boundValue);
    ~CVTRBoolParameter() override;

    int32_t* boundValue;
    CVTR* processor;

protected:
    void valueChanged (bool newValue) override;

private:
    void applyWrite (float value) noexcept override;

    int slot = -1;
};

/** A setting of whichever group sits at groupIndex of the loaded instrument; writes
    nothing when the instrument has no such group. */
class CVTRGroupParameter : public juce::AudioParameterFloat,
                           private HostParameterTarget
{
public:
    CVTRGroupParameter (CVTR* processor, int code, const juce::String& name, const juce::String& label,
                        float minimum, float maximum, float defaultValue, int groupIndex);
    ~CVTRGroupParameter() override;

    CVTR* processor;
    int32_t groupIndex;

protected:
    void valueChanged (float newValue) override;

private:
    void applyWrite (float value) noexcept override;

    float vtr::GroupParams::* field;
    int slot = -1;
};
